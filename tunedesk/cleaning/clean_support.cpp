/*
 * Implements the cleaners' shared helpers: the outside-machine text, folder keys, name and UTF-8
 * checks, the backup index, recursive folder creation and the report pace. BackupIndex opens its
 * file for appending once, in its constructor. After that, each Append writes one whole CR LF
 * line, and AppendRecord checks every field before handing the joined line to Append.
 */
#include "tunedesk/cleaning/clean_support.h"

#include <algorithm>

#include "platform/windows_path.h"
#include "tunedesk/cleaning/cleaning.h"

namespace cleaning {

std::string OutsideMachineText(const std::vector<std::string>& folders) {
  if (folders.empty()) return {};
  std::string text = "These folders lie outside this computer, so nothing in them was touched:";
  for (const std::string& folder : folders) text += "\n" + folder;
  return text;
}

std::string FolderKey(std::string_view path) {
  // "C:/Temp/" becomes "c:\temp" once the trailing separator goes.
  std::string key = platform::asciiLowered(path);
  for (char& c : key)
    if (c == '/') c = '\\';
  return platform::withoutTrailingSeparator(key);
}

bool WindowsNameable(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Bytes 0x80 and above pass, so UTF-8 names stay nameable.
    return static_cast<unsigned char>(c) < 0x20 || std::string_view("\\/<>:\"|?*").find(c) != std::string_view::npos;
  });
}

std::string Utf8Prefix(std::string_view text, size_t characters) {
  size_t at = 0;
  // Each turn takes a lead byte and its continuation bytes: "añb" cut to 2 characters stops at
  // byte 3, giving "añ".
  for (size_t counted = 0; at < text.size() && counted < characters; ++counted) {
    ++at;
    // Continuation bytes (10xxxxxx) belong to the character just begun.
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

BackupIndex::BackupIndex(const std::string& path) {
  // Checked before opening because OpenAlways creates the file, so only a file this call made gets
  // hidden.
  const bool existed = platform::fileExists(path);
  file_ = platform::File::open(path, platform::File::Write, platform::File::Disposition::OpenAlways,
                               platform::FileOpenOptions{.append = true});
  // A record for the user alone: it stays out of sight, as the other backup files do.
  if (file_ && !existed) platform::setFileAttributes(path, platform::FILE_ATTRIBUTE_HIDDEN);
}

bool BackupIndex::Append(const std::string& text) {
  if (!file_) return false;
  const std::string line = text + "\r\n";
  return file_->write(line.data(), line.size());
}

bool BackupIndex::AppendRecord(std::initializer_list<std::string_view> fields) {
  std::string line;
  size_t field = 0;
  for (const std::string_view text : fields) {
    const bool last = ++field == fields.size();
    if (text.find_first_of(last ? std::string_view("\r\n") : std::string_view("\r\n|")) != std::string_view::npos)
      return false;
    line.append(text);
    if (!last) line += '|';
  }
  return Append(line);
}

bool MakeFolders(const std::string& folder) {
  if (platform::directoryExists(folder)) return true;
  const std::string parent = platform::parentFolder(folder);
  // The key comparison stops at a root whose parent is itself.
  if (!parent.empty() && FolderKey(parent) != FolderKey(folder) && !MakeFolders(parent)) return false;
  // A failed create still counts when the folder is there afterwards.
  return platform::createDirectory(folder) || platform::directoryExists(folder);
}

bool ReportPace::Due() {
  const auto now = std::chrono::steady_clock::now();
  // next_ starts at the clock's epoch, so the first call is due; each due call moves the next one
  // a whole interval away.
  if (now < next_) return false;
  next_ = now + interval_;
  return true;
}

}  // namespace cleaning
