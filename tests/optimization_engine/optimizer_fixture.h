/*
 * Builds a test machine for the optimizer on top of StartupMachine. The constructor installs the
 * suite's regedit.exe, copies the progress and result page templates, writes an empty env.conf and
 * one rating. A test then writes the optimizer database with its own service and registry rules
 * and adds services. It runs the engine against a RecordingOptimizerSink and reads back the run
 * rows, service start types and registry snapshots to compare with what it expected. The sink
 * keeps every report in lists, and its onReport hook lets a test act while the run is still going.
 */
#pragma once
// A machine for the optimizer's tests: the startup machine plus the optimizer database with rules the
// test chooses, the suite's regedit.exe in InstallDir, services, the result page template and a sink
// that records every report.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/env_config/EnvConfig.h"
#include "platform/services.h"
#include "tests/optimization_startup/startup_fixture.h"
#include "tests/support/joined_rows.h"

namespace optimization_tests {

struct ServiceRule {
  std::string name;
  int recommended;
};

// The optimizer database at path (InstallDir\db\TeskarunOpti.xdb) with these rules (category 1) and an
// empty run record.
inline void WriteOptimizerDatabaseAt(const std::string& path, const std::vector<ServiceRule>& services,
                                     const std::vector<std::pair<std::string, std::string>>& keys) {
  // Removing any earlier file first means the CREATE TABLE statements below never meet tables left
  // by an earlier write to the same path.
  platform::deleteFile(path);
  common::CProtectedDB file(path, true);
  file.Database().ExecuteUpdate(
      "CREATE TABLE OptimizeServiceInfo(Category INTEGER NOT NULL, ServiceName VARCHAR(64) NOT NULL, RecommendStartup "
      "INTEGER NOT NULL, DisplayName VARCHAR(128));"
      "CREATE TABLE OptimizeRegistryInfo(Reg_KeyName VARCHAR(260) NOT NULL, Reg_ValueName VARCHAR(260));"
      "CREATE TABLE OptimizeRunInfo(RunID INTEGER PRIMARY KEY, RunTime VARCHAR(19) NOT NULL, Mode INTEGER NOT NULL, "
      "Status INTEGER NOT NULL, RegBackupFileName VARCHAR(260) NOT NULL, SvcBackupFileName VARCHAR(260) NOT NULL);");
  // Each chosen rule goes in as category 1, with the service name also used as its DisplayName.
  for (const ServiceRule& rule : services)
    file.Database().ExecuteUpdate("INSERT INTO OptimizeServiceInfo VALUES(1, ?, ?, ?);",
                                  {rule.name, rule.recommended, rule.name});
  // This category-2 row is written on every call, so the database always holds a rule outside the
  // chosen set.
  file.Database().ExecuteUpdate("INSERT INTO OptimizeServiceInfo VALUES(2, 'Other', 4, 'A rule of another set');");
  for (const auto& [key, value] : keys)
    file.Database().ExecuteUpdate("INSERT INTO OptimizeRegistryInfo VALUES(?, ?);", {key, value});
}

class OptimizerMachine : public StartupMachine {
 public:
  // The order matters only in that the folders below InstallDir come from StartupMachine, which is
  // built before this body runs.
  explicit OptimizerMachine(const prefixtool::PrefixOptions& options = {}) : StartupMachine(options) {
    InstallRegistryEditor();
    // The installation's progress pages and the result page's template.
    fs::create_directories(host(installDir() + "\\ProgressPage"));
    for (const char* page : {"00.htm", "01.htm", "02.htm", "03.htm", "04.htm", "result_base.htm"})
      fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "ProgressPage" / page,
                    host(installDir() + "\\ProgressPage\\" + page));
    WriteFile(installDir() + "\\env.conf", "");
    WriteRatings({{"JUSCHED.EXE", "D"}});
  }

  void InstallRegistryEditor() const {
    const fs::path editor = host(installDir() + "\\regedit.exe");
    // overwrite_existing lets a test call InstallRegistryEditor again after the constructor has
    // already placed the editor.
    fs::copy_file(REGEDIT_PROGRAM, editor, fs::copy_options::overwrite_existing);
    // Owner permissions are added, not set, so the copied program can be read, written and run
    // while its other permission bits stay as copied.
    fs::permissions(editor, fs::perms::owner_all, fs::perm_options::add);
  }

  std::string DatabasePath() const { return installDir() + "\\db\\TeskarunOpti.xdb"; }
  std::string SystemBackup() const { return installDir() + "\\SystemBackup"; }

  // The optimizer database with these rules (category 1) and an empty run record.
  void WriteOptimizerDatabase(const std::vector<ServiceRule>& services,
                              const std::vector<std::pair<std::string, std::string>>& keys) const {
    WriteOptimizerDatabaseAt(DatabasePath(), services, keys);
  }

  // The rows of OptimizeRunInfo: "RunID|RunTime|Mode|Status|RegBackupFileName|SvcBackupFileName".
  std::vector<std::string> Runs() const {
    common::CProtectedDB file(DatabasePath(), false);
    // Ordering by RunID makes the rows come back in the order the runs were recorded, so tests can
    // compare them as a list.
    return testsupport::JoinedRows(file.Database(), "select * from OptimizeRunInfo order by RunID;");
  }

  static void AddService(const std::string& name, uint32_t startType) {
    platform::ServiceConfig config;
    config.serviceType = platform::SERVICE_WIN32_SHARE_PROCESS;
    config.startType = startType;
    config.binaryPath = "C:\\windows\\system32\\svchost.exe -k " + name;
    config.displayName = name + " service";
    ASSERT_EQ(platform::createService(name, config), platform::ERROR_SUCCESS) << name;
  }
  static int StartType(const std::string& name) {
    platform::ServiceConfig config;
    // -1 stands for a service the query could not read, for example one never created, so a test
    // can tell it from a configured start type.
    return platform::queryServiceConfig(name, &config) == platform::ERROR_SUCCESS ? static_cast<int>(config.startType)
                                                                                  : -1;
  }
  // Every Win32 service and its start type.
  static std::map<std::string, int> ServiceStartTypes() {
    std::vector<platform::ServiceStatusEntry> services;
    platform::enumServices(platform::SERVICE_WIN32, platform::SERVICE_STATE_ALL, &services);
    std::map<std::string, int> types;
    for (const auto& service : services) types[service.name] = static_cast<int>(service.startType);
    return types;
  }

  // Every value below a key (and its subkeys), as "path|name|type|data bytes".
  static std::vector<std::string> KeySnapshot(platform::HKEY root, const std::string& path) {
    std::vector<std::string> lines;
    platform::HKEY key = nullptr;
    // A key that cannot be opened yields the single line "(missing) path", so a snapshot
    // comparison also catches a key that was removed.
    if (platform::RegOpenKeyEx(root, path, platform::KEY_READ, &key) != platform::ERROR_SUCCESS)
      return {"(missing) " + path};
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    for (uint32_t index = 0; platform::RegEnumValue(key, index, &name, &type, &data) == platform::ERROR_SUCCESS;
         ++index)
      lines.push_back(path + "|" + name + "|" + std::to_string(type) + "|" + std::string(data.begin(), data.end()));
    // Subkey names are gathered before the key is closed. The recursion then opens each child only
    // after its parent's handle is released, and the output lists a key's own values before its
    // subkeys, depth first.
    std::vector<std::string> subkeys;
    for (uint32_t index = 0; platform::RegEnumKeyEx(key, index, &name) == platform::ERROR_SUCCESS; ++index)
      subkeys.push_back(name);
    platform::RegCloseKey(key);
    for (const std::string& subkey : subkeys) {
      for (std::string& line : KeySnapshot(root, path + "\\" + subkey)) lines.push_back(std::move(line));
    }
    return lines;
  }
};

// Records what the engine reports; a test may act on each report as it comes (to ask for a stop).
class RecordingOptimizerSink : public optimization::OptimizerSink {
 public:
  void Report(const optimization::OptimizerReport& report) override {
    reports.push_back(report);
    if (report.kind == optimization::kReportLog) logs.push_back(report.textId);
    if (report.progress != optimization::kProgressUnchanged) progress.push_back(report.progress);
    // The hook runs after the report is already stored in the lists, so a callback that asks for a
    // stop sees this report among the recorded ones.
    if (onReport) onReport(report);
  }
  void ShowPage(int page) override { pages.push_back(page); }
  // Only the text id is kept; the caption id is dropped.
  void ShowMessage(int textId, int captionId) override { messages.push_back(textId); }
  void Finished(const optimization::OptimizerSummary& summary) override {
    finished = summary;
    // finished holds only the last summary, so the count is what shows whether Finished came once,
    // never, or more than once.
    ++finishedCalls;
  }

  std::function<void(const optimization::OptimizerReport&)> onReport;
  std::vector<optimization::OptimizerReport> reports;
  std::vector<int> logs;
  std::vector<int> progress;
  std::vector<int> pages;
  std::vector<int> messages;
  optimization::OptimizerSummary finished;
  int finishedCalls = 0;
};

// Checks for a value in any of the sink's int lists, such as logs, pages or messages.
inline bool Contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace optimization_tests
