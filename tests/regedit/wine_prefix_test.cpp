// regedit.exe beside a running Wine and without a machine: what it does and the words it uses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/messages.h"
#include "platform/registry.h"
#include "tests/support/running_wineserver.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shell_quoted.h"
#include "tests/support/temporary_prefix.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;
using testsupport::ShellQuoted;

// The exit status, or -1 when the shell did not exit normally (for example when killed by a
// signal), and the whole of regedit's standard error.
struct RegeditRun {
  int status;
  std::string errors;
};

// regedit.exe with the arguments (already quoted), in the environment given by `environment`
// (assignments placed before the command, such as "WINEPREFIX=..."), from the test's own.
RegeditRun Regedit(const std::string& arguments, const fs::path& scratch, const std::string& environment = "") {
  // Standard error goes to a file in the scratch folder, overwritten by each run and read back
  // whole, so `errors` holds only this run's output.
  const fs::path errorFile = scratch / "stderr.txt";
  // The environment assignments precede the command. An empty environment leaves only a leading
  // blank, which the shell ignores.
  const int status = std::system(
      (environment + " " + ShellQuoted(REGEDIT_PROGRAM) + " " + arguments + " 2>" + ShellQuoted(errorFile.string()))
          .c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testsupport::readFile(errorFile)};
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Each search resumes one character past the last match, so overlapping matches count: "aa"
  // occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Each test gets a fresh temporary prefix and scratch folder, both dropped when the test ends.
class RegeditBesideWine : public ::testing::Test {
 protected:
  testsupport::TemporaryPrefix prefix_;
  testsupport::ScratchFolder scratch_;
};

TEST_F(RegeditBesideWine, AnImportRefusedByARunningWineserverHasItsOwnExitCode) {
  testsupport::writeFile(scratch_ / "in.reg",
                         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Refused]\r\n\"v\"=\"x\"\r\n");
  // A wineserver holds this prefix for the rest of the test until Stop, so regedit must refuse the
  // import.
  testsupport::RunningWineserver wine(prefix_.root(), REGISTRY_HELPER);
  const RegeditRun run = Regedit("/s " + ShellQuoted((scratch_ / "in.reg").string()), scratch_.path());
  // Not 2 ("some lines could not be applied"): nothing at all was imported.
  EXPECT_EQ(run.status, 3) << run.errors;
  // The error text tells the user how to stop the server.
  EXPECT_NE(run.errors.find("wineserver -k"), std::string::npos) << run.errors;
  // The server is stopped before the check, so the registry read sees the hive files as regedit
  // left them.
  wine.Stop();
  HKEY key;
  // The key's absence shows that no part of the file was applied.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Refused", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegeditBesideWine, AnExportWhileAWineserverRunsWarnsOnceThatItMayBeBehind) {
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Seen", "v", "x"), ERROR_SUCCESS);
  const fs::path out = scratch_ / "out.reg";
  // With no wineserver running, exporting one root writes nothing to standard error.
  const RegeditRun quiet = Regedit("/e " + ShellQuoted(out.string()) + " HKEY_CURRENT_USER", scratch_.path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.errors, "");

  testsupport::RunningWineserver wine(prefix_.root(), REGISTRY_HELPER);
  // The whole registry: both hive files are read, the warning comes once.
  const RegeditRun run = Regedit("/e " + ShellQuoted(out.string()), scratch_.path());
  EXPECT_EQ(run.status, 0) << run.errors;
  // The warning text may appear only once, even though two hive files are read.
  EXPECT_EQ(Count(run.errors, "may be older than the running Wine's"), 1u) << run.errors;
  // Calling rfind at position 0 checks for a prefix: standard error must begin with the warning
  // tag.
  EXPECT_EQ(run.errors.rfind("regedit: warning: ", 0), 0u) << run.errors;
  // The value written under HKEY_CURRENT_USER appears in the whole-registry export under its
  // HKEY_USERS path.
  EXPECT_NE(testsupport::readFile(out).find("[HKEY_USERS\\S-1-5-21-0-0-0-1000\\Software\\Seen]"), std::string::npos);
}

TEST_F(RegeditBesideWine, WithoutAPrefixItSaysWhichOneItLookedForAndHowToChoose) {
  testsupport::ScratchFolder home;
  struct Case {
    const char* what;
    std::string environment;
    std::string lookedFor;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"no WINEPREFIX and no ~/.wine", "env -u WINEPREFIX HOME=" + ShellQuoted(home.path().string()),
       (home.path() / ".wine").string(), "WINEPREFIX is not set"},
      {"a WINEPREFIX that does not exist", "WINEPREFIX=" + ShellQuoted((home / "gone").string()),
       (home / "gone").string(), "named by WINEPREFIX"},
  };
  testsupport::writeFile(scratch_ / "in.reg", "REGEDIT4\r\n");
  for (const Case& c : cases) {
    // Every case is tried with both an import and an export of HKCU.
    for (const std::string& arguments : {"/s " + ShellQuoted((scratch_ / "in.reg").string()),
                                         "/e " + ShellQuoted((scratch_ / "out.reg").string()) + " HKCU"}) {
      const RegeditRun run = Regedit(arguments, scratch_.path(), c.environment);
      // Exit code 1 means the missing prefix stopped regedit before it did any work.
      EXPECT_EQ(run.status, 1) << c.what;
      EXPECT_NE(run.errors.find("the prefix " + c.lookedFor + " does not exist"), std::string::npos) << run.errors;
      EXPECT_NE(run.errors.find(c.why), std::string::npos) << run.errors;
      EXPECT_NE(run.errors.find("WINEPREFIX=/path/to/prefix"), std::string::npos) << run.errors;
      // A failed export must not leave a partial output file behind.
      EXPECT_FALSE(fs::exists(scratch_ / "out.reg")) << c.what;
    }
  }
}

// The registry's lock files live in the suite's runtime folder: an import leaves the user's prefix
// as it found it but for the hives.
TEST_F(RegeditBesideWine, AnImportLeavesNoLockFilesInThePrefix) {
  testsupport::writeFile(scratch_ / "in.reg",
                         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Locks]\r\n\"v\"=\"1\"\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Locks]\r\n\"v\"=\"2\"\r\n"
                         "[HKEY_USERS\\.Default\\Software\\Locks]\r\n\"v\"=\"3\"\r\n");
  const RegeditRun run = Regedit("/s " + ShellQuoted((scratch_ / "in.reg").string()), scratch_.path());
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(RegReadString(HKEY_USERS, ".Default\\Software\\Locks", "v"), "3");
  for (const auto& entry : fs::directory_iterator(prefix_.root()))
    EXPECT_NE(entry.path().extension(), ".lock") << entry.path();
  // One lock file per hive is expected in the runtime folder: system, user and userdef.
  const fs::path locks = *prefixRuntimeFolder() / kRegistryLockFolder;
  for (const char* hive : {"system.reg.lock", "user.reg.lock", "userdef.reg.lock"})
    EXPECT_TRUE(fs::exists(locks / hive)) << hive;
}

}  // namespace
