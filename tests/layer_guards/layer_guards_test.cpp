// The layers of the suite, checked on the source tree and on what the build links (DESIGN.md,
// section 6). Each test names the files that break its rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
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
  EXPECT_TRUE(breaches.empty()) << "Qt in a plain library or tool:" << Listed(breaches);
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
  EXPECT_TRUE(breaches.empty()) << "Qt headers in a plain library or tool (or a header it includes):"
                                << Listed(breaches);
}

// ---- the layers ----------------------------------------------------------------------------------
//
// Lowest first. A file belongs to one module: its layer, its family (the subsystem or program folder
// it lives in: "tunedesk/virus", "tunedesk/app", "sentinel", "tools/teskarun-scan") and, for a
// window, the program that hosts it.
//   platform  includes platform only
//   common    platform, common
//   engine    platform, common, the engines of its own family
//   window    platform, common, the engines, windows and program files of its own family
//   program   platform, common, every engine, the windows it hosts, its own family's files
//   tool      platform, common, every engine, other tools (the demo builds the databases with db/)
// Tests, benchmarks and fuzz targets stand outside and may reach everything.
enum class Layer { Platform, Common, Engine, Window, Program, Tool, Outside };

const char* LayerName(Layer layer) {
  static const char* const kNames[] = {"platform", "common", "engine", "window", "program", "tool", "outside"};
  return kNames[static_cast<int>(layer)];
}

struct Module {
  Layer layer = Layer::Outside;
  std::string family;
  std::string host;  // the program folder that shows a window
};

const std::set<std::string> kProgramFolders = {"sentinel", "refresher", "bootlist",  "surveyor",
                                               "courier",  "herald",    "gatekeeper"};
// Engines that live in a program's folder beside its main and windows.
const std::set<std::string> kProgramEngineFolders = {"refresher/update", "surveyor/report"};
// The frame's own plain engines, each with its page in its ui/ folder: agent settings, secure deletion;
// and database upkeep beside the frame.
const std::set<std::string> kFrameEngineFolders = {"tunedesk/app/settings", "tunedesk/app/secure_delete"};
const std::set<std::string> kFrameEngineFiles = {"tunedesk/app/upkeep.h", "tunedesk/app/upkeep.cpp"};
const std::set<std::string> kToolFolders = {"tools", "regedit", "db", "resources", "shellext", "installation"};

bool StartsWithFolder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The module of a file, by its path relative to the source root.
Module ModuleOf(const std::string& path) {
  const std::string top = path.substr(0, path.find('/'));
  if (top == "platform") return {Layer::Platform, "platform", ""};
  if (top == "common") return {Layer::Common, "common", ""};
  if (kToolFolders.count(top)) {
    if (top != "tools") return {Layer::Tool, top, ""};
    const size_t second = path.find('/', top.size() + 1);
    return {Layer::Tool, path.substr(0, second), ""};
  }
  if (top == "tunedesk") {
    const size_t second = path.find('/', top.size() + 1);
    if (second == std::string::npos) return {Layer::Program, "tunedesk/app", ""};
    const std::string family = path.substr(0, second);
    if (family == "tunedesk/app") {
      for (const std::string& folder : kFrameEngineFolders) {
        if (StartsWithFolder(path, folder + "/ui")) return {Layer::Window, family, family};
        if (StartsWithFolder(path, folder)) return {Layer::Engine, family, ""};
      }
      if (kFrameEngineFiles.count(path)) return {Layer::Engine, family, ""};
      return {Layer::Program, family, ""};
    }
    if (StartsWithFolder(path, family + "/ui")) return {Layer::Window, family, "tunedesk/app"};
    return {Layer::Engine, family, ""};
  }
  if (kProgramFolders.count(top)) {
    for (const std::string& folder : kProgramEngineFolders)
      if (StartsWithFolder(path, folder)) return {Layer::Engine, top, ""};
    if (StartsWithFolder(path, top + "/ui")) return {Layer::Window, top, top};
    return {Layer::Program, top, ""};
  }
  return {Layer::Outside, top, ""};
}

bool MayInclude(const Module& from, const Module& to) {
  if (from.layer == Layer::Outside) return true;
  if (to.layer == Layer::Platform) return true;
  if (from.layer == Layer::Platform) return false;
  if (to.layer == Layer::Common) return true;
  if (from.layer == Layer::Common) return false;
  const bool sameFamily = from.family == to.family;
  switch (to.layer) {
    case Layer::Engine:
      // A program's own windows use what the program uses; a page of the frame only its subsystem.
      return from.layer == Layer::Program || from.layer == Layer::Tool || sameFamily ||
             (from.layer == Layer::Window && from.host == from.family);
    case Layer::Window:
      return (from.layer == Layer::Window && sameFamily) || (from.layer == Layer::Program && to.host == from.family);
    case Layer::Program: return (from.layer == Layer::Window || from.layer == Layer::Program) && sameFamily;
    case Layer::Tool: return from.layer == Layer::Tool;
    default: return false;
  }
}

std::string Describe(const std::string& path) {
  const Module module = ModuleOf(path);
  return std::string(LayerName(module.layer)) + " " + module.family;
}

// Every include of the project's own files, however it is written ("a/b.h", "../b.h", <a/b.h>),
// named by the file it reaches relative to the root; includes of anything else are not the guard's.
std::vector<std::pair<int, std::string>> ProjectIncludes(const fs::path& root, const fs::path& file) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*[<"]([^">]+)[">])re");
  std::vector<std::pair<int, std::string>> found;
  std::ifstream in(file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::smatch included;
    if (!std::regex_search(line, included, kInclude)) continue;
    for (const fs::path& base : {file.parent_path(), root}) {
      const fs::path candidate = (base / included[1].str()).lexically_normal();
      const std::string relative = candidate.lexically_relative(root).generic_string();
      if (!relative.starts_with("..") && fs::is_regular_file(candidate)) {
        found.emplace_back(number, relative);
        break;
      }
    }
  }
  return found;
}

// The includes under root that cross the layers the wrong way, as "file:line: includes target (a
// window of tunedesk/virus includes an engine of tunedesk/spyware)".
std::vector<std::string> IncludeBreaches(const fs::path& root) {
  std::vector<std::string> breaches;
  for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string name = entry->path().filename().string();
    if (entry->is_directory() && (name.starts_with(".") || name.starts_with("build"))) {
      entry.disable_recursion_pending();
      continue;
    }
    if (!entry->is_regular_file() || !IsSource(entry->path())) continue;
    const std::string path = entry->path().lexically_relative(root).generic_string();
    const Module from = ModuleOf(path);
    for (const auto& [line, target] : ProjectIncludes(root, entry->path()))
      if (!MayInclude(from, ModuleOf(target)))
        breaches.push_back(path + ":" + std::to_string(line) + ": includes " + target + " (" + Describe(path) +
                           " may not include " + Describe(target) + ")");
  }
  std::sort(breaches.begin(), breaches.end());
  return breaches;
}

TEST(LayerGuards, EveryIncludeGoesDownTheLayers) {
  const std::vector<std::string> breaches = IncludeBreaches(kSourceRoot);
  EXPECT_TRUE(breaches.empty()) << "includes against the layers (shared things go to common/ or platform/):"
                                << Listed(breaches);
}

// A file planted in a small tree with one include, and whether a guard must call it a breach.
struct PlantedInclude {
  const char* file;
  const char* include;
  bool breach;
};

// Plants the headers and the files under a fresh root, runs the guard on it and checks that it names
// exactly the planted breaches.
void ExpectGuardFinds(const std::vector<std::string>& headers, const std::vector<PlantedInclude>& cases,
                      const std::function<std::vector<std::string>(const fs::path&)>& guard) {
  const fs::path root = fs::temp_directory_path() / ("layer-guard-" + std::to_string(std::random_device{}()));
  for (const std::string& header : headers) {
    fs::create_directories((root / header).parent_path());
    std::ofstream(root / header) << "#pragma once\n";
  }
  for (const PlantedInclude& planted : cases) {
    fs::create_directories((root / planted.file).parent_path());
    std::ofstream(root / planted.file) << "// planted\n" << planted.include << "\n";
  }
  const std::vector<std::string> breaches = guard(root);
  for (const PlantedInclude& planted : cases) {
    const std::string where = std::string(planted.file) + ":2: ";
    const bool found = std::any_of(breaches.begin(), breaches.end(),
                                   [&](const std::string& breach) { return breach.starts_with(where); });
    EXPECT_EQ(found, planted.breach) << planted.file << ": " << planted.include << Listed(breaches);
  }
  fs::remove_all(root);
}

// The guard itself, on a small tree: every way of breaking a layer is caught, however the include
// is written, and the ways the suite is built pass.
TEST(LayerGuards, TheIncludeGuardCatchesEveryBreach) {
  const std::vector<std::string> headers = {"platform/files.h",
                                            "common/install_dir.h",
                                            "tunedesk/spyware/spyware.h",
                                            "tunedesk/virus/scan_run.h",
                                            "tunedesk/virus/ui/page.h",
                                            "tunedesk/app/CRuvexDlg.h",
                                            "tunedesk/app/upkeep.h",
                                            "courier/support_mail.h",
                                            "surveyor/support_request.h",
                                            "sentinel/filter_service.h",
                                            "sentinel/ui/alarm.h",
                                            "refresher/update/update_run.h",
                                            "db/builder/builder.h",
                                            "tunedesk/app/settings/agent_settings.h",
                                            "tunedesk/app/settings/ui/CEnvDlg.h",
                                            "tunedesk/app/tunedesk_context.h"};
  const std::vector<PlantedInclude> cases = {
      {"tunedesk/virus/a.cpp", "#include \"../spyware/spyware.h\"", true},
      {"tunedesk/virus/b.cpp", "#include <tunedesk/spyware/spyware.h>", true},
      {"tunedesk/virus/c.cpp", "#include \"tunedesk/spyware/spyware.h\"", true},
      {"common/a.cpp", "#include \"tunedesk/app/CRuvexDlg.h\"", true},
      {"platform/a.cpp", "#include \"common/install_dir.h\"", true},
      {"platform/b.cpp", "#include \"../common/install_dir.h\"", true},
      {"surveyor/a.cpp", "#include \"courier/support_mail.h\"", true},
      {"tunedesk/cleaning/a.cpp", "#include \"sentinel/filter_service.h\"", true},
      {"tunedesk/app/settings/a.cpp", "#include \"tunedesk/virus/scan_run.h\"", true},
      {"tunedesk/app/secure_delete/a.cpp", "#include \"tunedesk/spyware/spyware.h\"", true},
      {"tunedesk/virus/d.cpp", "#include \"tunedesk/virus/ui/page.h\"", true},
      {"refresher/update/a.cpp", "#include \"tunedesk/app/CRuvexDlg.h\"", true},
      {"tools/teskarun-scan/a.cpp", "#include \"tunedesk/virus/ui/page.h\"", true},
      {"sentinel/a.cpp", "#include \"db/builder/builder.h\"", true},
      {"tunedesk/virus/ui/a.cpp", "#include \"tunedesk/spyware/spyware.h\"", true},
      {"sentinel/ui/a.cpp", "#include \"courier/support_mail.h\"", true},
      {"tunedesk/app/settings/c.cpp", "#include \"ui/CEnvDlg.h\"", true},
      {"courier/ui/a.cpp", "#include \"surveyor/support_request.h\"", true},
      // the ways the suite is built
      {"tunedesk/virus/e.cpp", "#include \"scan_run.h\"", false},
      {"tunedesk/virus/ui/b.cpp", "#include \"tunedesk/virus/scan_run.h\"", false},
      {"tunedesk/app/a.cpp", "#include \"tunedesk/virus/ui/page.h\"", false},
      {"tunedesk/app/settings/b.cpp", "#include \"tunedesk/app/upkeep.h\"", false},
      {"tunedesk/app/settings/ui/a.cpp", "#include \"tunedesk/app/tunedesk_context.h\"", false},
      {"sentinel/b.cpp", "#include \"tunedesk/virus/scan_run.h\"", false},
      {"sentinel/c.cpp", "#include \"refresher/update/update_run.h\"", false},
      {"sentinel/ui/b.cpp", "#include \"sentinel/filter_service.h\"", false},
      {"tunedesk/app/settings/ui/b.cpp", "#include \"tunedesk/app/settings/agent_settings.h\"", false},
      {"courier/ui/b.cpp", "#include \"courier/support_mail.h\"", false},
      {"sentinel/ui/c.cpp", "#include \"tunedesk/virus/scan_run.h\"", false},
      {"tools/teskarun-demo/a.cpp", "#include \"db/builder/builder.h\"", false},
      {"common/b.cpp", "#include <platform/files.h>", false},
      {"tunedesk/virus/f.cpp", "#include <string>", false},
  };
  ExpectGuardFinds(headers, cases, IncludeBreaches);
}

// Each engine's one way in: outside its own folder (the programs, the tools, the benchmarks, the
// other subsystems) an engine is included through its public header only; its own windows (its ui/
// folder), the tests and the fuzz targets may reach inside.
const std::map<std::string, std::string> kPublicHeaders = {
    {"tunedesk/virus", "tunedesk/virus/virus.h"},
    {"tunedesk/spyware", "tunedesk/spyware/spyware.h"},
    {"tunedesk/cleaning", "tunedesk/cleaning/cleaning.h"},
    {"tunedesk/optimization", "tunedesk/optimization/optimization.h"},
    {"tunedesk/app/settings", "tunedesk/app/settings/agent_settings.h"},
    {"tunedesk/app/secure_delete", "tunedesk/app/secure_delete/secure_delete.h"},
    {"refresher/update", "refresher/update/update.h"},
};

// The includes under root that reach past an engine's public header, as "file:line: includes target
// (the way in is header)".
std::vector<std::string> PublicHeaderBreaches(const fs::path& root) {
  std::vector<std::string> breaches;
  for (const fs::path& file : SourceFiles(root)) {
    const std::string path = file.lexically_relative(root).generic_string();
    const std::string top = path.substr(0, path.find('/'));
    if (top == "tests" || top == "fuzz") continue;
    for (const auto& [line, target] : ProjectIncludes(root, file))
      for (const auto& [folder, header] : kPublicHeaders) {
        if (!StartsWithFolder(target, folder) || StartsWithFolder(target, folder + "/ui")) continue;
        if (StartsWithFolder(path, folder) || target == header) continue;
        breaches.push_back(path + ":" + std::to_string(line) + ": includes " + target + " (the way in is " + header +
                           ")");
      }
  }
  std::sort(breaches.begin(), breaches.end());
  return breaches;
}

TEST(LayerGuards, AnEngineIsReachedThroughItsPublicHeader) {
  for (const auto& [folder, header] : kPublicHeaders) EXPECT_TRUE(fs::is_regular_file(kSourceRoot / header)) << header;
  const std::vector<std::string> breaches = PublicHeaderBreaches(kSourceRoot);
  EXPECT_TRUE(breaches.empty()) << "includes past an engine's public header:" << Listed(breaches);
}

TEST(LayerGuards, ThePublicHeaderGuardCatchesAWayPastIt) {
  const std::vector<std::string> headers = {"tunedesk/virus/virus.h", "tunedesk/virus/scan_session.h",
                                            "tunedesk/virus/ui/page.h", "refresher/update/update.h",
                                            "refresher/update/version_list.h"};
  const std::vector<PlantedInclude> cases = {
      {"tools/teskarun-scan/a.cpp", "#include \"tunedesk/virus/scan_session.h\"", true},
      {"sentinel/a.cpp", "#include <tunedesk/virus/scan_session.h>", true},
      {"bench/scan/a.cpp", "#include \"tunedesk/virus/scan_session.h\"", true},
      {"tools/teskarun-update-server/a.cpp", "#include \"../../refresher/update/version_list.h\"", true},
      {"refresher/ui/a.cpp", "#include \"refresher/update/version_list.h\"", true},
      // the ways the suite is built
      {"tools/teskarun-scan/b.cpp", "#include \"tunedesk/virus/virus.h\"", false},
      {"tunedesk/virus/ui/b.cpp", "#include \"tunedesk/virus/scan_session.h\"", false},
      {"tunedesk/virus/b.cpp", "#include \"scan_session.h\"", false},
      {"tunedesk/app/b.cpp", "#include \"tunedesk/virus/ui/page.h\"", false},
      {"refresher/update/b.cpp", "#include \"version_list.h\"", false},
      {"tests/virus_engine/b.cpp", "#include \"tunedesk/virus/scan_session.h\"", false},
      {"fuzz/b.cpp", "#include \"refresher/update/version_list.h\"", false},
  };
  ExpectGuardFinds(headers, cases, PublicHeaderBreaches);
}

// name: a source file of the target relative to the root, and the project targets it links,
// directly or not.
struct TargetLinks {
  std::string file;
  std::vector<std::string> closure;
};

std::map<std::string, TargetLinks> ProjectTargetLinks() {
  std::map<std::string, TargetLinks> targets;
  std::ifstream in(PROJECT_LINK_CLOSURES);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, file;
    if (!(fields >> name >> file)) continue;
    TargetLinks& links = targets[name];
    links.file = file;
    for (std::string library; fields >> library;) links.closure.push_back(library);
  }
  return targets;
}

TEST(LayerGuards, EveryLinkGoesDownTheLayers) {
  const auto targets = ProjectTargetLinks();
  ASSERT_TRUE(targets.count("tunedesk")) << PROJECT_LINK_CLOSURES;
  std::vector<std::string> breaches;
  for (const auto& [name, links] : targets) {
    const Module from = ModuleOf(links.file);
    for (const std::string& library : links.closure) {
      const auto linked = targets.find(library);
      if (linked == targets.end()) continue;
      if (!MayInclude(from, ModuleOf(linked->second.file)))
        breaches.push_back(name + " (" + Describe(links.file) + ") links " + library + " (" +
                           Describe(linked->second.file) + ")");
    }
  }
  EXPECT_TRUE(breaches.empty()) << "links against the layers:" << Listed(breaches);
}

}  // namespace
