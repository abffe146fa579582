#pragma once
// A machine for the virus engine's tests: a temporary prefix with an InstallDir on drive C:, AV
// database files written the way the installation ships them (protected files holding virus_info),
// the virus history database, and a message box recorder.
//
// Infected bytes are made from hexadecimal text while a test runs: the test programs must not carry
// the raw signature bytes themselves, or the scan of running processes would find them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/message_box.h"
#include "common/protected_db/protected_db.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/support/joined_rows.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"
#include "tunedesk/virus/quarantine.h"
#include "tunedesk/virus/scan_rules.h"
#include "tunedesk/virus/scan_session.h"
#include "tunedesk/virus/scan_sink.h"
#include "tunedesk/virus/virus_engine.h"
#include "tunedesk/virus/virus_ids.h"

namespace virus_tests {

namespace fs = std::filesystem;

// Signatures the tests use, as hexadecimal text. None of their bytes is printable.
inline const std::string kBodyMarkerHex = "e3f1a2b4c5d6e7f8091a2b3c4d5e6f70";
inline const std::string kSecondMarkerHex = "f0e1d2c3b4a5968778695a4b3c2d1e0f";
inline const std::string kThirdMarkerHex = "9a8b7c6d5e4f30211203f4e5d6c7b8a9";

inline std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  return bytes;
}

// Harmless bytes around a marker, so the signature stands inside a file rather than being all of it.
inline std::string Carrying(const std::string& markerHex) {
  return "plain text before\n" + FromHex(markerHex) + "\nplain text after\n";
}

struct AvRow {
  int type;
  int mode;
  std::string signature;
};

// The rows of the extended body kind (.ndb) matching a marker anywhere in any file.
inline AvRow BodyRow(const std::string& name, const std::string& markerHex) {
  return {2, 0, name + ":0:*:" + markerHex};
}
// The whole-file digest kind (.hdb): digest, size, name.
inline AvRow DigestRow(const std::string& name, const std::string& content) {
  return {4, 0,
          platform::asciiLowered(virus::UpperHexMd5(content)) + ":" + std::to_string(content.size()) + ":" + name};
}
inline AvRow IgnoreRow(const std::string& name) { return {8, 0, ":1:" + name}; }

// installDir\DB\TeskarunAVnn.xdb of the machine WINEPREFIX names, holding the rows in this order
// (idx 1, 2, ...), and no others.
inline void WriteAvDatabase(const std::string& installDir, int number, const std::vector<AvRow>& rows) {
  common::CProtectedDB file(virus::AvDatabasePath(installDir, number), true);
  file.Database().ExecuteUpdate("DROP TABLE IF EXISTS virus_info;");
  file.Database().ExecuteUpdate("CREATE TABLE virus_info (idx INTEGER, type INTEGER, mode INTEGER, signature TEXT);");
  int idx = 0;
  for (const AvRow& row : rows)
    file.Database().ExecuteUpdate("INSERT INTO virus_info VALUES (?, ?, ?, ?);",
                                  {++idx, row.type, row.mode, row.signature});
}

// The machine: a prefix with InstallDir = C:\Program Files\Teskarun, its DB and db folders.
class VirusMachine {
 public:
  VirusMachine() {
    fs::create_directories(prefix_.onDriveC("Program Files/Teskarun/DB"));
    fs::create_directories(prefix_.onDriveC("Program Files/Teskarun/file_backup"));
  }

  const testsupport::TemporaryPrefix& prefix() const { return prefix_; }
  std::string installDir() const { return "C:\\Program Files\\Teskarun"; }
  fs::path host(const std::string& windowsPath) const { return *platform::toHostPath(windowsPath); }

  // InstallDir\DB\TeskarunAVnn.xdb holding the rows in this order (idx 1, 2, ...), and no others.
  void WriteAvDatabase(int number, const std::vector<AvRow>& rows) const {
    virus_tests::WriteAvDatabase(installDir(), number, rows);
  }

  // InstallDir\db\TeskarunVirusSave.xdb with its three tables, empty, as the installation ships it.
  void WriteHistoryDatabase() const {
    common::CProtectedDB file(historyPath(), true);
    file.Database().ExecuteUpdate(
        "CREATE TABLE scan_history (idx INTEGER PRIMARY KEY, time TEXT, type INTEGER, result INTEGER);"
        "CREATE TABLE deleted_file (idx INTEGER PRIMARY KEY, history_idx INTEGER, virus_name TEXT, old_path TEXT,"
        " cur_path TEXT);"
        "CREATE TABLE file_info (idx INTEGER PRIMARY KEY, path TEXT, version TEXT, size INTEGER, lwrite_time TEXT);");
  }
  std::string historyPath() const { return virus::VirusHistoryPath(installDir()); }

  // The rows of a query on the history database (read-only), fields as text ("" for NULL) joined by "|".
  std::vector<std::string> HistoryRows(const std::string& sql, const std::vector<SqlValue>& params = {}) const {
    common::CProtectedDB file(historyPath(), false);
    return testsupport::JoinedRows(file.Database(), sql, params);
  }
  // Runs statements on the history database and writes it back.
  void ChangeHistory(const std::string& sql, const std::vector<SqlValue>& params = {}) const {
    common::CProtectedDB file(historyPath(), true);
    if (params.empty())
      file.Database().ExecuteUpdate(sql);  // may hold several statements
    else
      file.Database().ExecuteUpdate(sql, params);
  }

  // A file of the machine with this content, its folders made.
  void WriteFile(const std::string& windowsPath, const std::string& bytes) const {
    const fs::path path = host(windowsPath);
    fs::create_directories(path.parent_path());
    testsupport::writeFile(path, bytes);
  }

  // The names in the user's temporary folder (the engine's database files must never stay there).
  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> names;
    for (const platform::FindData& entry : platform::findFiles(platform::getTempPath() + "*.*"))
      names.push_back(entry.name);
    return names;
  }

 private:
  testsupport::TemporaryPrefix prefix_;
};

// Message boxes recorded instead of shown, answered with the first button.
class RecordedMessageBoxes : public common::MessageBoxService {
 public:
  struct Box {
    std::string text;
    int textId = 0;
    unsigned style = 0;
  };
  RecordedMessageBoxes() { common::SetMessageBoxService(this); }
  ~RecordedMessageBoxes() override { common::SetMessageBoxService(nullptr); }

  int Show(const std::string& text, const std::string&, unsigned style) override {
    std::lock_guard lock(mutex_);
    boxes.push_back({text, 0, style});
    return common::IDOK;
  }
  int ShowResource(int textId, int, unsigned style) override {
    std::lock_guard lock(mutex_);
    boxes.push_back({"", textId, style});
    return common::IDOK;
  }
  std::vector<Box> boxes;  // read once the workers have ended

 private:
  std::mutex mutex_;
};

// What a scan window would be shown, recorded from the worker thread: the labels the window maps
// the reports to, and the repaints it posts for the counters and the end.
class RecordingScanObserver : public virus::VirusScanSink {
 public:
  void Phase(int textId, const std::string& text) override {
    std::lock_guard lock(mutex_);
    if (textId)
      phaseTexts.push_back(textId);
    else
      labels[virus::IDC_VIRUS_PHASE] = text;
  }
  void CurrentItem(const std::string& item) override {
    std::lock_guard lock(mutex_);
    labels[virus::IDC_VIRUS_FILE] = item;
    if (!item.empty()) filesShown.push_back(item);
  }
  void CountersChanged(const virus::ScanCounters& counters) override {
    std::lock_guard lock(mutex_);
    labels[virus::IDC_VIRUS_ELAPSED] = counters.elapsed;
    ++posted[virus::WM_VIRUS_REPAINT];
  }
  void RowAdded(size_t, const virus::VirusScanResult& row) override {
    std::lock_guard lock(mutex_);
    added.push_back(row);
  }
  void RowChanged(size_t index, const virus::VirusScanResult& row) override {
    std::lock_guard lock(mutex_);
    changes.emplace_back(index, row.treatment);
  }
  void Finished(const virus::ScanSummary&) override {
    std::lock_guard lock(mutex_);
    ++posted[virus::WM_VIRUS_REPAINT];
    ++finished;
  }
  int ShowMessage(int textId, unsigned style) override {
    std::lock_guard lock(mutex_);
    messages.push_back(textId);
    return common::IDOK;
  }
  void TreatmentFinished() override {
    std::lock_guard lock(mutex_);
    ++treatmentsFinished;
  }
  void UnknownKind(const virus::SignatureRow&) override {
    std::lock_guard lock(mutex_);
    ++unknownKinds;
  }

  // Read these once the workers have ended.
  std::map<int, std::string> labels;
  std::vector<std::string> filesShown;
  std::vector<int> phaseTexts;
  std::vector<virus::VirusScanResult> added;
  std::vector<std::pair<size_t, virus::TreatmentState>> changes;
  std::map<int, int> posted;
  std::vector<int> messages;
  int finished = 0;
  int treatmentsFinished = 0;
  int unknownKinds = 0;

 private:
  std::mutex mutex_;
};

}  // namespace virus_tests
