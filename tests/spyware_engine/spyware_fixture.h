#pragma once
// A machine for the spyware tests: a temporary prefix with InstallDir = C:\Program Files\Teskarun,
// spyware databases written as the installation ships them (protected files holding spyware_info,
// spyware_file and spyware_pattern), the backup database read back by the tests, and sinks that
// record what the engine reports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/protected_db/protected_db.h"
#include "common/registry/well_known_keys.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "tests/support/joined_rows.h"
#include "tests/support/running_wineserver.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shell_quoted.h"
#include "tests/support/temporary_prefix.h"
#include "tunedesk/spyware/spyware.h"

namespace spyware_tests {

namespace fs = std::filesystem;

struct ProgramRow {
  int inputNo;
  std::string type;
  std::string name;
  std::string risk = "high";
};
struct FileRow {
  int inputNo;
  SqlValue code;  // windir_flag
  SqlValue sysdir;
  SqlValue name;  // file_name
};
struct PatternRow {
  int inputNo;
  std::string root;
  std::string subpath;
  SqlValue name = {};   // reg_name
  SqlValue value = {};  // reg_value
  SqlValue code = {};   // windir_flag
  SqlValue code2 = {};  // windir_flag2
};

class SpywareMachine {
 public:
  SpywareMachine() {
    for (const char* folder : {"DB", "db", "file_backup"}) fs::create_directories(host(installDir() + "\\" + folder));
  }

  const testsupport::TemporaryPrefix& prefix() const { return prefix_; }
  std::string installDir() const { return "C:\\Program Files\\Teskarun"; }
  fs::path host(const std::string& windowsPath) const { return *platform::toHostPath(windowsPath); }
  std::string user() const { return prefix_.userName(); }
  // C:\users\<user>
  std::string home() const { return "C:\\users\\" + user(); }

  // InstallDir\DB\TeskarunNN.xdb with these rows.
  void WriteSpywareDatabase(int number, const std::vector<ProgramRow>& programs, const std::vector<FileRow>& files = {},
                            const std::vector<PatternRow>& patterns = {}) const {
    common::CProtectedDB file(spyware::SpywareDatabasePath(installDir(), number), true);
    CppSQLite3DB& db = file.Database();
    db.ExecuteUpdate(
        "CREATE TABLE spyware_info(input_no INTEGER PRIMARY KEY, type VARCHAR(50), name VARCHAR(100), security_risk "
        "VARCHAR(20), install_path VARCHAR(260));"
        "CREATE TABLE spyware_file(file_no INTEGER PRIMARY KEY, windir_flag VARCHAR(2), sysdir VARCHAR(260), file_name "
        "VARCHAR(260), input_no INTEGER);"
        "CREATE TABLE spyware_pattern(pattern_no INTEGER PRIMARY KEY, reg_root VARCHAR(20), reg_subpath VARCHAR(260), "
        "reg_name VARCHAR(260), reg_value VARCHAR(260), windir_flag VARCHAR(2), windir_flag2 VARCHAR(2), input_no "
        "INTEGER);");
    for (const ProgramRow& program : programs)
      db.ExecuteUpdate("INSERT INTO spyware_info VALUES(?, ?, ?, ?, '');",
                       {program.inputNo, program.type, program.name, program.risk});
    for (const FileRow& row : files)
      db.ExecuteUpdate("INSERT INTO spyware_file VALUES(NULL, ?, ?, ?, ?);",
                       {row.code, row.sysdir, row.name, row.inputNo});
    for (const PatternRow& row : patterns)
      db.ExecuteUpdate("INSERT INTO spyware_pattern VALUES(NULL, ?, ?, ?, ?, ?, ?, ?);",
                       {row.root, row.subpath, row.name, row.value, row.code, row.code2, row.inputNo});
  }

  // A file of the machine with this content, its folders made.
  void WriteFile(const std::string& windowsPath, const std::string& bytes) const {
    const fs::path path = host(windowsPath);
    fs::create_directories(path.parent_path());
    testsupport::writeFile(path, bytes);
  }
  std::string ReadFile(const std::string& windowsPath) const { return testsupport::readFile(host(windowsPath)); }
  bool Exists(const std::string& windowsPath) const { return platform::fileExists(windowsPath); }

  std::string backupPath() const { return spyware::BackupDatabasePath(installDir()); }
  // The rows of a query on the backup database (read-only), fields as text ("" for NULL) joined by "|".
  std::vector<std::string> BackupRows(const std::string& sql, const std::vector<SqlValue>& params = {}) const {
    common::CProtectedDB file(backupPath(), false);
    return testsupport::JoinedRows(file.Database(), sql, params);
  }
  int BackupCount(const std::string& table) const {
    return std::stoi(BackupRows("SELECT count(*) FROM " + table + ";").at(0));
  }
  // Statements run on the backup database, written back.
  void ChangeBackups(const std::string& sql) const {
    common::CProtectedDB file(backupPath(), true);
    file.Database().ExecuteUpdate(sql);
  }

  // The names in the quarantine folder.
  std::vector<std::string> QuarantineCopies() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(host(installDir() + "\\file_backup")))
      names.push_back(entry.path().filename().string());
    return names;
  }

  // A value of the user's Shell Folders.
  static void SetShellFolder(const std::string& name, const std::string& path) {
    ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, kShellFolders, name, path),
              platform::ERROR_SUCCESS);
  }
  static void RemoveShellFolder(const std::string& name) {
    platform::HKEY key = nullptr;
    ASSERT_EQ(platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, kShellFolders, platform::KEY_ALL_ACCESS, &key), 0);
    platform::RegDeleteValue(key, name);
    platform::RegCloseKey(key);
  }
  static constexpr const char* kShellFolders = common::keys::kShellFolders;

 private:
  testsupport::TemporaryPrefix prefix_;
};

// Registry helpers on the machine.
inline bool KeyExists(platform::HKEY root, const std::string& path) {
  platform::HKEY key = nullptr;
  const bool exists = platform::RegOpenKeyEx(root, path, platform::KEY_READ, &key) == platform::ERROR_SUCCESS;
  if (key) platform::RegCloseKey(key);
  return exists;
}
inline void CreateKey(platform::HKEY root, const std::string& path) {
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegCreateKeyEx(root, path, platform::KEY_ALL_ACCESS, &key), platform::ERROR_SUCCESS) << path;
  platform::RegCloseKey(key);
}
struct RawValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  bool operator==(const RawValue&) const = default;
};
inline std::optional<RawValue> ReadValue(platform::HKEY root, const std::string& path, const std::string& name) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(root, path, platform::KEY_READ, &key) != platform::ERROR_SUCCESS) return std::nullopt;
  RawValue value;
  const long read = platform::RegQueryValueEx(key, name, &value.type, &value.data);
  platform::RegCloseKey(key);
  if (read != platform::ERROR_SUCCESS) return std::nullopt;
  return value;
}
inline void WriteValue(platform::HKEY root, const std::string& path, const std::string& name, uint32_t type,
                       const std::string& bytes) {
  ASSERT_EQ(platform::RegWriteValue(root, path, name, type, bytes.data(), bytes.size()), platform::ERROR_SUCCESS)
      << path;
}

// Everything a detection run or an import reports, in order. Read it once the run has ended.
class RecordingDetectionSink : public spyware::DetectionSink {
 public:
  void RowAdded(size_t index, const spyware::ProgramResult& result) override {
    indexes.push_back(index);
    results.push_back(result);
  }
  void CountersChanged(const common::JobCounters& now) override { counters.push_back(now); }
  void DatabaseError(const std::string& message) override { errors.push_back(message); }
  void Finished(const spyware::DetectionSummary& done) override {
    summary = done;
    ++finished;
  }
  // The result of a program by name; nullptr when none came.
  const spyware::ProgramResult* Result(const std::string& name) const {
    for (const spyware::ProgramResult& result : results)
      if (result.name == name) return &result;
    return nullptr;
  }

  std::vector<size_t> indexes;
  std::vector<spyware::ProgramResult> results;
  std::vector<common::JobCounters> counters;
  std::vector<std::string> errors;
  spyware::DetectionSummary summary;
  int finished = 0;
};

class RecordingRemovalSink : public spyware::RemovalSink {
 public:
  void Working(const std::string& program, const std::string& type) override { working.emplace_back(program, type); }
  void RowChanged(size_t, const spyware::RemovalRow& row) override { rows.push_back(row); }
  void CountersChanged(const common::JobCounters& now) override { counters.push_back(now); }
  void Finished(const spyware::RemovalSummary& done) override {
    summary = done;
    ++finished;
  }

  std::vector<std::pair<std::string, std::string>> working;
  std::vector<spyware::RemovalRow> rows;
  std::vector<common::JobCounters> counters;
  spyware::RemovalSummary summary;
  int finished = 0;
};

class RecordingRestoreSink : public spyware::RestoreSink {
 public:
  void CountersChanged(const common::JobCounters& now) override { counters.push_back(now); }
  void Finished(const spyware::RestoreSummary& done) override {
    summary = done;
    ++finished;
  }
  std::vector<common::JobCounters> counters;
  spyware::RestoreSummary summary;
  int finished = 0;
};

#ifdef REGISTRY_HELPER
// A stand-in for a wineserver running on the machine: the registry tests' helper holds the lock a
// running server holds, so every registry write is refused (reading goes on) while it lives.
class RunningWineserver : public testsupport::RunningWineserver {
 public:
  explicit RunningWineserver(const fs::path& prefix) : testsupport::RunningWineserver(prefix, REGISTRY_HELPER) {}
};
#endif  // REGISTRY_HELPER: the test target names the registry tests' helper program

}  // namespace spyware_tests
