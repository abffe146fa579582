// The layers of the suite, checked on the source tree and on what the build links (DESIGN.md,
// section 6). Each test names the files that break its rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = TESKAR_SOURCE_DIR;

// Host facilities the suite reaches only through platform/.
const std::regex kSystemHeader(
    R"(^\s*#\s*include\s*<((unistd|fcntl|dirent|dlfcn|pthread|signal|poll|pwd|grp|netdb|spawn|termios|semaphore|)"
    R"(mqueue|libudev|ifaddrs|sched|syslog|utmp|wordexp|glob|fnmatch|libgen|aio|mntent|shadow|utime|ftw|)"
    R"(err|link|elf|execinfo)\.h|(sys|netinet|arpa|linux|net|asm|bits)/[^>]+)>)");
// Qt's headers: <QWidget>, <QtCore/QString>, <qglobal.h>.
const std::regex kQtHeader(R"(^\s*#\s*include\s*<(Q[A-Za-z0-9_]*|Qt[A-Za-z]*/[^>]+|q[a-z0-9_]+\.h)>)");
const std::regex kProjectInclude(R"(^\s*#\s*include\s*"tunedesk/([^/"]+)/)");

// Files allowed a system header, each with the reason it needs one.
const std::map<std::string, std::string> kSystemHeaderExceptions = {
    {"common/database/sqlite_storage_vfs.cpp",
     "the storage shim of the database layer is a VFS over SQLite's own unix VFS: it stats and locks the "
     "descriptors that VFS opened, below the level platform/ works at"},
};

bool IsSource(const fs::path& path) {
  static const std::set<std::string> kExtensions = {".cpp", ".cc", ".c", ".h", ".hpp"};
  return kExtensions.count(path.extension().string()) > 0;
}

std::string Relative(const fs::path& path) { return fs::relative(path, kSourceRoot).generic_string(); }

// The project's source files, the build folders and anything hidden left out.
std::vector<fs::path> SourceFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string name = entry->path().filename().string();
    if (entry->is_directory() && (name.starts_with(".") || name.starts_with("build"))) {
      entry.disable_recursion_pending();
      continue;
    }
    if (entry->is_regular_file() && IsSource(entry->path())) files.push_back(entry->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The lines of a file that match the pattern, as "file:line: text".
std::vector<std::string> Matches(const fs::path& file, const std::regex& pattern) {
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number)
    if (std::regex_search(line, pattern)) found.push_back(Relative(file) + ":" + std::to_string(number) + ": " + line);
  return found;
}

std::string Listed(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

TEST(LayerGuards, NoSystemHeaderOutsidePlatform) {
  // Test fixtures and benchmarks build machines with host facilities (FIFOs, processes): they are
  // no part of the suite.
  const std::set<std::string> kOutside = {"platform", "tests", "bench", "fuzz", "scripts"};
  std::vector<std::string> breaches;
  for (const fs::path& file : SourceFiles(kSourceRoot)) {
    const std::string relative = Relative(file);
    if (kOutside.count(relative.substr(0, relative.find('/')))) continue;
    if (kSystemHeaderExceptions.count(relative)) continue;
    for (const std::string& match : Matches(file, kSystemHeader)) breaches.push_back(match);
  }
  EXPECT_TRUE(breaches.empty()) << "system headers outside platform/ (use platform/ instead):" << Listed(breaches);
  // An exception whose file is gone or no longer needs it is dropped.
  for (const auto& [file, reason] : kSystemHeaderExceptions)
    EXPECT_FALSE(Matches(kSourceRoot / file, kSystemHeader).empty()) << file << " no longer needs its exception";
}

// name: [libraries it links, directly or not]
std::map<std::string, std::vector<std::string>> PlainLinkClosures() {
  std::map<std::string, std::vector<std::string>> closures;
  std::ifstream in(PLAIN_LINK_CLOSURES);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream libraries(line.substr(colon + 1));
    std::vector<std::string>& closure = closures[line.substr(0, colon)];
    for (std::string library; libraries >> library;) closure.push_back(library);
  }
  return closures;
}

TEST(LayerGuards, NoQtLinkedIntoTheCommonLibraryEnginesOrTools) {
  const auto closures = PlainLinkClosures();
  ASSERT_TRUE(closures.count("teskar_common")) << PLAIN_LINK_CLOSURES;
  for (const char* expected : {"teskar_virus", "teskarun-scan", "teskarun-prefix"})
    EXPECT_TRUE(closures.count(expected)) << expected << " is not among the plain targets";
  std::vector<std::string> breaches;
  for (const auto& [target, closure] : closures)
    for (const std::string& library : closure)
      if (library.find("Qt") != std::string::npos) breaches.push_back(target + " links " + library);
  EXPECT_TRUE(breaches.empty() ) << "Qt in a plain library or tool:" << Listed(breaches);
}

TEST(LayerGuards, NoQtHeaderInTheCommonLibraryEnginesOrTools) {
  std::ifstream in(PLAIN_SOURCES);
  std::vector<fs::path> pending;
  std::string owner, file;
  while (in >> owner >> file) pending.push_back(file);
  ASSERT_FALSE(pending.empty()) << PLAIN_SOURCES;
  // Every file a plain source includes from the project, followed to the end: a header that
  // brings Qt in is as much a breach as the source itself.
  const std::regex projectInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::set<fs::path> visited;
  std::vector<std::string> breaches;
  while (!pending.empty()) {
    const fs::path source = pending.back();
    pending.pop_back();
    if (!visited.insert(source).second) continue;
    for (const std::string& match : Matches(source, kQtHeader)) breaches.push_back(match);
    std::ifstream text(source);
    std::string line;
    while (std::getline(text, line)) {
      std::smatch included;
      if (!std::regex_search(line, included, projectInclude)) continue;
      const fs::path header = kSourceRoot / included[1].str();
      if (fs::exists(header)) pending.push_back(header);
    }
  }
  EXPECT_TRUE(breaches.empty()) << "Qt headers in a plain library or tool (or a header it includes):" << Listed(breaches);
}

TEST(LayerGuards, NoIncludeFromOneSubsystemIntoAnother) {
  // The app is the frame: its main window is built over every subsystem's page. Every other
  // subsystem reaches the rest through common/ and platform/ only.
  std::vector<std::string> breaches;
  for (const auto& entry : fs::directory_iterator(kSourceRoot / "tunedesk")) {
    if (!entry.is_directory()) continue;
    const std::string subsystem = entry.path().filename().string();
    if (subsystem == "app") continue;
    for (const fs::path& file : SourceFiles(entry.path())) {
      std::ifstream in(file);
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch included;
        if (std::regex_search(line, included, kProjectInclude) && included[1] != subsystem)
          breaches.push_back(Relative(file) + ":" + std::to_string(number) + ": " + line);
      }
    }
  }
  EXPECT_TRUE(breaches.empty()) << "includes across subsystems (shared things go to common/ or platform/):"
                                << Listed(breaches);
}

}  // namespace
