// The disk cleaner: the walk of the fixed drives and the clean of the ticked files.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/folder_entries.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/windows_path.h"
#include "tunedesk/cleaning/clean_support.h"
#include "tunedesk/cleaning/cleaning.h"

namespace cleaning {

namespace {

// Deeper folders than this are not walked: no real tree comes near, and the walk never recurses
// without end.
constexpr int kMaxDepth = 512;
// Backup copies of one second are told apart by the running number; a name taken already (by an
// earlier run in the same second, or a second cleaner) moves on to the next number this often.
constexpr int kBackupNameTries = 1000;

// Names the cleaner never lists, in any folder.
constexpr std::array<const char*, 2> kKeptNames = {"data.bak", "opa11.bak"};

std::string LocalTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local));
}

// A backup copy's name: the stamp and number, then the file's name, shortened when the whole would
// pass the 255 bytes a name may hold (the index line keeps the file's whole path). The cut falls at
// the start of a character and never leaves the escape U+F000 alone at the end, where it would
// escape nothing.
std::string BackupCopyName(const std::string& prefix, const std::string& name) {
  constexpr size_t kLongestName = 255;
  if (prefix.size() + name.size() <= kLongestName) return prefix + name;
  size_t cut = kLongestName - prefix.size();
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  std::string shortened = name.substr(0, cut);
  // Escapes at the end come in pairs (an escaped escape) but for the one the cut parted from what
  // it escaped.
  constexpr std::string_view kEscape = "\xEF\x80\x80";
  size_t escapes = 0;
  while (std::string_view(shortened).substr(0, shortened.size() - escapes * kEscape.size()).ends_with(kEscape))
    ++escapes;
  if (escapes % 2 == 1) shortened.resize(shortened.size() - kEscape.size());
  return prefix + shortened;
}

}  // namespace

std::string DiskFile::Path() const { return platform::joinPath(folder, fileName); }

// What one scan holds while it walks.
struct DiskCleaner::Walk {
  Walk(std::stop_token stopToken, DiskSink& target) : stop(std::move(stopToken)), sink(target) {}

  std::stop_token stop;
  DiskSink& sink;
  DiskCounters counters;
  size_t rows = 0;
  std::set<std::string> skipped;  // folder keys never entered
  std::string windows, userAppData, userTemp, temp, browserCache;
  std::vector<std::string> junkFolders;  // the temporary folders, as the rules name them
  // The folders entered so far, by what they are: the user's own folders that Wine links to the
  // host may lead to one folder (all to $HOME on a host without such folders), whose files would
  // otherwise be listed once per link.
  std::set<platform::FileIdentity> walkedFolders;
  platform::PathResolver resolver;
  ReportPace pace;

  // True the first time the walk comes to this folder; false when it was entered already or cannot
  // be reached.
  bool FirstVisit(const std::string& folder) {
    const std::optional<platform::ReachedFile> reached = resolver.reach(folder);
    return reached && walkedFolders.insert(reached->identity).second;
  }

  void Report(bool force) {
    if (force || pace.Due()) sink.CountersChanged(counters);
  }
};

DiskCleaner::DiskCleaner(std::string installDir, DiskFolders folders)
    : installDir_(std::move(installDir)), folders_(std::move(folders)) {}

std::string DiskCleaner::IndexPath() const { return installDir_ + "\\SystemBackup\\BackupFile\\BackupFileList.idx"; }
std::string DiskCleaner::BackupDataFolder() const { return installDir_ + "\\SystemBackup\\BackupFile\\Data"; }

void DiskCleaner::Scan(std::stop_token stop, DiskSink& sink) {
  Walk walk(stop, sink);
  auto key = [](const std::string& folder) { return folder.empty() ? std::string() : FolderKey(folder); };
  for (const std::string* folder : {&folders_.installDir, &folders_.appData, &folders_.sharedAppData,
                                    &folders_.programFiles, &folders_.programFilesX86})
    if (!folder->empty()) walk.skipped.insert(key(*folder));
  walk.windows = key(folders_.windows);
  walk.userAppData = key(folders_.userAppData);
  walk.userTemp = key(folders_.userTemp);
  walk.temp = key(folders_.temp);
  walk.browserCache = key(folders_.browserCache);
  // TEMP names the Windows 7 place, or the Windows folder's, as often as a folder of its own.
  for (const std::string* folder :
       {&folders_.windowsTemp, &folders_.userTemp, &folders_.temp, &folders_.browserCache}) {
    const bool known = std::any_of(walk.junkFolders.begin(), walk.junkFolders.end(),
                                   [&](const std::string& junk) { return FolderKey(junk) == key(*folder); });
    if (!folder->empty() && !known) walk.junkFolders.push_back(*folder);
  }

  sink.Phase(IDS_DISK_SCANNING, "");
  walk.Report(true);
  // A drive whose folder lies in another fixed drive's is reached through that one (the rules
  // name folders by their first drive); walking it again would pass them by.
  std::vector<std::filesystem::path> walkedRoots;
  const std::vector<platform::Drive> drives = platform::listDrives();
  for (const std::string& root : platform::getLogicalDriveStrings()) {
    if (stop.stop_requested()) break;
    if (platform::getDriveType(root) != platform::DRIVE_FIXED || !platform::directoryExists(root)) continue;
    const auto drive = std::find_if(drives.begin(), drives.end(), [&](const platform::Drive& candidate) {
      return candidate.letter == platform::asciiUpper(root[0]);
    });
    if (drive != drives.end()) {
      const bool inside = std::any_of(walkedRoots.begin(), walkedRoots.end(), [&](const std::filesystem::path& walked) {
        return platform::isWithin(drive->root, walked) || platform::isWithin(walked, drive->root);
      });
      if (inside) continue;
      walkedRoots.push_back(drive->root);
    }
    // An error while walking one drive ends that drive only.
    if (walk.FirstVisit(root)) WalkFolder(walk, root, false, 0);
  }

  DiskSummary summary;
  summary.run = DiskSummary::Run::Scan;
  summary.stopped = stop.stop_requested();
  summary.rows = walk.rows;
  summary.totalBytes = walk.counters.totalBytes;
  // Nothing is deleted yet: the end of the search says so.
  summary.statusTextId = summary.stopped ? IDS_DISK_CANCELLED : IDS_DISK_SCAN_DONE;
  summary.skippedFolders = folders_.outsideMachine;
  walk.Report(true);
  sink.Finished(summary);
}

void DiskCleaner::WalkFolder(Walk& walk, const std::string& folder, bool junk, int depth) {
  if (depth > kMaxDepth) return;
  if (walk.pace.Due()) {
    walk.sink.Phase(0, folder);
    walk.sink.CountersChanged(walk.counters);
  }
  // Names, kinds and sizes are all the walk looks at.
  for (const platform::FolderEntry& entry : platform::listFolderEntries(folder)) {
    if (walk.stop.stop_requested()) return;
    // A host name no Windows path can spell would name another file, or none.
    if (!WindowsNameable(entry.name)) continue;
    // A link leaving its drive, or leading nowhere, is never entered nor removed.
    if (entry.kind == platform::FolderEntry::Kind::ClosedLink) continue;
    const std::string path = platform::joinPath(folder, entry.name);
    if (entry.kind == platform::FolderEntry::Kind::File) {
      Examine(walk, folder, entry.name, entry.size, junk);
      continue;
    }
    // A link inside the drive (a compatibility junction) leads to a folder the walk reaches where
    // it lies; entering it would list files twice, or go round a loop. The link of a user's own
    // folder is that folder, and is entered.
    if (entry.link && platform::entryKind(path) == platform::EntryKind::Link) continue;
    const std::string key = FolderKey(path);
    if (walk.skipped.count(key) || !walk.FirstVisit(path)) continue;
    if (key == walk.windows || (!walk.userAppData.empty() && key == walk.userAppData)) {
      WalkClosedFolder(walk, path);
    } else if ((!walk.userTemp.empty() && key == walk.userTemp) || (!walk.temp.empty() && key == walk.temp) ||
               (!walk.browserCache.empty() && key == walk.browserCache)) {
      WalkFolder(walk, path, true, depth + 1);
    } else {
      WalkFolder(walk, path, junk, depth + 1);
    }
  }
}

// The Windows folder and the profile's AppData are not entered; only the temporary folders
// inside them are walked, every file of them listed.
void DiskCleaner::WalkClosedFolder(Walk& walk, const std::string& folder) {
  for (const std::string& junk : walk.junkFolders) {
    if (walk.stop.stop_requested()) return;
    if (FolderKey(junk) == FolderKey(folder) || !platform::isWithinFolder(junk, folder)) continue;
    // One inside another temporary folder is walked with that one; one inside a folder the rules
    // skip is never walked.
    const bool nested = std::any_of(walk.junkFolders.begin(), walk.junkFolders.end(), [&](const std::string& other) {
      return FolderKey(other) != FolderKey(junk) && platform::isWithinFolder(junk, other) &&
             platform::isWithinFolder(other, folder);
    });
    const bool inSkipped = std::any_of(walk.skipped.begin(), walk.skipped.end(), [&](const std::string& skipped) {
      return platform::isWithinFolder(junk, skipped);
    });
    if (nested || inSkipped || platform::entryKind(junk) != platform::EntryKind::Folder || !walk.FirstVisit(junk))
      continue;
    WalkFolder(walk, junk, true, 1);
  }
}

void DiskCleaner::Examine(Walk& walk, const std::string& folder, const std::string& fileName, uint64_t size,
                          bool junk) {
  ++walk.counters.examined;
  if (walk.pace.Due()) {
    walk.sink.CurrentItem(fileName);
    walk.sink.CountersChanged(walk.counters);
  }
  const std::string extension = platform::asciiLowered(platform::extensionOf(fileName));
  if (extension != ".log" && !junk) return;
  const std::string name = platform::asciiLowered(fileName);
  for (const char* kept : kKeptNames)
    if (name == kept) return;
  // A FIFO, socket or device is no file to clean: reading one for its backup would wait forever.
  // Such an entry lists with size 0, so only empty entries need the closer look.
  if (size == 0 && platform::entryKind(platform::joinPath(folder, fileName)) == platform::EntryKind::Special) return;
  DiskFile row;
  row.name = name;
  row.fileName = fileName;
  row.folder = folder;
  row.size = size;
  row.extension = extension.empty() ? "" : extension.substr(1);
  row.backupMark = junk ? 0 : 1;
  walk.sink.RowAdded(walk.rows++, row);
  ++walk.counters.listed;
  walk.counters.totalBytes += size;
  walk.Report(false);
}

void DiskCleaner::Clean(const std::vector<DiskFile>& rows, bool recycle, std::stop_token stop, DiskSink& sink) {
  DiskSummary summary;
  summary.run = DiskSummary::Run::Clean;
  DiskCounters counters;
  counters.range = rows.size();
  sink.CountersChanged(counters);
  const std::string dataFolder = BackupDataFolder();
  MakeFolders(dataFolder);
  std::optional<BackupIndex> index;
  int runningNumber = 0;
  ReportPace pace;
  for (size_t at = 0; at < rows.size(); ++at) {
    if (stop.stop_requested()) {
      summary.stopped = true;
      break;
    }
    counters.position = at + 1;
    const DiskFile& row = rows[at];
    if (row.ticked) {
      const std::string path = row.Path();
      bool keep = false;
      if (row.backupMark == 1) {
        // The copy and its index line come first; a log file without both stays where it is.
        // What the row names may have become something no copy can be read from since the scan.
        const platform::EntryKind kind = platform::entryKind(path);
        const bool copyable = kind == platform::EntryKind::File || kind == platform::EntryKind::Link;
        std::optional<std::string> copy;
        const std::string stamp = LocalTimeStamp();
        for (int attempt = 0; copyable && attempt < kBackupNameTries && !copy; ++attempt) {
          char number[16];
          std::snprintf(number, sizeof number, "%05d", ++runningNumber);
          const std::string target = dataFolder + "\\" + BackupCopyName(stamp + "." + number + "_", row.name);
          if (platform::copyFile(path, target, true))
            copy = target;
          else if (platform::lastError() != platform::ERROR_FILE_EXISTS)
            break;
        }
        if (copy && !index) index.emplace(IndexPath());
        if (!copy || !index->AppendRecord({path, *copy})) {
          // A copy no line names would only take room: the file stays where it is.
          if (copy && platform::setFileAttributes(*copy, platform::FILE_ATTRIBUTE_NORMAL)) platform::deleteFile(*copy);
          keep = true;
          ++summary.keptWithoutBackup;
        } else {
          ++summary.backedUp;
        }
      }
      if (!keep) {
        // Read-only, hidden and system files go too; a file that stays keeps its attributes.
        const uint32_t attributes = platform::getFileAttributes(path);
        platform::setFileAttributes(path, platform::FILE_ATTRIBUTE_NORMAL);
        const bool removed =
            recycle ? platform::shellDelete(path, platform::ShellDelete::ToRecycleBin) == platform::ERROR_SUCCESS
                    : platform::deleteFile(path);
        if (removed) {
          ++summary.removed;
          ++counters.removed;
        } else {
          ++summary.failed;
          if (attributes != platform::INVALID_FILE_ATTRIBUTES) platform::setFileAttributes(path, attributes);
        }
      }
      if (pace.Due()) sink.CurrentItem(path);
    }
    if (pace.Due() || at + 1 == rows.size()) sink.CountersChanged(counters);
  }
  summary.rows = rows.size();
  summary.statusTextId = summary.stopped ? IDS_DISK_CANCELLED : IDS_DISK_DONE;
  sink.CountersChanged(counters);
  sink.Finished(summary);
}

}  // namespace cleaning
