/*
 * Sets up a Windows prefix for real-time protection tests, with the agent's install folder, a
 * history database copied from the installed one and a signature database written at run time. The
 * infected bytes exist only when Infected() builds them from hexadecimal text. RecordingAlarm and
 * RecordingNotices record, under their own locks, what the agent shows, so a test can read it from
 * another thread. A test that needs records the real driver cannot produce calls UseScriptedDriver
 * before starting the service, then hands it paths batch by batch with Feed.
 */
#pragma once
// A machine for real-time protection: a temporary prefix with the agent installed in a folder whose
// name has a blank and Hangul, signature databases written by the test (infected bytes are made
// from hexadecimal text at run time, so no test program carries them), the installed virus history
// database, recorders for the alarm dialog and the boxes, and a scripted filter driver for the
// cases the real one cannot be made to produce.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/protected_db/protected_db.h"
#include "platform/filter_driver.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "sentinel/agent_notices.h"
#include "sentinel/filter_service.h"
#include "tests/support/joined_rows.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"
#include "tunedesk/virus/virus_engine.h"

namespace sentineltest {

namespace fs = std::filesystem;

inline const std::string kMarkerHex = "e3f1a2b4c5d6e7f8091a2b3c4d5e6f70";
inline const std::string kVirusName = "Teskar.Test.Body";

// Reads the text two digits at a time, so "4a41" gives two bytes; an odd last digit is dropped,
// and a pair that is not hexadecimal makes std::stoi throw.
inline std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  return bytes;
}
// The marker sits between plain lines, so a match has to be found inside the file and not only at
// its start.
inline std::string Infected() { return "plain text before\n" + FromHex(kMarkerHex) + "\nplain text after\n"; }

// The alarm dialog as the scan worker sees it, recorded.
class RecordingAlarm : public sentinel::AlarmSink {
 public:
  // Compared whole in tests, so the order of AddDetection calls is part of what they check.
  struct Detection {
    std::string virusName, path;
    bool operator==(const Detection&) const = default;
  };
  void Open() override {
    std::lock_guard lock(mutex_);
    ++opened_;
  }
  void AddDetection(const std::string& virusName, const std::string& path) override {
    std::lock_guard lock(mutex_);
    detections_.push_back({virusName, path});
  }
  void Close() override {
    std::lock_guard lock(mutex_);
    ++closed_;
  }
  std::vector<Detection> Detections() const {
    std::lock_guard lock(mutex_);
    return detections_;
  }
  int Opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  int Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Detection> detections_;
  int opened_ = 0, closed_ = 0;
};

class RecordingNotices : public sentinel::AgentNotices {
 public:
  // ShowTextBox records an empty text and ShowBox records textId 0, which lets a test tell the two
  // calls apart.
  struct Box {
    std::string text, caption;
    unsigned style;
    int textId;
  };
  void ShowBox(const std::string& text, const std::string& caption, unsigned style) override {
    std::lock_guard lock(mutex_);
    boxes_.push_back({text, caption, style, 0});
  }
  void ShowTextBox(int textId, const std::string& caption, unsigned style) override {
    std::lock_guard lock(mutex_);
    boxes_.push_back({"", caption, style, textId});
  }
  std::vector<Box> Boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Box> boxes_;
};

// A driver whose records the test hands it; its first start step may be made to fail.
struct Script {
  // Shared by the test thread (Feed) and the driver (deviceControl); every access takes this
  // mutex.
  std::mutex mutex;
  // A collect with no batch left returns success and no bytes.
  std::deque<std::vector<std::string>> batches;  // each collect returns the next batch's paths
  // Only ATTACH returns this value; every other code returns success.
  long attachResult = platform::ERROR_SUCCESS;
  // Counts every collect call, including those that find no batch left.
  int collects = 0;
};
class ScriptedDriver : public platform::ServiceDriver {
 public:
  explicit ScriptedDriver(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  long start() override { return platform::ERROR_SUCCESS; }
  void stop() override {}
  long deviceControl(uint32_t code, const std::vector<uint8_t>& input, std::vector<uint8_t>* output, size_t) override {
    std::lock_guard lock(script_->mutex);
    switch (code) {
      // Answers SET_DRIVES by echoing the drive mask back unchanged.
      case platform::FILTER_IOCTL_ATTACH: return script_->attachResult;
      case platform::FILTER_IOCTL_SET_DRIVES: *output = input; return platform::ERROR_SUCCESS;
      case platform::FILTER_IOCTL_COLLECT: {
        ++script_->collects;
        if (script_->batches.empty()) return platform::ERROR_SUCCESS;
        for (const std::string& path : script_->batches.front()) {
          const std::string text = "W\t" + path;
          output->insert(output->end(), text.begin(), text.end());
          // Pads each record to the next multiple of four, with at least one zero. For "C:\a" the
          // text "W\tC:\a" is 6 bytes, and (6+1+3)/4*4 = 8 gives two zeros. Every record starts on
          // a multiple of four, so rounding the whole output's size pads only the record just
          // added.
          output->resize((output->size() + 1 + 3) / 4 * 4, 0);
        }
        // Each batch is handed out once.
        script_->batches.pop_front();
        return platform::ERROR_SUCCESS;
      }
      default: return platform::ERROR_SUCCESS;
    }
  }

 private:
  std::shared_ptr<Script> script_;
};

class ProtectionMachine : public ::testing::Test {
 protected:
  static constexpr const char* kInstallDir = "C:\\Program Files\\테스카런 Teskarun\\";
  static std::string InstallDirWithoutSeparator() { return "C:\\Program Files\\테스카런 Teskarun"; }

  void SetUp() override {
    fs::create_directories(Host(kInstallDir) / "db");
    // The db folder must exist first: the copy does not create folders.
    fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "db" / "TeskarunVirusSave.xdb", Host(HistoryPath()));
    // Database 1 gets a single signature row, for kVirusName over the marker bytes.
    WriteAvDatabase(1, {{2, 0, kVirusName + ":0:*:" + kMarkerHex}});
  }
  // Registers an empty factory under the driver's name in place of any set by UseScriptedDriver.
  void TearDown() override { platform::registerServiceDriver("eFilter", {}); }

  static fs::path Host(const std::string& windowsPath) {
    auto resolution = platform::resolveWindowsPath(windowsPath);
    return resolution.hostPath;
  }
  static std::string HistoryPath() { return InstallDirWithoutSeparator() + "\\db\\TeskarunVirusSave.xdb"; }

  struct AvRow {
    int type, mode;
    std::string signature;
  };
  static void WriteAvDatabase(int number, const std::vector<AvRow>& rows) {
    common::CProtectedDB file(virus::AvDatabasePath(InstallDirWithoutSeparator(), number), true);
    // The table is dropped first, so writing the same number again replaces its rows; idx then
    // counts up from 1.
    file.Database().ExecuteUpdate("DROP TABLE IF EXISTS virus_info;");
    file.Database().ExecuteUpdate("CREATE TABLE virus_info (idx INTEGER, type INTEGER, mode INTEGER, signature TEXT);");
    int idx = 0;
    for (const AvRow& row : rows)
      file.Database().ExecuteUpdate("INSERT INTO virus_info VALUES (?, ?, ?, ?);",
                                    {++idx, row.type, row.mode, row.signature});
  }

  // Rows of the virus history, fields joined by "|".
  static std::vector<std::string> HistoryRows(const std::string& sql) {
    common::CProtectedDB file(HistoryPath(), false);
    return testsupport::JoinedRows(file.Database(), sql);
  }

  // Writes a file of the machine (its folders made).
  static void Write(const std::string& windowsPath, const std::string& bytes) {
    const fs::path path = Host(windowsPath);
    fs::create_directories(path.parent_path());
    testsupport::writeFile(path, bytes);
  }

  std::shared_ptr<Script> UseScriptedDriver() {
    auto script = std::make_shared<Script>();
    // The factory keeps the script alive through its shared_ptr, so a driver made after the test
    // returns from this call still sees the same Feed batches.
    platform::registerServiceDriver("eFilter", [script] { return std::make_unique<ScriptedDriver>(script); });
    return script;
  }
  void Feed(const std::shared_ptr<Script>& script, std::vector<std::string> paths) {
    std::lock_guard lock(script->mutex);
    script->batches.push_back(std::move(paths));
  }

  // Short pauses so a test that waits on polling, retries or quarantine finishes quickly.
  static sentinel::FilterTiming FastTiming() {
    sentinel::FilterTiming timing;
    timing.pollPause = std::chrono::milliseconds(20);
    timing.retryPause = std::chrono::milliseconds(20);
    timing.openRetryPause = std::chrono::milliseconds(5);
    timing.quarantinePause = std::chrono::milliseconds(50);
    return timing;
  }

  testsupport::TemporaryPrefix prefix;
  RecordingAlarm alarm;
  RecordingNotices notices;
};

}  // namespace sentineltest
