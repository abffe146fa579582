// The history cleaner: the user's usage traces, category by category, with nothing backed up.
#include <algorithm>

#include "common/jobs/pause.h"
#include "common/registry/registry_value.h"
#include "common/registry/registry_wrapper.h"
#include "common/registry/well_known_keys.h"
#include "platform/files.h"
#include "platform/machine_bounds.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "platform/windows_path.h"
#include "tunedesk/cleaning/clean_support.h"
#include "tunedesk/cleaning/cleaning.h"

namespace cleaning {

namespace {

using common::keys::kShellFolders;
constexpr const char* kBrowserMainKey = common::keys::kInternetExplorerMain;
constexpr const char* kTypedUrlsKey = common::keys::kTypedUrls;
constexpr const char* kRunHistoryKey = common::keys::kRunMru;
constexpr const char* kRecentDocumentsKey = common::keys::kRecentDocs;
constexpr const char* kMediaPreferencesKey = common::keys::kMediaPlayerPreferences;
constexpr const char* kMediaRecentFilesKey = common::keys::kMediaPlayerRecentFiles;
constexpr const char* kMediaRecentUrlsKey = common::keys::kMediaPlayerRecentUrls;
constexpr const char* kDisableMruValue = "DisableMRU";
// DisableMRU read with this default was not there: it is not created.
constexpr uint32_t kMissingNumber = 0xFFFFFFFF;
// The exit code the browser's processes are ended with.
constexpr uint32_t kEndedExitCode = 0xFFFFFFFF;
constexpr std::array<const char*, 1> kFormSuggestValues = {"Use FormSuggest"};
constexpr std::array<const char*, 2> kPasswordSuggestValues = {"FormSuggest PW Ask", "FormSuggest Passwords"};

// The cookie folder as the user's shell folders name it; nullopt when it is unknown, or names a
// drive root, where "every file in it" would be the drive's own files.
std::optional<std::string> CookieFolder() {
  CRegTextValue value(std::string(kShellFolders) + "\\Cookies", "", false, platform::HKEY_CURRENT_USER);
  const std::string folder(platform::trimmed(value.Read()));
  const std::string key = FolderKey(folder);
  const bool driveRoot = key.empty() || key == "\\" || (key.size() <= 3 && key[1] == ':');
  if (driveRoot) return std::nullopt;
  return folder;
}

// A folder a registry value names may be emptied only when it lies on the machine: one through Z:
// or a drive mapped outside the prefix holds the host's files.
bool OnMachine(const std::string& folder) { return platform::MachineBounds::current().ownsFolder(folder); }

// The folder of a category whose traces are files there (Cookies, Recent, History); nullopt when
// the category keeps none, or the machine does not know the folder.
std::optional<std::string> TraceFolder(int category) {
  switch (category) {
    case kCookies: return CookieFolder();
    case kRecentDocuments: return platform::getSpecialFolderPath(platform::CSIDL_RECENT);
    case kUrlHistory: return platform::getSpecialFolderPath(platform::CSIDL_HISTORY);
    default: return std::nullopt;
  }
}

// The files directly in the cookie folder (its subfolders and links are left alone).
std::vector<platform::FindData> CookieFiles(const std::string& folder) {
  std::vector<platform::FindData> files;
  for (platform::FindData& entry : platform::findFiles(platform::joinPath(folder, "*.*")))
    if (!(entry.attributes & (platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_REPARSE_POINT)) &&
        WindowsNameable(entry.name) &&
        platform::entryKind(platform::joinPath(folder, entry.name)) == platform::EntryKind::File)
      files.push_back(std::move(entry));
  return files;
}

struct NamedValue {
  std::string name;
  std::string text;
};

// The values of a key of the current user, in the registry's order.
std::vector<NamedValue> ValuesOf(const std::string& keyPath) {
  std::vector<NamedValue> values;
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, keyPath, platform::KEY_READ, &key) != platform::ERROR_SUCCESS)
    return values;
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  for (uint32_t index = 0; platform::RegEnumValue(key, index, &name, &type, &data) == platform::ERROR_SUCCESS;
       ++index) {
    std::string text;
    if (type == platform::REG_SZ || type == platform::REG_EXPAND_SZ || type == platform::REG_MULTI_SZ)
      text.assign(data.begin(), std::find(data.begin(), data.end(), uint8_t{0}));
    else if (type == platform::REG_DWORD && data.size() == 4)
      text = std::to_string(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                            uint32_t(data[3]) << 24);
    values.push_back({name, text});
  }
  platform::RegCloseKey(key);
  return values;
}

bool KeyExists(const std::string& keyPath) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, keyPath, platform::KEY_READ, &key) != platform::ERROR_SUCCESS)
    return false;
  platform::RegCloseKey(key);
  return true;
}

// Deletes every value of a key, from the last one down; stops between values when asked.
// The number deleted and the number that stayed. The values go in one save of the hive: when it
// fails, none went.
std::pair<size_t, size_t> DeleteAllValues(const std::string& keyPath, std::stop_token stop) {
  platform::RegistryBatch batch;
  CRegistryWrapper key;
  if (!key.OpenKey(platform::HKEY_CURRENT_USER, keyPath)) return {0, 0};
  platform::RegKeyInfo info{};
  if (platform::RegQueryInfoKey(key.Handle(), &info) != platform::ERROR_SUCCESS) return {0, 0};
  size_t deleted = 0, stayed = 0;
  for (uint32_t index = info.values; index-- > 0;) {
    if (stop.stop_requested()) break;
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (platform::RegEnumValue(key.Handle(), index, &name, &type, &data) != platform::ERROR_SUCCESS) continue;
    if (platform::RegDeleteValue(key.Handle(), name) == platform::ERROR_SUCCESS)
      ++deleted;
    else
      ++stayed;
  }
  if (batch.Commit() != platform::ERROR_SUCCESS) return {0, deleted + stayed};
  return {deleted, stayed};
}

std::string ValuePath(const std::string& keyPath, const std::string& name) {
  return "HKEY_CURRENT_USER\\" + keyPath + "\\" + name;
}

}  // namespace

HistorySelection DefaultHistorySelection() {
  HistorySelection selection{};
  for (const int category : {kUrlHistory, kTypedUrls, kRecentDocuments, kMediaPlayer, kRunHistory, kOtherTraces})
    selection[category] = true;
  return selection;
}

std::string SelectionString(const HistorySelection& selection) {
  std::string text;
  for (int category = 0; category < kHistoryCategories; ++category)
    text += selection[category] && category != kTemporaryInternetFiles ? '1' : '0';
  return text;
}

std::vector<std::string> HistoryCleaner::SkippedFolders(const HistorySelection& selection) const {
  std::vector<std::string> skipped;
  for (int category = 0; category < kHistoryCategories; ++category) {
    if (!selection[category]) continue;
    const std::optional<std::string> folder = TraceFolder(category);
    if (folder && !OnMachine(*folder)) skipped.push_back(*folder);
  }
  return skipped;
}

std::vector<HistoryItem> HistoryCleaner::Preview(const HistorySelection& selection, std::stop_token stop) {
  const std::string chosen = SelectionString(selection);
  std::vector<HistoryItem> items;
  auto add = [&](int category, std::string what, std::string detail, uint64_t size = 0) {
    items.push_back({category, std::move(what), std::move(detail), size});
  };
  // The values set to "no" that are not "no" yet.
  auto suggestions = [&](int category, auto names) {
    for (const char* name : names) {
      const auto text = platform::RegReadString(platform::HKEY_CURRENT_USER, kBrowserMainKey, name);
      if (text != "no") add(category, ValuePath(kBrowserMainKey, name), text.value_or(""));
    }
  };
  for (int category = 0; category < kHistoryCategories && !stop.stop_requested(); ++category) {
    if (chosen[category] != '1') continue;
    const std::optional<std::string> folder = TraceFolder(category);
    const bool folderOutside = folder && !OnMachine(*folder);
    switch (category) {
      case kCookies:
        if (folderOutside) break;
        if (const auto folder = CookieFolder())
          for (const platform::FindData& file : CookieFiles(*folder))
            add(category, platform::joinPath(*folder, file.name), "", file.size);
        break;
      case kFormSuggestions: suggestions(category, kFormSuggestValues); break;
      case kUrlHistory: {
        if (folderOutside) break;
        std::vector<platform::UrlHistoryEntry> entries;
        platform::enumUrlHistory(&entries);
        for (const platform::UrlHistoryEntry& entry : entries) add(category, entry.url, entry.title);
        break;
      }
      case kPasswordSuggestions: suggestions(category, kPasswordSuggestValues); break;
      case kTypedUrls:
      case kRunHistory: {
        const char* key = category == kTypedUrls ? kTypedUrlsKey : kRunHistoryKey;
        for (const NamedValue& value : ValuesOf(key)) add(category, ValuePath(key, value.name), value.text);
        break;
      }
      case kRecentDocuments: {
        if (folder && !folderOutside)
          for (const platform::FindData& file : platform::findFiles(platform::joinPath(*folder, "*.lnk")))
            if (!(file.attributes & platform::FILE_ATTRIBUTE_DIRECTORY))
              add(category, platform::joinPath(*folder, file.name), "", file.size);
        if (KeyExists(kRecentDocumentsKey)) add(category, "HKEY_CURRENT_USER\\" + std::string(kRecentDocumentsKey), "");
        break;
      }
      case kMediaPlayer: {
        const auto disable =
            platform::RegReadDword(platform::HKEY_CURRENT_USER, kMediaPreferencesKey, kDisableMruValue);
        if (disable && *disable != kMissingNumber && *disable != 1)
          add(category, ValuePath(kMediaPreferencesKey, kDisableMruValue), std::to_string(*disable) + " -> 1");
        for (const char* key : {kMediaRecentFilesKey, kMediaRecentUrlsKey}) {
          for (const NamedValue& value : ValuesOf(key)) add(category, ValuePath(key, value.name), value.text);
          if (KeyExists(key)) add(category, "HKEY_CURRENT_USER\\" + std::string(key), "");
        }
        break;
      }
      default: break;  // categories 1 and 9 change nothing
    }
  }
  return items;
}

void HistoryCleaner::Run(const HistorySelection& selection, std::stop_token stop, HistorySink& sink) {
  const std::string chosen = SelectionString(selection);
  HistorySummary summary;
  HistoryCounters counters;
  sink.CountersChanged(counters);

  // The browser holds its history files open and would write its lists back: it goes first.
  for (const platform::ProcessEntry& process : platform::listProcesses()) {
    const std::string image = platform::asciiUppered(platform::trimmed(platform::leafName(process.imagePath)));
    if (image != kBrowserImage) continue;
    if (auto handle = platform::openProcess(process.pid); handle && handle->terminate(kEndedExitCode))
      ++summary.processesEnded;
    common::PauseUnlessStopped(pauses_.process, stop);
  }

  auto removed = [&](bool done) { ++(done ? summary.itemsRemoved : summary.itemsFailed); };
  // The traces of a category that changes as a whole, counted as the preview counts them.
  auto countOf = [&](int category) {
    HistorySelection one{};
    one[category] = true;
    return Preview(one, stop).size();
  };
  auto settled = [&](size_t items, bool done) { (done ? summary.itemsRemoved : summary.itemsFailed) += items; };
  auto writeNo = [&](int category, auto names) {
    const size_t items = countOf(category);
    platform::RegistryBatch batch;  // the values in one save of the hive
    bool done = true;
    for (const char* name : names) {
      CRegTextValue value(std::string(kBrowserMainKey) + "\\" + name, "", true, platform::HKEY_CURRENT_USER);
      value = std::string("no");
      done = done && platform::RegReadString(platform::HKEY_CURRENT_USER, kBrowserMainKey, name) == "no";
    }
    done = batch.Commit() == platform::ERROR_SUCCESS && done;
    settled(items, done);
  };
  for (int category = 0; category < kHistoryCategories; ++category) {
    if (stop.stop_requested()) {
      summary.stopped = true;
      break;
    }
    if (chosen[category] == '1') {
      ++summary.treated;
      ++counters.treated;
      sink.Phase(IDS_HISTORY_FIRST_STATUS + category, "");
      const std::optional<std::string> folder = TraceFolder(category);
      const bool folderOutside = folder && !OnMachine(*folder);
      if (folderOutside) summary.skippedFolders.push_back(*folder);
      switch (category) {
        case kCookies:
          if (folder && !folderOutside) {
            for (const platform::FindData& file : CookieFiles(*folder)) {
              if (stop.stop_requested()) break;
              const std::string path = platform::joinPath(*folder, file.name);
              sink.CurrentItem(path);
              removed(platform::deleteFile(path));
            }
          }
          sink.CurrentItem("");
          break;
        case kTemporaryInternetFiles:
        case kOtherTraces: common::PauseUnlessStopped(pauses_.category, stop); break;
        case kFormSuggestions: writeNo(category, kFormSuggestValues); break;
        case kUrlHistory: {
          if (folderOutside) break;
          std::vector<platform::UrlHistoryEntry> entries;
          platform::enumUrlHistory(&entries);
          for (const platform::UrlHistoryEntry& entry : entries) {
            if (stop.stop_requested()) break;
            removed(platform::deleteUrlFromHistory(entry.url) == platform::ERROR_SUCCESS);
          }
          platform::clearUrlHistory();
          break;
        }
        case kPasswordSuggestions: writeNo(category, kPasswordSuggestValues); break;
        case kTypedUrls:
        case kRunHistory: {
          const auto [deleted, stayed] = DeleteAllValues(category == kTypedUrls ? kTypedUrlsKey : kRunHistoryKey, stop);
          summary.itemsRemoved += deleted;
          summary.itemsFailed += stayed;
          break;
        }
        case kRecentDocuments: {
          const size_t items = countOf(category);
          settled(items, platform::clearRecentDocuments() == platform::ERROR_SUCCESS);
          break;
        }
        case kMediaPlayer: {
          const size_t items = countOf(category);
          platform::RegistryBatch batch;  // the switch and both lists in one save of the hive
          CRegNumberValue disable(std::string(kMediaPreferencesKey) + "\\" + kDisableMruValue, kMissingNumber, false,
                                  platform::HKEY_CURRENT_USER);
          // A DisableMRU that is not there is not created.
          if (disable.Read() != kMissingNumber) disable = 1u;
          for (const char* key : {kMediaRecentFilesKey, kMediaRecentUrlsKey})
            if (KeyExists(key)) DeleteKeyTree(platform::HKEY_CURRENT_USER, key);
          const bool emptied = countOf(category) == 0;
          settled(items, batch.Commit() == platform::ERROR_SUCCESS && emptied);
          break;
        }
        default: break;
      }
    }
    // The pause after the typed addresses comes whether they were treated or not.
    if (category == kTypedUrls) common::PauseUnlessStopped(pauses_.category, stop);
    counters.position = category + 1;
    sink.CountersChanged(counters);
  }
  summary.statusTextId = IDS_HISTORY_DONE;
  sink.Phase(IDS_HISTORY_DONE, "");
  sink.Finished(summary);
}

}  // namespace cleaning
