#pragma once
// A machine for the cleaning tests: a temporary prefix with an InstallDir on drive C: that holds a
// copy of the built regedit.exe, and sinks that record what the cleaning engines report.
// The including target defines REGEDIT_PROGRAM (the built regedit.exe).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"
#include "tunedesk/cleaning/cleaning.h"

namespace cleaning_tests {

namespace fs = std::filesystem;

inline const std::string kHistoryKey = cleaning::RegistryCleaner::kOpenSaveHistoryKey;

class CleaningMachine {
 public:
  explicit CleaningMachine(const prefixtool::PrefixOptions& options = {}) : prefix_(options) {
    fs::create_directories(prefix_.onDriveC("Program Files/Teskarun/SystemBackup"));
  }

  const testsupport::TemporaryPrefix& prefix() const { return prefix_; }
  std::string installDir() const { return "C:\\Program Files\\Teskarun"; }
  std::string profile() const { return "C:\\users\\" + prefix_.userName(); }
  fs::path host(const std::string& windowsPath) const {
    const auto path = platform::toHostPath(windowsPath);
    EXPECT_TRUE(path) << windowsPath;
    return path.value_or(fs::path());
  }

  // A file of the machine with this content, its folders made.
  void WriteFile(const std::string& windowsPath, const std::string& bytes = "content\r\n") const {
    const fs::path path = host(windowsPath);
    fs::create_directories(path.parent_path());
    testsupport::writeFile(path, bytes);
  }
  bool Exists(const std::string& windowsPath) const {
    std::error_code error;
    return fs::exists(fs::symlink_status(host(windowsPath), error));
  }

  // The built regedit.exe in InstallDir, as the installation ships it.
  void InstallRegistryEditor() const { InstallProgram(REGEDIT_PROGRAM); }
  // A stand-in for regedit.exe: a shell script with this body.
  void InstallRegistryEditorScript(const std::string& body) const {
    const fs::path editor = host(installDir() + "\\regedit.exe");
    testsupport::writeFile(editor, "#!/bin/sh\n" + body + "\n");
    fs::permissions(editor, fs::perms::owner_all, fs::perm_options::add);
  }

  void WriteText(const std::string& key, const std::string& name, const std::string& text,
                 uint32_t type = platform::REG_SZ) const {
    ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, key, name, text, type), platform::ERROR_SUCCESS)
        << key << "\\" << name;
  }
  bool KeyExists(const std::string& key) const {
    platform::HKEY handle = nullptr;
    if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, key, platform::KEY_READ, &handle) !=
        platform::ERROR_SUCCESS)
      return false;
    platform::RegCloseKey(handle);
    return true;
  }

  // Makes the prefix look like one Wine made: no compatibility links in the profile.
  void RemoveCompatibilityLinks() const {
    for (const char* link : {"Local Settings", "Application Data", "AppData/Local/Temporary Internet Files",
                             "AppData/Local/Application Data"}) {
      const fs::path path = prefix_.onDriveC("users/" + prefix_.userName() + "/" + link);
      if (fs::is_symlink(path)) fs::remove(path);
    }
  }

 private:
  void InstallProgram(const fs::path& program) const {
    const fs::path target = host(installDir() + "\\regedit.exe");
    fs::copy_file(program, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
  }

  testsupport::TemporaryPrefix prefix_;
};

// Records what an engine reports. Engines run on the test's thread here; the lock only matters
// for the tests that run two engines at once.
template <class Base, class Row, class Summary, class Counters>
class RecordingSink : public Base {
 public:
  void Phase(int textId, const std::string& text) override {
    std::lock_guard lock(mutex_);
    phases.push_back(textId);
  }
  void CurrentItem(const std::string& item) override {
    std::lock_guard lock(mutex_);
    items.push_back(item);
  }
  void RowAdded(size_t index, const Row& row) override {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(index, rows.size());
    rows.push_back(row);
    if (onRow) onRow(row);
  }
  void CountersChanged(const Counters& value) override {
    std::lock_guard lock(mutex_);
    counters = value;
    ++counterReports;
    if (onCounters) onCounters(value);
  }
  void Finished(const Summary& value) override {
    std::lock_guard lock(mutex_);
    summary = value;
    ++finished;
  }

  std::vector<int> phases;
  std::vector<std::string> items;
  std::vector<Row> rows;
  Counters counters{};
  Summary summary{};
  int counterReports = 0;
  int finished = 0;
  std::function<void(const Row&)> onRow;
  std::function<void(const Counters&)> onCounters;

 private:
  std::mutex mutex_;
};

using RegistryRecorder = RecordingSink<cleaning::RegistrySink, cleaning::RegistryEntry, cleaning::RegistrySummary,
                                       cleaning::RegistryCounters>;
using DiskRecorder =
    RecordingSink<cleaning::DiskSink, cleaning::DiskFile, cleaning::DiskSummary, cleaning::DiskCounters>;
using HistoryRecorder =
    RecordingSink<cleaning::HistorySink, cleaning::HistoryItem, cleaning::HistorySummary, cleaning::HistoryCounters>;

// The lines of a text file split at CR LF (the last one may lack its line end).
inline std::vector<std::string> CrLfLines(const fs::path& file) {
  std::vector<std::string> lines;
  const std::string text = testsupport::readFile(file);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}

}  // namespace cleaning_tests
