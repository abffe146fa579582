#pragma once
// The cleaning engines: the registry cleaner (the open/save dialog history, after a backup of the
// whole registry), the disk cleaner (temporary files, and log files of the fixed drives) and the
// history cleaner (the user's usage traces). Plain C++ over platform/: each run reports through its
// progress sink and stops through a std::stop_token; the cleaner windows and teskarun-clean are
// front ends over these classes. The run methods are virtual so that a window test can script them.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/jobs/job.h"
#include "tunedesk/cleaning/cleaning_ids.h"

namespace cleaning {

// Why registry and file changes on the machine are refused right now (a wineserver runs on the
// prefix, or a hive file cannot be written), in words for the user; empty when they are allowed.
std::string MachineChangeRefusal();

// What a window says of folders named by registry values that lie outside the machine and were
// left alone (DiskSummary, HistorySummary), in words for the user; empty for none.
std::string OutsideMachineText(const std::vector<std::string>& folders);

// ================================ registry cleaner ================================

// What a listed value of the history is, as its description says.
enum class RegistryEntryKind {
  MissingFile,   // names a file that is not there (or no file at all)
  ExistingFile,  // names a file that is there
  Order,         // MRUList: the order of the key's other values
};

// One listed value of the open/save dialog history.
struct RegistryEntry {
  std::string rootText;  // " HKEY_CURRENT_USER": the root's name after one blank
  std::string keyPath;   // below the root
  std::string valueName;
  std::string valueData;  // the text up to its first zero, white space trimmed
  RegistryEntryKind kind = RegistryEntryKind::MissingFile;
  bool ticked = true;
};

struct RegistryCounters {
  uint64_t scanned = 0;   // keys visited: two for every subkey
  uint64_t listed = 0;    // entries listed by the scan
  uint64_t done = 0;      // rows the repair has gone through
  uint64_t repaired = 0;  // ticked rows the repair has handled
  uint64_t position = 0;  // the progress bar
  uint64_t range = 0;
};

struct RegistrySummary {
  enum class Run { Scan, Repair };
  Run run = Run::Scan;
  bool stopped = false;         // a stop was asked for before the run was through
  bool backupComplete = false;  // the five whole-root exports of this scan were all made
  std::string backupProblem;    // why they were not, in words
  size_t rows = 0;              // entries listed (scan), rows gone through (repair)
  size_t repaired = 0;          // ticked rows handled by the repair
  size_t failed = 0;            // of them: a key or value that is still there
  size_t unrecorded = 0;        // of them: left alone because their backup line could not be written
  int statusTextId = 0;         // the text the run ends with
};

using RegistrySink = common::ProgressSink<RegistryEntry, RegistrySummary, RegistryCounters>;

class RegistryCleaner {
 public:
  // The key whose tree the scan lists, under HKEY_CURRENT_USER.
  static const char* const kOpenSaveHistoryKey;
  // The roots the backup exports, each into InstallDir\SystemBackup\<root>_CLEAN.REG.
  static constexpr std::array<const char*, 5> kBackupRoots = {
      "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_CURRENT_CONFIG"};

  // Reads the user's application-data folder (%APPDATA%), whose values the scan leaves alone.
  explicit RegistryCleaner(std::string installDir);
  virtual ~RegistryCleaner() = default;

  // False when %APPDATA% could not be read: the folder text is empty, which every value contains,
  // so the scan lists nothing. The window shows text 5075 for it.
  bool ApplicationDataKnown() const { return !appDataLower_.empty(); }
  const std::string& InstallDir() const { return installDir_; }

  // Exports the five roots with InstallDir\regedit.exe, then scans. A stop during the backup
  // deletes the export of that step and ends the run without a scan.
  virtual void BackupAndScan(std::stop_token stop, RegistrySink& sink);
  // Lists the string values of the history tree (in keys without subkeys), without a backup:
  // what a repair would remove. Rows are reported to the sink.
  virtual void Scan(std::stop_token stop, RegistrySink& sink);
  // Removes the ticked rows, each recorded first in SystemBackup\BackupReg\BackupRegList.idx.
  // Refused (nothing removed, text 5076) unless the last BackupAndScan of this object made the whole
  // backup. A stop is noticed between rows.
  virtual void Repair(const std::vector<RegistryEntry>& rows, std::stop_token stop, RegistrySink& sink);

  virtual bool HasCompleteBackup() const { return backupComplete_; }
  // InstallDir\SystemBackup\<root>_CLEAN.REG and InstallDir\SystemBackup\BackupReg\BackupRegList.idx.
  std::string BackupFilePath(const std::string& rootName) const;
  std::string IndexPath() const;

 private:
  bool Backup(std::stop_token stop, RegistrySink& sink, RegistrySummary& summary);
  void ScanTree(const std::string& path, int depth, std::stop_token stop, RegistrySink& sink,
                RegistryCounters& counters, size_t& rows);
  void ScanValues(const std::string& path, std::stop_token stop, RegistrySink& sink, RegistryCounters& counters,
                  size_t& rows);
  bool Excluded(const std::string& text) const;
  static RegistryEntryKind KindOf(const std::string& valueName, const std::string& text);

  std::string installDir_;
  std::string appDataLower_;
  bool backupComplete_ = false;
};

// ================================ disk cleaner ================================

// One listed file.
struct DiskFile {
  std::string name;      // the file's name in lower case, as shown
  std::string fileName;  // the name as the folder spells it
  std::string folder;    // the Windows path of its folder
  uint64_t size = 0;
  std::string extension;  // lower case, without its dot
  int backupMark = 0;     // 1: a log file outside the temporary folders, copied before it goes
  bool ticked = true;
  std::string Path() const;
};

struct DiskCounters {
  uint64_t examined = 0;    // files looked at by the scan
  uint64_t listed = 0;      // rows listed
  uint64_t totalBytes = 0;  // size of the listed files
  uint64_t position = 0;    // the clean's progress: rows gone through
  uint64_t range = 0;
  uint64_t removed = 0;  // files removed by the clean
};

struct DiskSummary {
  enum class Run { Scan, Clean };
  Run run = Run::Scan;
  bool stopped = false;
  size_t rows = 0;
  uint64_t totalBytes = 0;
  size_t removed = 0;            // files deleted, or sent to the recycle bin
  size_t failed = 0;             // ticked files that could not be removed
  size_t keptWithoutBackup = 0;  // log files kept because their backup copy could not be made
  size_t backedUp = 0;
  int statusTextId = 0;
  // A scan's folders of registry values that lie outside the machine: listed, never walked.
  std::vector<std::string> skippedFolders;
};

// Phase(0, folder) names the folder the scan walks now; CurrentItem the file.
using DiskSink = common::ProgressSink<DiskFile, DiskSummary, DiskCounters>;

// The folders the disk cleaner's rules are made of, as Windows paths without trailing separator
// (empty: unknown, matches nothing).
struct DiskFolders {
  std::string programFiles;
  std::string programFilesX86;  // a 64-bit machine's second one
  std::string installDir;
  std::string windows;
  std::string appData;      // the user's roaming application data (%APPDATA%)
  std::string userAppData;  // the profile's AppData holding it and the local one (Windows 7 layout)
  std::string browserCache;
  std::string userTemp;  // the Windows 7 place, "Local Settings\Temp" through its junction
  std::string temp;      // the folder TEMP names (as GetTempPath reads it), where programs put theirs
  std::string windowsTemp;
  std::string sharedAppData;
  bool anyUnknown = false;  // a folder could not be read: the window shows text 5075
  // Temporary folders named by registry values that lie outside the machine (through Z:, or a drive
  // mapped outside the prefix): never walked, and said so. The fields above are empty for them.
  std::vector<std::string> outsideMachine;
};

// The folders of the machine in WINEPREFIX. The places older systems name under "Local Settings"
// and "Application Data" are taken as Windows 7 and later take them, through the compatibility
// junctions of the profile, whether the prefix has those links or not.
DiskFolders MachineDiskFolders(const std::string& installDir);

// The setting that sends the removed files to the recycle bin instead of deleting them; off unless
// the user switched it on. Kept in the suite's settings key of HKEY_CURRENT_USER.
bool RecycleSettingOn();
bool SetRecycleSetting(bool on);

class DiskCleaner {
 public:
  DiskCleaner(std::string installDir, DiskFolders folders);
  virtual ~DiskCleaner() = default;

  const DiskFolders& Folders() const { return folders_; }
  const std::string& InstallDir() const { return installDir_; }

  // Walks every fixed drive and lists the temporary files and the log files outside the protected
  // folders. Links are never entered but for the user's own folders, and each folder is walked once
  // however many of them lead to it. A stop ends the walk; the rows so far stay.
  virtual void Scan(std::stop_token stop, DiskSink& sink);
  // Removes the ticked rows: a row with backup mark 1 is first copied to
  // SystemBackup\BackupFile\Data and recorded in SystemBackup\BackupFile\BackupFileList.idx, and is
  // kept when either fails. recycle: to the recycle bin instead of for good. A stop is noticed
  // between rows.
  virtual void Clean(const std::vector<DiskFile>& rows, bool recycle, std::stop_token stop, DiskSink& sink);

  std::string IndexPath() const;
  std::string BackupDataFolder() const;

 private:
  struct Walk;
  void WalkFolder(Walk& walk, const std::string& folder, bool junk, int depth);
  void WalkClosedFolder(Walk& walk, const std::string& folder);
  void Examine(Walk& walk, const std::string& folder, const std::string& fileName, uint64_t size, bool junk);

  std::string installDir_;
  DiskFolders folders_;
};

// ================================ history cleaner ================================

constexpr int kHistoryCategories = 10;
enum HistoryCategory : int {
  kCookies = 0,
  kTemporaryInternetFiles = 1,  // never treated: its box is always switched off
  kFormSuggestions = 2,
  kUrlHistory = 3,
  kPasswordSuggestions = 4,
  kTypedUrls = 5,
  kRecentDocuments = 6,
  kMediaPlayer = 7,
  kRunHistory = 8,
  kOtherTraces = 9,  // a status text and a pause only
};

using HistorySelection = std::array<bool, kHistoryCategories>;
// The boxes as the page opens: 3, 5, 6, 7, 8 and 9 ticked.
HistorySelection DefaultHistorySelection();
// Ten characters "0" or "1", category 1 always "0".
std::string SelectionString(const HistorySelection& selection);

// One trace a run removes or changes (what teskarun-clean previews, and what the window counts).
struct HistoryItem {
  int category = 0;
  std::string what;    // a file's path, a "key\value" or a URL
  std::string detail;  // the value's data, the URL's title
  uint64_t size = 0;   // files only
};

struct HistoryCounters {
  uint64_t treated = 0;   // categories treated
  uint64_t position = 0;  // categories gone through (0 to 10)
  uint64_t range = kHistoryCategories;
};

struct HistorySummary {
  size_t treated = 0;
  size_t processesEnded = 0;
  size_t itemsRemoved = 0;
  size_t itemsFailed = 0;
  bool stopped = false;
  int statusTextId = 0;
  // The folders of the chosen categories (Cookies, Recent, History) whose registry values name a
  // place outside the machine: nothing in them was touched.
  std::vector<std::string> skippedFolders;
};

using HistorySink = common::ProgressSink<HistoryItem, HistorySummary, HistoryCounters>;

class HistoryCleaner {
 public:
  struct Pauses {
    std::chrono::milliseconds category{1000};  // categories 1, 9 and after category 5's turn
    std::chrono::milliseconds process{100};    // after each browser process ended
  };
  // The browser whose processes a run ends first, compared in upper case.
  static constexpr const char* kBrowserImage = "IEXPLORE.EXE";

  HistoryCleaner() = default;
  explicit HistoryCleaner(Pauses pauses) : pauses_(pauses) {}
  virtual ~HistoryCleaner() = default;

  // The traces a run of the selection would remove (category 1 never has any).
  virtual std::vector<HistoryItem> Preview(const HistorySelection& selection, std::stop_token stop);
  // The folders of the selection's categories that a run leaves alone, their registry values naming
  // a place outside the machine (as HistorySummary::skippedFolders lists them after a run).
  std::vector<std::string> SkippedFolders(const HistorySelection& selection) const;
  // Ends the browser's processes, then treats the selected categories in order. Nothing is backed
  // up. A stop is noticed between cookies, between values and between categories.
  virtual void Run(const HistorySelection& selection, std::stop_token stop, HistorySink& sink);

 private:
  Pauses pauses_;
};

}  // namespace cleaning
