#pragma once
// Real Wine as the judge: a prefix that wineboot made, and Wine's own tools run against it.
//
// Tests whose suite name begins with Wine (TEST(WineRegistryFiles, ...), or an instantiation
// INSTANTIATE_TEST_SUITE_P(Sizes, WineRegistryFiles, ...)) carry the CTest label wine and need the
// fixture wine_prefix, which makes one prefix with `wineboot -i` per test run (teskar_discover_tests
// in cmake/Programs.cmake, tests/support/wine_fixture.sh). Nothing else is needed in a test folder.
// Each test works on a copy of its own:
//
//   testsupport::WinePrefixCopy prefix;                 // cp -a of the fixture, chosen as WINEPREFIX
//   ... run the suite on prefix.root() ...
//   EXPECT_TRUE(testsupport::wineStarts(prefix.root()));
//   testsupport::WineRun value = testsupport::regQuery(prefix.root(), "HKCU\\Software\\Teskar", "Name");
//   std::string exported = testsupport::regeditExport(prefix.root(), "HKEY_LOCAL_MACHINE\\Software");
//
// Every tool runs headless (no display, no Mono or Gecko installer, no debug output, LC_ALL=C.UTF-8
// unless told otherwise) and the prefix's Wine session is ended (`wineserver -k`) before the helper
// returns, so what Wine changed is in the hive files and no Wine process outlives the call. A Wine
// session starts cold each time (seconds, more on a busy machine); for many tool calls in a row keep
// a RealWineserver on the prefix meanwhile: the tools then start warm and leave the session up, and
// the hives reach the disk when it stops (the suite refuses to write the registry until then).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tools/teskarun-prefix/prefix_creator.h"

namespace testsupport {

// The prefix the fixture made; the test fails with what to run when it is missing.
std::filesystem::path WineFixturePrefix();

// A copy of the fixture's prefix in a scratch folder, chosen through WINEPREFIX for the test's
// duration. When the copy goes, whatever Wine still runs on it is ended first.
class WinePrefixCopy {
 public:
  WinePrefixCopy();
  ~WinePrefixCopy();
  WinePrefixCopy(const WinePrefixCopy&) = delete;
  WinePrefixCopy& operator=(const WinePrefixCopy&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path driveC() const { return root_ / "drive_c"; }
  // The host path of a file below drive_c written with "/" ("windows/temp/a.txt").
  std::filesystem::path onDriveC(const std::string& relative) const { return driveC() / relative; }
  // The prefix's user (wineboot names it after the host user), whose profile is C:\users\<name>.
  const std::string& userName() const { return userName_; }
  // wineboot links the user's Desktop, Documents, Music... to the host user's home or folders of
  // it: this points each such link at the same place below `home` instead (made when missing), as
  // wineboot would for a user living there, so that a test writes into a scratch home and never
  // into the real one. Gives the links it moved, by their names in the profile.
  std::vector<std::string> linkUsersFoldersTo(const std::filesystem::path& home) const;

 private:
  ScratchFolder scratch_;
  std::filesystem::path root_;
  std::string userName_;
  std::optional<prefixtool::PrefixSelection> selection_;
};

// Which of Wine's loaders runs a program: wine64 for the 64-bit tools and the 64-bit registry view
// (the judges), wine (/usr/bin/wine) for 32-bit programs.
enum class WineLoader { Wine64, Wine };

struct WineRun {
  int exitCode = -1;   // -1 when the program did not end normally
  std::string output;  // standard output and error together, CR LF made LF
};

struct WineOptions {
  WineLoader loader = WineLoader::Wine64;
  std::string locale = "C.UTF-8";  // LC_ALL, which sets Wine's code pages (ko_KR.UTF-8 gives 949)
};

// Runs a Wine program with its arguments (passed as they stand, one each) on the prefix, then ends
// the prefix's session unless a RealWineserver holds it. The host's working folder is Wine's, as Z:\...
WineRun runWine(const std::filesystem::path& prefix, const std::vector<std::string>& arguments,
                const WineOptions& options = {});

// A host path as Wine names it, through drive Z: ("Z:\\tmp\\a.reg").
std::string WinePath(const std::filesystem::path& hostPath);

// `wine64 regedit /s FILE` (FILE a host path): Wine's regedit imports the file whole; it exits 0
// whatever it read, so judge the registry afterwards.
WineRun regeditImport(const std::filesystem::path& prefix, const std::filesystem::path& regFile);

// `wine64 regedit /e FILE KEY`: the key's branch as Wine's regedit exports it (its UTF-16 text given
// as UTF-8 with LF line ends); empty, and the test failed, when regedit wrote nothing.
std::string regeditExport(const std::filesystem::path& prefix, const std::string& key);

// `wine64 reg query KEY [/v VALUE]` (or /ve for the default value when value is empty but given).
WineRun regQuery(const std::filesystem::path& prefix, const std::string& key,
                 const std::optional<std::string>& value = std::nullopt);

// Whether the machine still starts a program: `wine cmd /c echo ok` prints ok.
bool wineStarts(const std::filesystem::path& prefix);

// Ends every Wine process of the prefix and its server (`wineserver -k`); the hives are written.
void endWineSession(const std::filesystem::path& prefix);

// A Windows program that Wine runs on the prefix in the background (the loader's process is the
// program's, so its id is the Windows process id the suite sees), until the test ends it or it ends
// itself; ended by its id when the object goes. Its output is dropped.
class WineProgram {
 public:
  WineProgram(const std::filesystem::path& prefix, const std::vector<std::string>& arguments,
              const WineOptions& options = {});
  ~WineProgram();
  WineProgram(const WineProgram&) = delete;
  WineProgram& operator=(const WineProgram&) = delete;

  int pid() const { return pid_; }
  // Whether it still runs (an ended program is collected here).
  bool running();

 private:
  int pid_ = -1;
  bool ended_ = false;
};

// A real wineserver kept running on the prefix (`wineserver -p -f`), as while a Wine program runs:
// the registry is Wine's until Stop (or the end of the object) ends it by `wineserver -k` and then by
// its process id; the hives are written then. Meanwhile the tool helpers leave the session running.
class RealWineserver {
 public:
  explicit RealWineserver(const std::filesystem::path& prefix);
  ~RealWineserver();
  RealWineserver(const RealWineserver&) = delete;
  RealWineserver& operator=(const RealWineserver&) = delete;

  void Stop();

 private:
  std::filesystem::path prefix_;
  int pid_ = -1;
};

}  // namespace testsupport
