// The registry cleaner: a backup of the whole registry through regedit.exe, the scan of the
// open/save dialog history and the repair of the ticked entries.
#include <algorithm>

#include "common/jobs/pause.h"
#include "common/registry/registry_wrapper.h"
#include "common/registry/well_known_keys.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/windows_path.h"
#include "tunedesk/cleaning/clean_support.h"
#include "tunedesk/cleaning/cleaning.h"

namespace cleaning {

namespace {

// The registry's own nesting limit; it also ends a walk through a loop of link keys.
constexpr int kMaxDepth = 512;
// How much of "key\data" the current-item text shows before its "...".
constexpr size_t kShownCharacters = 75;
// The value of a history key that holds the order of its other values.
constexpr const char* kOrderValueName = "MRUList";
// How long the wait for regedit.exe sleeps between looks at the stop request.
constexpr int kExportWaitSliceMs = 1000;

// Texts that mark values the scan leaves alone (compared in lower case).
constexpr std::array<const char*, 5> kExcludedTexts = {"enable.dvd", "wmsdkns.xml", "wmsdkns.dtd", "msdknsd.xml",
                                                       "wmsdknsr.xml"};

// The root text of a listed entry: the name after one blank, for the four roots a row can name.
std::string RootText(platform::HKEY root) {
  if (root == platform::HKEY_CLASSES_ROOT) return " HKEY_CLASSES_ROOT";
  if (root == platform::HKEY_CURRENT_USER) return " HKEY_CURRENT_USER";
  if (root == platform::HKEY_LOCAL_MACHINE) return " HKEY_LOCAL_MACHINE";
  if (root == platform::HKEY_USERS) return " HKEY_USERS";
  return "";
}

platform::HKEY RootOfText(const std::string& rootText) {
  const std::string name(platform::trimmed(rootText));
  for (const platform::HKEY root :
       {platform::HKEY_CLASSES_ROOT, platform::HKEY_CURRENT_USER, platform::HKEY_LOCAL_MACHINE, platform::HKEY_USERS})
    if (name == RootText(root).substr(1)) return root;
  return nullptr;
}

// The text of string data: up to its first zero byte.
std::string TextOf(const std::vector<uint8_t>& data) {
  const auto end = std::find(data.begin(), data.end(), uint8_t{0});
  return std::string(data.begin(), end);
}

// Deletes one value of a key; the platform's result.
long DeleteValue(platform::HKEY root, const std::string& keyPath, const std::string& valueName) {
  platform::HKEY key = nullptr;
  if (const long opened = platform::RegOpenKeyEx(root, keyPath, platform::KEY_SET_VALUE, &key);
      opened != platform::ERROR_SUCCESS)
    return opened;
  const long deleted = platform::RegDeleteValue(key, valueName);
  platform::RegCloseKey(key);
  return deleted;
}

}  // namespace

const char* const RegistryCleaner::kOpenSaveHistoryKey = common::keys::kOpenSaveMru;

std::string MachineChangeRefusal() { return platform::RegistryWriteRefusal(); }

RegistryCleaner::RegistryCleaner(std::string installDir) : installDir_(std::move(installDir)) {
  // An unknown folder stays empty: every value contains the empty text, so nothing is listed.
  if (const auto appData = platform::getEnvironmentVariable("APPDATA"))
    appDataLower_ = platform::asciiLowered(*appData);
}

std::string RegistryCleaner::BackupFilePath(const std::string& rootName) const {
  return installDir_ + "\\SystemBackup\\" + rootName + "_CLEAN.REG";
}

std::string RegistryCleaner::IndexPath() const { return installDir_ + "\\SystemBackup\\BackupReg\\BackupRegList.idx"; }

void RegistryCleaner::BackupAndScan(std::stop_token stop, RegistrySink& sink) {
  RegistrySummary summary;
  summary.run = RegistrySummary::Run::Scan;
  backupComplete_ = false;
  if (!Backup(stop, sink, summary)) {
    summary.stopped = true;
    summary.statusTextId = IDS_REG_STOPPED;
    sink.Phase(IDS_REG_STOPPED, "");
    sink.Finished(summary);
    return;
  }
  summary.backupComplete = backupComplete_;
  RegistryCounters counters;
  counters.range = 8;
  counters.position = 1;
  sink.CountersChanged(counters);
  sink.Phase(IDS_REG_SCANNING, "");
  size_t rows = 0;
  ScanTree(kOpenSaveHistoryKey, 0, stop, sink, counters, rows);
  summary.rows = rows;
  if (stop.stop_requested()) {
    summary.stopped = true;
    summary.statusTextId = IDS_REG_STOPPED;
  } else {
    // Half a second each side of the full bar, so the end of a short scan can be seen.
    common::PauseUnlessStopped(std::chrono::milliseconds(500), stop);
    counters.position = 8;
    sink.CountersChanged(counters);
    common::PauseUnlessStopped(std::chrono::milliseconds(500), stop);
    summary.statusTextId = backupComplete_ ? IDS_REG_DONE : IDS_REG_NO_BACKUP;
  }
  sink.Phase(summary.statusTextId, summary.backupProblem);
  sink.Finished(summary);
}

bool RegistryCleaner::Backup(std::stop_token stop, RegistrySink& sink, RegistrySummary& summary) {
  RegistryCounters counters;
  counters.range = kBackupRoots.size();
  sink.CountersChanged(counters);
  sink.Phase(IDS_REG_BACKING_UP, "");
  if (stop.stop_requested()) return false;
  const std::string folder = installDir_ + "\\SystemBackup";
  if (!MakeFolders(folder)) summary.backupProblem = "cannot create " + folder;
  const std::string editor = installDir_ + "\\regedit.exe";
  bool complete = summary.backupProblem.empty();
  for (const char* root : kBackupRoots) {
    counters.position += 1;
    sink.CountersChanged(counters);
    const std::string file = BackupFilePath(root);
    // Each scan makes its exports anew: an export left from an earlier scan must not pass for one.
    if (platform::fileExists(file) && !platform::deleteFile(file) && complete) {
      complete = false;
      summary.backupProblem = "cannot replace " + file;
    }
    const std::string arguments = std::string(" /s /e \"") + file + "\" " + root;
    platform::StartResult started = platform::startProcess("\"" + editor + "\" " + arguments);
    if (!started) {
      if (complete) summary.backupProblem = "cannot start " + editor + ": " + started.message;
      complete = false;
    } else {
      // A stop ends the wait, not the export: the file of this step goes, and no scan follows.
      while (!started.process.waitForExit(kExportWaitSliceMs)) {
        if (stop.stop_requested()) {
          platform::deleteFile(file);
          return false;
        }
      }
      const std::optional<uint32_t> exitCode = started.process.exitCode();
      const std::optional<std::string> text = platform::readWholeFile(file);
      const bool made = exitCode == 0u && text && text->rfind("REGEDIT4", 0) == 0;
      if (!made && complete) {
        summary.backupProblem = exitCode != 0u ? root + std::string(": regedit.exe ended with code ") +
                                                     (exitCode ? std::to_string(*exitCode) : std::string("unknown"))
                                               : root + std::string(": the export file is missing or incomplete");
      }
      complete = complete && made;
    }
    if (stop.stop_requested()) {
      platform::deleteFile(file);
      return false;
    }
  }
  backupComplete_ = complete;
  return true;
}

void RegistryCleaner::Scan(std::stop_token stop, RegistrySink& sink) {
  RegistrySummary summary;
  summary.run = RegistrySummary::Run::Scan;
  summary.backupComplete = backupComplete_;
  RegistryCounters counters;
  counters.range = 8;
  counters.position = 1;
  sink.CountersChanged(counters);
  sink.Phase(IDS_REG_SCANNING, "");
  size_t rows = 0;
  ScanTree(kOpenSaveHistoryKey, 0, stop, sink, counters, rows);
  summary.rows = rows;
  summary.stopped = stop.stop_requested();
  summary.statusTextId = summary.stopped ? IDS_REG_STOPPED : IDS_REG_DONE;
  counters.position = summary.stopped ? counters.position : 8;
  sink.CountersChanged(counters);
  sink.Finished(summary);
}

void RegistryCleaner::ScanTree(const std::string& path, int depth, std::stop_token stop, RegistrySink& sink,
                               RegistryCounters& counters, size_t& rows) {
  if (depth > kMaxDepth) return;
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, path, platform::KEY_READ, &key) != platform::ERROR_SUCCESS)
    return;
  std::string name;
  uint32_t index = 0;
  long enumerated = platform::RegEnumKeyEx(key, index, &name);
  // Values are examined only in keys without subkeys: the history keeps them one level down.
  const bool leaf = enumerated != platform::ERROR_SUCCESS;
  while (enumerated == platform::ERROR_SUCCESS) {
    ++counters.scanned;
    sink.CountersChanged(counters);
    ScanTree(path + "\\" + name, depth + 1, stop, sink, counters, rows);
    enumerated = platform::RegEnumKeyEx(key, ++index, &name);
    ++counters.scanned;
    if (stop.stop_requested()) break;
  }
  platform::RegCloseKey(key);
  sink.CountersChanged(counters);
  if (leaf && !stop.stop_requested()) ScanValues(path, stop, sink, counters, rows);
}

void RegistryCleaner::ScanValues(const std::string& path, std::stop_token stop, RegistrySink& sink,
                                 RegistryCounters& counters, size_t& rows) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, path, platform::KEY_READ, &key) != platform::ERROR_SUCCESS)
    return;
  platform::RegKeyInfo info{};
  if (platform::RegQueryInfoKey(key, &info) != platform::ERROR_SUCCESS) info.values = 0;
  for (uint32_t index = 0; index < info.values; ++index) {
    std::string name;
    uint32_t type = platform::REG_NONE;
    std::vector<uint8_t> data;
    const long read = platform::RegEnumValue(key, index, &name, &type, &data);
    if (stop.stop_requested()) break;
    if (read != platform::ERROR_SUCCESS) continue;
    if (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ && type != platform::REG_MULTI_SZ) continue;
    const std::string text(platform::trimmed(TextOf(data)));
    if (text.empty() || Excluded(text)) continue;
    sink.CurrentItem(Utf8Prefix(path + "\\" + text, kShownCharacters) + "...");
    RegistryEntry entry;
    entry.rootText = RootText(platform::HKEY_CURRENT_USER);
    entry.keyPath = path;
    entry.valueName = name;
    entry.valueData = text;
    entry.kind = KindOf(name, text);
    sink.RowAdded(rows++, entry);
    ++counters.listed;
    sink.CountersChanged(counters);
  }
  platform::RegCloseKey(key);
}

RegistryEntryKind RegistryCleaner::KindOf(const std::string& valueName, const std::string& text) {
  if (platform::equalsIgnoringCase(valueName, kOrderValueName)) return RegistryEntryKind::Order;
  return platform::getFileAttributes(text) == platform::INVALID_FILE_ATTRIBUTES ? RegistryEntryKind::MissingFile
                                                                                : RegistryEntryKind::ExistingFile;
}

bool RegistryCleaner::Excluded(const std::string& text) const {
  // A value naming a plain folder is a place the dialog was in, not a file that may be gone.
  if (platform::getFileAttributes(text) == platform::FILE_ATTRIBUTE_DIRECTORY) return true;
  const std::string lower = platform::asciiLowered(text);
  for (const char* excluded : kExcludedTexts)
    if (lower.find(excluded) != std::string::npos) return true;
  return lower.find(appDataLower_) != std::string::npos || lower.find(',') != std::string::npos;
}

void RegistryCleaner::Repair(const std::vector<RegistryEntry>& rows, std::stop_token stop, RegistrySink& sink) {
  RegistrySummary summary;
  summary.run = RegistrySummary::Run::Repair;
  summary.backupComplete = backupComplete_;
  RegistryCounters counters;
  counters.range = rows.size();
  sink.CountersChanged(counters);
  // Without the whole-registry backup a removed entry could never come back: nothing is removed.
  if (!backupComplete_) {
    summary.statusTextId = IDS_REG_NO_BACKUP;
    sink.Phase(IDS_REG_NO_BACKUP, "");
    sink.Finished(summary);
    return;
  }
  const std::string indexPath = IndexPath();
  MakeFolders(platform::parentFolder(indexPath));
  BackupIndex index(indexPath);
  // The entries go in one save of each hive, after every line of theirs is in the index.
  platform::RegistryBatch batch;
  size_t removed = 0;
  // Rows of a key that goes whole are taken up with the first of them.
  std::vector<bool> handled(rows.size(), false);
  const auto settled = [&](long result) {
    // A value or key that is not there any more is not a failure.
    if (result != platform::ERROR_SUCCESS && result != platform::ERROR_FILE_NOT_FOUND) ++summary.failed;
    if (result == platform::ERROR_SUCCESS) ++removed;
    ++summary.repaired;
    ++counters.repaired;
  };
  for (size_t row = 0; row < rows.size(); ++row) {
    if (stop.stop_requested()) {
      summary.stopped = true;
      break;
    }
    counters.position = row + 1;
    const RegistryEntry& entry = rows[row];
    if (entry.ticked && !handled[row]) {
      const platform::HKEY root = RootOfText(entry.rootText);
      const std::string valueName(platform::trimmed(entry.valueName));
      // An entry of the open/save history goes with its whole key, the dialog's list for one type.
      const bool wholeKey =
          valueName.empty() || platform::asciiLowered(entry.keyPath).find("comdlg32\\opensavemru") != std::string::npos;
      // The lines of the key's ticked entries come first. An entry that cannot be recorded (also
      // one whose key or value name holds a "|", or whose text holds a line break) is left where it
      // is, and so is a key that holds one: its recorded entries then go one by one.
      std::vector<size_t> recorded;
      bool keyKeepsAnEntry = false;
      for (size_t other = row; other < rows.size() && (other == row || wholeKey); ++other) {
        const RegistryEntry& candidate = rows[other];
        const bool sameKey =
            other == row || (candidate.ticked && !handled[other] && candidate.rootText == entry.rootText &&
                             platform::equalsIgnoringCase(candidate.keyPath, entry.keyPath));
        if (!sameKey) continue;
        handled[other] = true;
        if (index.AppendRecord({candidate.rootText, candidate.keyPath, candidate.valueName, candidate.valueData})) {
          recorded.push_back(other);
        } else {
          ++summary.unrecorded;
          keyKeepsAnEntry = true;
        }
      }
      if (wholeKey && !keyKeepsAnEntry) {
        const long result = DeleteKeyTree(root, entry.keyPath);
        for (size_t count = 0; count < recorded.size(); ++count) settled(result);
      } else {
        for (const size_t at : recorded)
          settled(DeleteValue(root, rows[at].keyPath, std::string(platform::trimmed(rows[at].valueName))));
      }
      sink.CurrentItem("");
    }
    counters.done = row + 1;
    sink.CountersChanged(counters);
  }
  // A save that fails leaves the hives as they were: none of those entries went.
  if (batch.Commit() != platform::ERROR_SUCCESS) summary.failed += removed;
  summary.rows = rows.size();
  summary.statusTextId = summary.stopped ? IDS_REG_STOPPED : IDS_REG_DONE;
  sink.Phase(summary.statusTextId, "");
  sink.Finished(summary);
}

}  // namespace cleaning
