// Detection: the spyware databases' programs looked for by their file and registry traces.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <optional>

#include "common/protected_db/protected_db.h"
#include "common/protected_db/working_folders.h"
#include "common/registry/well_known_keys.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/windows_path.h"
#include "tunedesk/spyware/machine_folders.h"
#include "tunedesk/spyware/registry_key_cache.h"
#include "tunedesk/spyware/spyware.h"

namespace spyware {

namespace {

constexpr int kLastDatabaseNumber = 99;
constexpr const char* kDllCacheName = "dllcache";

// Names Windows protects, for a system without a dllcache folder to tell them.
constexpr std::array<const char*, 8> kSystemProtectedNames = {"SVCHOST.EXE",  "RUNDLL32.EXE", "RUNDLL.EXE",
                                                              "WINLOGON.EXE", "LSASS.EXE",    "EXPLORER.EXE",
                                                              "SMSS.EXE",     "SERVICES.EXE"};

const std::string& ComServerKeyPart() {
  static const std::string part = platform::asciiUppered(common::keys::kClassesClsid) + "\\";
  return part;
}
const std::string& ModuleUsageKey() {
  static const std::string key = platform::asciiUppered(common::keys::kModuleUsage);
  return key;
}
constexpr const char* kInprocServerSuffix = "\\INPROCSERVER32";

std::string Replaced(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

std::string ShellFolder(const char* valueName) {
  return Replaced(platform::RegReadString(platform::HKEY_CURRENT_USER, common::keys::kShellFolders, valueName)
                      .value_or(std::string()),
                  '\\', '/');
}

// A base folder of a rule: none at all (the text is used as written), or one that may be empty
// when this machine does not have it.
using Base = std::optional<std::string>;

// The row's fields as text; NULL reads as "" and so is "anything else" for the codes.
struct FileRule {
  std::string code, sysdir, name;
};

class Detector {
 public:
  Detector(const BaseFolders& folders) : folders_(folders) {
    dllCacheExists_ = !folders_.system.empty() && platform::directoryExists(folders_.system + "/" + kDllCacheName);
  }

  // Both rule queries run once per program (tens of thousands of times a run): each is kept
  // prepared instead of being parsed again every time.
  void RunRegistryRules(CppSQLite3DB& db, ProgramResult& result) {
    CppSQLite3Query rows = db.ExecuteKeptQuery(
        "select reg_root, reg_subpath, pattern_no, reg_name, reg_value, windir_flag, windir_flag2 from spyware_pattern "
        "where input_no=?;",
        {result.number});
    for (; !rows.IsEof(); rows.NextRow()) {
      std::optional<std::string> name, value;
      if (!rows.IsNull(3)) name = rows.GetString(3);
      if (!rows.IsNull(4)) value = rows.GetString(4);
      if (auto hit =
              RegistryRule(rows.GetString(0), rows.GetString(1), name, value, rows.GetString(5), rows.GetString(6)))
        result.registry.push_back(std::move(*hit));
    }
  }

  void RunFileRules(CppSQLite3DB& db, ProgramResult& result) {
    CppSQLite3Query rows = db.ExecuteKeptQuery(
        "select file_no, windir_flag, sysdir, file_name from spyware_file where input_no=?;", {result.number});
    for (; !rows.IsEof(); rows.NextRow()) {
      if (auto hit = FileRuleHit({rows.GetString(1), rows.GetString(2), rows.GetString(3)}))
        result.files.push_back(std::move(*hit));
    }
  }

  void ClearKeys() { keys_.Clear(); }

 private:
  struct FileBase {
    const std::string* folder;
    bool protectedCheck;
  };
  FileBase FileBaseOf(const std::string& code) const {
    if (code == "1" || code == "4") return {&folders_.windows, true};
    if (code == "2") return {&folders_.userHome, false};
    if (code == "3") return {&folders_.startup, false};
    if (code == "5") return {&folders_.desktop, false};
    if (code == "6") return {&folders_.system, true};
    return {&folders_.systemDrive, false};
  }
  // Base folders of a value name (forValueName) and of value data; std::nullopt: the text as written.
  Base RegistryBaseOf(const std::string& code, bool forValueName) const {
    if (code == "1" || code == "4") return folders_.windows;
    if (code == "2") return folders_.userHome;
    if (code == "3") return folders_.startup;
    if (code == "6" && forValueName) return folders_.system;
    return std::nullopt;
  }

  bool IsSystemProtected(const std::string& name) const {
    const std::string upper = platform::asciiUppered(name);
    if (dllCacheExists_) {
      const uint32_t attributes = platform::getFileAttributes(folders_.system + "/" + kDllCacheName + "/" + upper);
      return attributes != platform::INVALID_FILE_ATTRIBUTES && !(attributes & platform::FILE_ATTRIBUTE_DIRECTORY);
    }
    return std::find(kSystemProtectedNames.begin(), kSystemProtectedNames.end(), upper) != kSystemProtectedNames.end();
  }

  std::optional<FileHit> FileRuleHit(const FileRule& rule) const {
    const FileBase base = FileBaseOf(rule.code);
    // A folder this machine does not have places nothing: "/name" would name the host's root.
    if (base.folder->empty()) return std::nullopt;
    FileHit hit{*base.folder, rule.name};
    if (!rule.sysdir.empty()) hit.folder += "/" + rule.sysdir;
    if (base.protectedCheck && (hit.name.empty() || IsSystemProtected(hit.name))) return std::nullopt;
    if (InMissingFolder(hit) || !platform::fileExists(hit.Path())) return std::nullopt;
    return hit;
  }

  // True when the hit names a file of its folder and that folder is not there: many rules name
  // files of one folder (a program's own), and a missing one is then looked up once per run, not
  // once per file (each lookup of a missing name reads its parent folder whole).
  bool InMissingFolder(const FileHit& hit) const {
    const bool plainName =
        !hit.name.empty() && hit.name != "." && hit.name != ".." && hit.name.find_first_of("\\/") == std::string::npos;
    if (!plainName) return false;
    const std::string key = platform::asciiLowered(hit.folder);
    auto known = folderThere_.find(key);
    if (known == folderThere_.end()) known = folderThere_.emplace(key, platform::directoryExists(hit.folder)).first;
    return !known->second;
  }

  // A text placed below a base folder: base "/" text with every "/" a backslash; the text as written
  // without a base; nullopt when the base is one this machine does not have.
  static std::optional<std::string> BelowBase(const Base& base, const std::string& text) {
    if (!base) return text;
    if (base->empty()) return std::nullopt;
    return Replaced(*base + "/" + text, '/', '\\');
  }

  std::optional<RegistryHit> RegistryRule(const std::string& rootName, const std::string& subPath,
                                          const std::optional<std::string>& regName,
                                          const std::optional<std::string>& regValue, const std::string& nameCode,
                                          const std::string& valueCode) {
    RegistryHit hit;
    for (int root = kRootLocalMachine; root <= kRootCurrentConfig; ++root)
      if (rootName == RootName(root)) hit.root = root;
    if (!hit.root) return std::nullopt;
    hit.keyPath = platform::asciiUppered(subPath);

    const bool comServer = hit.root == kRootLocalMachine && hit.keyPath.find(ComServerKeyPart()) != std::string::npos;
    if (comServer) hit.keyPath += kInprocServerSuffix;

    if (regName) {
      const auto name = BelowBase(RegistryBaseOf(nameCode, true), *regName);
      if (!name) return std::nullopt;
      hit.valueName = *name;
    }
    if (hit.root == kRootLocalMachine && hit.keyPath == ModuleUsageKey() && !hit.valueName.empty()) {
      // Module usage lists each module as a sub-key named by its path.
      hit.keyPath += "\\" + Replaced(hit.valueName, '\\', '/');
      hit.valueName.clear();
    }
    if (regValue) {
      const auto value = BelowBase(RegistryBaseOf(valueCode, false), *regValue);
      if (!value) return std::nullopt;
      hit.valueData = *value;
    }

    const platform::HKEY key = keys_.Open(hit.root, hit.keyPath);
    if (!key) return std::nullopt;
    if (comServer) return hit;  // decided on the key alone
    if (hit.valueName.empty() && hit.valueData.empty()) return hit;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (platform::RegQueryValueEx(key, hit.valueName, &type, &data) != platform::ERROR_SUCCESS) return std::nullopt;
    if (!hit.valueData.empty()) {
      // The data as text: up to its first NUL, compared exactly.
      const auto end = std::find(data.begin(), data.end(), uint8_t{0});
      if (std::string(data.begin(), end) != hit.valueData) return std::nullopt;
    }
    return hit;
  }

  const BaseFolders& folders_;
  bool dllCacheExists_ = false;
  RegistryKeyCache keys_;
  mutable std::map<std::string, bool> folderThere_;  // rule folders looked up this run
};

void Report(DetectionSink& sink, const ProgramResult& result, size_t index, const DetectionSummary& summary) {
  sink.RowAdded(index, result);
  sink.CountersChanged(
      {index + 1, static_cast<uint64_t>(std::max(summary.total, 0)), static_cast<uint64_t>(summary.found)});
}

}  // namespace

// ---- Base folders --------------------------------------------------------------------------------

BaseFolders BaseFolders::Read() {
  BaseFolders folders;
  folders.windows = Replaced(platform::windowsDirectory(), '\\', '/');
  folders.system = Replaced(platform::systemDirectory(), '\\', '/');
  folders.systemDrive = Replaced(ExpandedOrEmpty("%SystemDrive%"), '\\', '/');
  const std::string homePath = ExpandedOrEmpty("%HOMEPATH%");
  if (!folders.systemDrive.empty() && !homePath.empty())
    folders.userHome = folders.systemDrive + Replaced(homePath, '\\', '/');
  folders.desktop = ShellFolder("Desktop");
  folders.startup = ShellFolder("Startup");
  folders.favorites = ShellFolder("Favorites");
  return folders;
}

// ---- The engine ----------------------------------------------------------------------------------

std::string SpywareDatabasePath(const std::string& installDir, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "Teskarun%02d.xdb", number);
  return common::JoinPath(common::JoinPath(installDir, "DB"), name);
}

std::string ScheduleResultPath(const std::string& installDir) {
  return common::JoinPath(installDir, "schedule_result");
}

CSpywareEngine::CSpywareEngine(std::string installDir)
    : installDir_(std::move(installDir)), folders_(BaseFolders::Read()) {}

CSpywareEngine::~CSpywareEngine() { worker_.StopAndJoin(); }

bool CSpywareEngine::Start(DetectionSink& sink) {
  return worker_.Start([this, &sink](std::stop_token stop) { Detect(stop, sink); });
}

bool CSpywareEngine::StartImport(DetectionSink& sink) {
  return worker_.Start([this, &sink](std::stop_token stop) { Import(stop, sink); });
}

void CSpywareEngine::Stop() { worker_.RequestStop(); }

DetectionSummary CSpywareEngine::Detect(std::stop_token stop, DetectionSink& sink) const {
  DetectionSummary summary;
  size_t reported = 0;
  try {
    // Every database stays open (as a working copy, gone when it closes) for the whole run.
    std::vector<std::unique_ptr<common::CProtectedDB>> databases;
    for (int number = 1; number <= kLastDatabaseNumber; ++number) {
      const std::string path = SpywareDatabasePath(installDir_, number);
      if (!platform::fileExists(path)) break;
      databases.push_back(std::make_unique<common::CProtectedDB>(path, false));
    }
    for (auto& database : databases) {
      try {
        summary.total += database->Database().ExecuteScalar("select count(*) from spyware_info;");
      } catch (const CppSQLite3Exception& error) {
        summary.databaseError = true;
        sink.DatabaseError(error.Message());
        break;
      }
    }

    Detector detector(folders_);
    for (auto& database : databases) {
      if (stop.stop_requested()) break;
      CppSQLite3DB& db = database->Database();
      CppSQLite3Query programs = db.ExecuteQuery(
          "select input_no, type, name, security_risk, install_path from spyware_info order by input_no;");
      for (; !programs.IsEof() && !stop.stop_requested(); programs.NextRow()) {
        ProgramResult result;
        result.number = std::atoi(programs.GetString(0).c_str());
        result.type = programs.GetString(1);
        result.name = programs.GetString(2);
        result.risk = programs.GetString(3);
        detector.RunRegistryRules(db, result);
        detector.RunFileRules(db, result);
        result.found = !result.files.empty() || !result.registry.empty();
        if (result.found) ++summary.found;
        Report(sink, result, reported++, summary);
      }
    }
    summary.stopped = stop.stop_requested();
  } catch (const CppSQLite3Exception& error) {
    summary.databaseError = true;
    sink.DatabaseError(error.Message());
  } catch (const std::exception& error) {
    // A database that cannot be read into its working copy, or the machine failing under the run.
    summary.databaseError = true;
    sink.DatabaseError(error.what());
  }
  sink.Finished(summary);
  return summary;
}

// ---- The scheduled run's results -------------------------------------------------------------------

namespace {

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + separator.size();
  }
}

constexpr size_t kResultFields = 6;
constexpr size_t kRegistryParts = 4;

}  // namespace

std::vector<ProgramResult> ParseScheduleResult(const std::string& text, int* lineCount) {
  std::vector<std::string> lines = Split(text, "\r\n");
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // the text ends with its last line's CR LF
  if (lineCount) *lineCount = static_cast<int>(lines.size());
  std::vector<ProgramResult> results;
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = Split(line, ";");
    if (fields.size() < kResultFields) continue;
    ProgramResult result;
    result.found = true;
    result.number = std::atoi(fields[0].c_str());
    result.type = fields[1];
    result.name = fields[2];
    result.risk = fields[3];
    // Folder and name alternate; a whole list ends with "-", so its part count is odd.
    if (const auto parts = Split(fields[4], "-"); parts.size() % 2 == 1)
      for (size_t at = 0; at + 1 < parts.size(); at += 2) result.files.push_back({parts[at], parts[at + 1]});
    // Root code, key, value name, value data; the list ends with "-" too.
    if (const auto parts = Split(fields[5], "-"); parts.size() % kRegistryParts == 1) {
      for (size_t at = 0; at + 1 < parts.size(); at += kRegistryParts) {
        const std::string& code = parts[at];
        const int root = code == "1"   ? kRootLocalMachine
                         : code == "2" ? kRootClassesRoot
                         : code == "3" ? kRootUsers
                         : code == "4" ? kRootCurrentUser
                                       : 0;
        if (root) result.registry.push_back({root, parts[at + 1], parts[at + 2], parts[at + 3]});
      }
    }
    results.push_back(std::move(result));
  }
  return results;
}

DetectionSummary CSpywareEngine::Import(std::stop_token stop, DetectionSink& sink) const {
  DetectionSummary summary;
  // A scheduled run that left no file found nothing. Only a plain file is read: a pipe in its place
  // would hold the run for ever.
  const std::string path = ScheduleResultPath(installDir_);
  const std::string text = platform::entryKind(path) == platform::EntryKind::File
                               ? platform::readWholeFile(path).value_or(std::string())
                               : std::string();
  int lines = 0;
  const std::vector<ProgramResult> results = ParseScheduleResult(text, &lines);
  summary.total = lines;
  summary.found = lines;
  size_t reported = 0;
  for (const ProgramResult& result : results) {
    if (stop.stop_requested()) break;
    Report(sink, result, reported++, summary);
  }
  summary.stopped = stop.stop_requested();
  sink.Finished(summary);
  return summary;
}

}  // namespace spyware
