/*
 * Builds the version list of an update folder and maps its URLs back to files when it is served.
 * MakeVersionList collects the regular files below files and db, drops names the list cannot
 * carry, and hashes each file. With pack it also writes a protected copy of each under packed. It
 * then writes the whole list with CR LF ends. While serving, CompleteListUrls puts the server's
 * base URL before each relative furl, and ServedFile turns a request path into a regular file
 * inside the folder. The escaping UrlPathOf puts into furl is undone by ServedFile's percent
 * decoding.
 */
#include "tools/teskarun-update-server/update_folder.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common/protected_db/protected_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/windows_path.h"
#include "refresher/update/update.h"

namespace updateserver {
namespace fs = std::filesystem;
namespace {

// Zero-based index of furl, the seventh field of a list line.
constexpr size_t kUrlField = 6;

bool IsAbsoluteHttpUrl(std::string_view url) {
  return platform::startsWithIgnoringCase(url, "http://") || platform::startsWithIgnoringCase(url, "https://");
}

std::string CompleteLine(std::string_view line, std::string_view baseUrl) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end; (end = line.find(';', start)) != std::string_view::npos; start = end + 1)
    fields.emplace_back(line.substr(start, end - start));
  // The text after the last ";" is the final field, so "a;b;" yields three fields, the last one
  // empty.
  fields.emplace_back(line.substr(start));
  if (fields.size() != update::kVersionListFieldCount) return std::string(line);
  std::string& url = fields[kUrlField];
  const size_t first = url.find_first_not_of(" \t");
  // Leading blanks are ignored when testing the scheme, and a blank furl is left alone. Every
  // unchanged line is returned exactly as given.
  if (first == std::string::npos || IsAbsoluteHttpUrl(url.substr(first))) return std::string(line);
  std::string relative = url.substr(first);
  while (!relative.empty() && (relative.front() == '/' || relative.front() == '\\')) relative.erase(0, 1);
  url = std::string(baseUrl) + relative;
  std::string completed;
  // All fields are rejoined in order with ";", so only furl differs from the input.
  for (size_t i = 0; i < fields.size(); ++i) completed += (i ? ";" : "") + fields[i];
  return completed;
}

// Accepts upper- and lower-case digits; -1 marks anything else, which PercentDecoded treats as a
// malformed escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits ("%2" at the end, "%zz") makes the whole path unusable
// instead of passing through. "+" is kept as it is.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // The escape needs the two characters at i + 1 and i + 2. For "a%2" (size 3) at i = 1, i + 2 =
    // 3 is past the end.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a "/". Decoding comes before ServedFile splits the path, so an
    // escaped slash also separates components.
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

// Formats the moment in the host's local time zone. The formats used here give at most ten
// characters, well inside the 32-byte buffer.
std::string LocalDay(std::time_t moment, const char* format) {
  std::tm local{};
  localtime_r(&moment, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// file_clock is converted to system_clock so the time_t can go to LocalDay.
std::time_t ModificationTime(const fs::path& file) {
  const auto written = fs::last_write_time(file);
  return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
}

// A name the list can carry (no field separator, no line end) and Windows can hold (none of
// <>:"|?* and no control characters), since the updater installs it under that name.
bool IsListableName(const std::string& name) {
  // Bytes are compared unsigned, so UTF-8 bytes of 0x80 and up pass and only 0x00 to 0x1F count as
  // control characters. "\" is not refused because it is the separator fname uses.
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view(";<>:\"|?*").find(c) != std::string_view::npos)
      return false;
  return true;
}

// One file found by Collect, with its type (FILE or DB line).
struct FoundFile {
  fs::path relative;  // below FOLDER ("files/a.exe")
  std::string fname;  // below InstallDir or InstallDir\db, with "\" ("sub\a.exe")
  update::EntryType type;
};

// Appends every regular file at any depth below folder/kind. A missing kind folder adds nothing,
// and skipped may be null.
void Collect(const fs::path& folder, const std::string& kind, update::EntryType type, std::vector<FoundFile>& found,
             std::vector<std::string>* skipped) {
  const fs::path root = folder / kind;
  if (!fs::is_directory(root)) return;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;  // folders, links out, FIFOs, sockets...
    // Taken relative to root, so the list name carries no "files" or "db" prefix, while
    // FoundFile::relative keeps it for reading the file.
    const fs::path below = fs::relative(it->path(), root);
    std::string fname;
    // Components are joined with "\" as the updater expects, so host "sub/a.exe" becomes
    // "sub\a.exe".
    for (const fs::path& part : below) fname += (fname.empty() ? "" : "\\") + part.string();
    if (!IsListableName(fname) || !update::IsSafeEntryName(fname)) {
      // A skipped file is reported by its path below FOLDER, with host separators.
      if (skipped) skipped->push_back((fs::path(kind) / below).string());
      continue;
    }
    found.push_back({fs::path(kind) / below, fname, type});
  }
}

}  // namespace

// Each line goes through CompleteLine, and each run of "\r" and "\n" after it is copied unchanged.
// CR LF, bare LF and blank lines therefore survive. For "a\r\n\r\nb", the run "\r\n\r\n" is copied
// whole, and its blank line never reaches CompleteLine. An empty list gives an empty string.
std::string CompleteListUrls(std::string_view list, std::string_view baseUrl) {
  std::string served;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = list.size();
    served += CompleteLine(list.substr(start, end - start), baseUrl);
    // The line ends are kept as they were.
    const size_t next = list.find_first_not_of("\r\n", end);
    const size_t stop = next == std::string_view::npos ? list.size() : next;
    served.append(list.substr(end, stop - end));
    start = stop;
  }
  return served;
}

std::optional<fs::path> ServedFile(const fs::path& folder, std::string_view requestPath) {
  // The query or fragment is cut off before decoding, so a "?" in a file name can still be
  // requested as "%3F".
  const size_t query = requestPath.find_first_of("?#");
  const std::optional<std::string> decoded = PercentDecoded(requestPath.substr(0, query));
  // A decoded NUL byte would end the name early in system calls, so such a path is refused.
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  fs::path relative;
  size_t start = 0;
  const std::string& path = *decoded;
  while (start < path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    start = end + 1;
    // Only empty components before the first real one are skipped, so "//files/a" works but
    // "files//a" is refused.
    if (component.empty() && relative.empty()) continue;  // the leading "/"
    // "." and ".." are refused before any path is built, which stops climbing out lexically. Links
    // are caught below by canonical.
    if (component.empty() || component == "." || component == "..") return std::nullopt;
    relative /= component;
  }
  // An empty path, or "/" alone, names the folder itself, which is never served.
  if (relative.empty()) return std::nullopt;
  std::error_code error;
  // Both paths are resolved through links, so a link inside the folder that points outside gives a
  // file isWithin refuses. canonical also fails on a missing file.
  const fs::path root = fs::canonical(folder, error);
  if (error) return std::nullopt;
  const fs::path file = fs::canonical(root / relative, error);
  if (error || !platform::isWithin(file, root) || file == root) return std::nullopt;
  // A folder, FIFO or device at the path is refused.
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  return file;
}

// Each component is escaped byte by byte and joined with "/" whatever the host separator. For
// example, "files/a b.exe" gives "files/a%20b.exe".
std::string UrlPathOf(const fs::path& relative) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url;
  for (const fs::path& part : relative) {
    if (!url.empty()) url += '/';
    for (const char c : part.string()) {
      const auto byte = static_cast<unsigned char>(c);
      // The < 0x80 limit keeps only ASCII letters and digits whatever the locale, so a UTF-8 byte
      // such as 0xC3 becomes "%C3".
      if (std::isalnum(byte) && byte < 0x80) {
        url += c;
      } else if (c == '-' || c == '.' || c == '_' || c == '~') {
        url += c;
      } else {
        url += '%';
        // The high nibble is written first, then the low one: byte 0x20 gives "%20".
        url += kHex[byte >> 4];
        url += kHex[byte & 0xF];
      }
    }
  }
  return url;
}

std::vector<ListLine> MakeVersionList(const fs::path& folder, const ListOptions& options,
                                      std::vector<std::string>* skipped) {
  std::vector<FoundFile> found;
  Collect(folder, "files", update::EntryType::File, found, skipped);
  Collect(folder, "db", update::EntryType::Database, found, skipped);
  // Sorting compares host paths component by component, so every "db/..." line comes before the
  // "files/..." lines.
  std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) { return a.relative < b.relative; });

  // Read once, so every line gets the same update date even if the run passes midnight.
  const std::string today = LocalDay(std::time(nullptr), "%Y%m%d");
  std::vector<ListLine> lines;
  std::string text;
  for (const FoundFile& file : found) {
    const fs::path source = folder / file.relative;
    const std::time_t modified = ModificationTime(source);
    // Defaults come from each file's own modification time, so files written on different days get
    // different fdate and fver. A given option sets all lines alike.
    const std::string fdate = options.date.empty() ? LocalDay(modified, "%Y-%m-%d") : options.date;
    const std::string fver = options.version.empty() ? LocalDay(modified, "%Y.%m.%d") : options.version;
    const std::string engine = options.engine.empty() ? fver + "/" + fdate : options.engine;
    const std::string comment = options.comment.empty() ? source.filename().string() : options.comment;
    // An empty MD5 means the file could not be read. The throw comes before the list is written,
    // so the old list file stays as it was.
    const std::string md5 = update::FileMd5(source.string());
    if (md5.empty()) throw std::runtime_error("cannot read " + source.string());

    // furl names what is actually served: the file itself, or with pack its protected copy under
    // packed at the same path.
    fs::path served = file.relative;
    uintmax_t packedSize = 0;
    if (options.pack) {
      served = fs::path("packed") / file.relative;
      fs::create_directories((folder / served).parent_path());
      if (!common::Protect(source.string(), (folder / served).string()))
        throw std::runtime_error("cannot write the protected copy " + (folder / served).string());
      // Field 11 holds the protected copy's size, or 0 when not packing.
      packedSize = fs::file_size(folder / served);
    }
    // The 12 fields are fname, size, fdate, fver, type, md5, furl, an empty eighth field, comment,
    // engine, packed size and update date. furl stays relative until CompleteListUrls completes it
    // at serve time.
    const std::string line = file.fname + ";" + std::to_string(fs::file_size(source)) + ";" + fdate + ";" + fver + ";" +
                             std::string(update::TypeText(file.type)) + ";" + md5 + ";" + UrlPathOf(served) + ";;" +
                             comment + ";" + engine + ";" + std::to_string(packedSize) + ";" +
                             (options.updateDate.empty() ? today : options.updateDate);
    lines.push_back({file.fname, line});
    text += line + "\r\n";
  }
  // The list is written in one piece, and only after every file has been handled.
  if (!platform::writeWholeFile((folder / kListFileName).string(), text))
    throw std::runtime_error("cannot write " + (folder / kListFileName).string());
  return lines;
}

}  // namespace updateserver
