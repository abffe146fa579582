#pragma once
// The shell's operations on the machine: deleting through the shell (to the recycle bin or for good),
// the recycle bin, the recent-documents list, the browser's URL history and the "open" verb.
//
// Recycle bin: each drive inside the prefix keeps one, as Windows Vista and later keep it:
//   <drive>\$Recycle.Bin\<user SID>\$R<6 characters><extension>   the deleted file or folder itself
//   <drive>\$Recycle.Bin\<user SID>\$I<same 6 characters><extension>  what it was:
//     int64 version (2), int64 size in bytes (a folder: all its files), int64 FILETIME of the deletion,
//     uint32 length of the original path in UTF-16 units with its NUL, the path in UTF-16LE with NUL
//     (all little-endian). The SID is the prefix user's, S-1-5-21-0-0-0-1000.
// Drives outside the prefix (z:, the host root) have no recycle bin: a deletion "to the recycle bin"
// there deletes for good, as Windows does on a drive without one.
//
// URL history: the text file UrlHistory.txt in the user's History folder (CSIDL_HISTORY), UTF-8, CR LF
// line ends. First line "TESKARUN URL HISTORY 1"; then one line per URL, in the order first visited:
// the last visit as a FILETIME in 16 upper-case hexadecimal digits, a TAB, the URL, a TAB, the title.
// In URL and title "\" is written "\\", TAB "\t", CR "\r", LF "\n". A missing file is an empty
// history; changes are written beside it and renamed over it under a lock file, so none is lost.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/processes.h"

namespace platform {

enum class ShellDelete { ToRecycleBin, Permanently };

// SHFileOperation(FO_DELETE) with FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI, and FOF_ALLOWUNDO
// for ToRecycleBin: each path (file or folder, with everything in it) in order; read-only files go
// too. ERROR_SUCCESS, or the error of the first path that could not go (the paths after it stay):
// ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND, ERROR_SHARING_VIOLATION (a file held for exclusive
// use), ERROR_ACCESS_DENIED (a drive root, a link leaving its drive, which is never deleted
// through, or the link of one of the user's own folders, which never goes: see platform/paths.h). A folder deleted for
// good that fails part-way keeps what could not go.
long shellDeletePaths(const std::vector<std::string>& paths, ShellDelete mode);
long shellDelete(std::string_view path, ShellDelete mode);

struct RecycledItem {
  std::string originalPath;  // Windows path it was deleted from
  std::string recycledPath;  // Windows path of its $R entry
  uint64_t size = 0;
  std::chrono::system_clock::time_point deleted;
};

// The items in the recycle bins of every drive inside the prefix, by drive, then by name.
std::vector<RecycledItem> listRecycleBin();

struct RecycleBinInfo {  // SHQUERYRBINFO
  uint64_t size = 0;
  uint64_t items = 0;
};
// SHQueryRecycleBin(NULL): all drives inside the prefix.
RecycleBinInfo queryRecycleBin();
// SHEmptyRecycleBin(NULL, NULL, no confirmation, progress or sound): every entry of every drive's
// bin goes (also entries without their $I record). ERROR_SUCCESS or the first error met.
long emptyRecycleBin();

// SHAddToRecentDocs(0, NULL): the shortcuts (*.lnk) in the user's Recent folder are deleted (only
// when the folder lies on the machine: MachineBounds::ownsFolder) and
// HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\RecentDocs is removed with its subkeys.
// ERROR_SUCCESS or the first error met (the rest is still cleared).
long clearRecentDocuments();

// The browser's URL history (IUrlHistoryStg): see the file format above.
struct UrlHistoryEntry {
  std::string url;
  std::string title;
  std::chrono::system_clock::time_point lastVisited;
};
// AddUrl: a new URL is added at the end; a known one (compared exactly) gets the new title and time.
long addUrlToHistory(std::string_view url, std::string_view title);
// EnumUrls: the entries in the order first visited.
long enumUrlHistory(std::vector<UrlHistoryEntry>* entries);
// DeleteUrl: ERROR_FILE_NOT_FOUND when the URL is not in the history.
long deleteUrlFromHistory(std::string_view url);
// ClearHistory: removes every entry.
long clearUrlHistory();

// ShellExecute(NULL, "open", file, parameters, directory): a program (.exe, .com) is started with
// the parameters; another file through its class's open command, HKCR\.<ext> (default value: the
// class) -> HKCR\<class>\shell\open\command, a folder through HKCR\Directory or HKCR\Folder. In the
// command %1 and %L become the file's path, %* the parameters, %2 to %9 nothing, %% a "%"; a command
// without %1 or %L gets the path appended in quotes. Environment references in the command are
// expanded. Errors: kStartFileNotFound (no such file), ERROR_NO_ASSOCIATION, or those of startProcess.
StartResult shellOpen(std::string_view file, std::string_view parameters = {},
                      const std::optional<std::string>& directory = std::nullopt);

}  // namespace platform
