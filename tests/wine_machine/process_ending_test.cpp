// Ending the processes that hold a detected file, with real Wine processes of both word sizes: only
// those that loaded the file itself end, never those with a clean file of the same name.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/system/process_api.h"
#include "platform/processes.h"
#include "platform/windows_path.h"
#include "tests/support/peer_process.h"
#include "tests/support/wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WineLoader;
using testsupport::WinePrefixCopy;
using testsupport::WineProgram;

// A copy of loader<bits>.exe and holder<bits>.dll in the folder below drive C ("apps/a"); the program
// loads the library from its own folder.
void installLoader(const WinePrefixCopy& prefix, const std::string& folder, int bits) {
  const fs::path target = prefix.onDriveC(folder);
  fs::create_directories(target);
  fs::copy_file(fs::path(WINE_PROGRAMS) / ("loader" + std::to_string(bits) + ".exe"), target / "loader.exe");
  fs::copy_file(fs::path(WINE_PROGRAMS) / ("holder" + std::to_string(bits) + ".dll"), target / "holder.dll");
}

std::string windowsPathOf(const std::string& folder, const std::string& name) {
  std::string path = "C:\\" + folder + "\\" + name;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Starts the folder's loader under the loader of its word size and waits until the suite sees a
// holder.dll loaded (Wine maps a file it has mapped already, through a hard link too, from where it
// first found it, so the path may be the other folder's).
std::unique_ptr<WineProgram> startLoader(const WinePrefixCopy& prefix, const std::string& folder, int bits) {
  auto program = std::make_unique<WineProgram>(
      prefix.root(), std::vector<std::string>{windowsPathOf(folder, "loader.exe")},
      testsupport::WineOptions{.loader = bits == 64 ? WineLoader::Wine64 : WineLoader::Wine});
  const bool loaded = testsupport::eventually([&] {
    const auto modules = platform::listModules(program->pid());
    if (!modules) return false;
    for (const platform::ModuleEntry& module : *modules)
      if (platform::equalsIgnoringCase(platform::leafName(module.path), "holder.dll")) return true;
    return false;
  });
  EXPECT_TRUE(loaded) << folder << " never showed its holder.dll loaded";
  return program;
}

class WineProcessEnding : public ::testing::TestWithParam<int> {};

TEST_P(WineProcessEnding, OnlyTheProcessThatLoadedTheDetectedLibraryEnds) {
  const int infectedBits = GetParam();
  WinePrefixCopy prefix;
  installLoader(prefix, "apps/infected", infectedBits);
  installLoader(prefix, "apps/clean64", 64);
  installLoader(prefix, "apps/clean32", 32);
  // The same file under another name, through a hard link: it is the detected file all the same.
  installLoader(prefix, "apps/linked", infectedBits);
  fs::remove(prefix.onDriveC("apps/linked/holder.dll"));
  fs::create_hard_link(prefix.onDriveC("apps/infected/holder.dll"), prefix.onDriveC("apps/linked/holder.dll"));

  auto infected = startLoader(prefix, "apps/infected", infectedBits);
  auto clean64 = startLoader(prefix, "apps/clean64", 64);
  auto clean32 = startLoader(prefix, "apps/clean32", 32);
  auto linked = startLoader(prefix, "apps/linked", infectedBits);

  EXPECT_TRUE(common::TerminateProcessesUsingFile("C:\\apps\\infected\\holder.dll"));
  EXPECT_TRUE(testsupport::eventually([&] { return !infected->running(); }));
  EXPECT_TRUE(testsupport::eventually([&] { return !linked->running(); }));
  EXPECT_TRUE(clean64->running());
  EXPECT_TRUE(clean32->running());
  // A program counts as loading its own executable; another program of that name goes on.
  EXPECT_TRUE(common::TerminateProcessesUsingFile("C:\\apps\\clean64\\loader.exe"));
  EXPECT_TRUE(testsupport::eventually([&] { return !clean64->running(); }));
  EXPECT_TRUE(clean32->running());
  clean32.reset();
  clean64.reset();
  testsupport::endWineSession(prefix.root());
  EXPECT_TRUE(testsupport::wineStarts(prefix.root()));
}

INSTANTIATE_TEST_SUITE_P(WordSizes, WineProcessEnding, ::testing::Values(64, 32),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Bit"; });

}  // namespace
