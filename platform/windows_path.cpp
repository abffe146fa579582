/*
 * Implements ASCII-only case folding, path splitting and joining, file-name checks, and the
 * host-name mapping. Case comparisons fold each byte through asciiLower, so bytes 0x80 and above
 * must match exactly. The path helpers treat both separators alike and use driveRootLength, so
 * "C:\" and "/" keep their separator when trimmed. windowsNameOf and hostNameOf are inverses built
 * on the same three-byte private-use helpers.
 */
#include "platform/windows_path.h"

#include <algorithm>

namespace platform {

// ASCII upper and lower letters differ only in bit 0x20: 'A' (0x41) | 0x20 is 'a' (0x61). Every
// other byte passes unchanged.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c & ~0x20) : c; }
bool isAsciiLetter(char c) { return asciiLower(c) >= 'a' && asciiLower(c) <= 'z'; }

std::string asciiLowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = asciiLower(c);
  return result;
}

std::string asciiUppered(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = asciiUpper(c);
  return result;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

int compareIgnoringCase(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // The unsigned cast orders bytes 0x80 and above after ASCII rather than before it.
    const auto x = static_cast<unsigned char>(asciiLower(a[i]));
    const auto y = static_cast<unsigned char>(asciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When the common prefix is equal, the shorter text sorts first: "ab" against "abc" gives -1.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// Tries each start position in turn. An empty needle matches at 0, even in empty text.
size_t findIgnoringCase(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (equalsIgnoringCase(text.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

// Either separator splits. A path with no separator is returned whole.
std::string_view leafName(std::string_view path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view folderOf(std::string_view path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

namespace {
// "C:" or "C:\" at the start: the length of the drive part including its backslash, else 0.
size_t driveRootLength(std::string_view path) {
  // "C:" gives 2, "C:\" or "C:/" gives 3, a host path such as "/x" gives 1, and anything else
  // gives 0. The result is how many leading characters trimming must keep.
  if (path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0])) {
    return path.size() >= 3 && isPathSeparator(path[2]) ? 3 : 2;
  }
  return path.size() >= 1 && path[0] == '/' ? 1 : 0;
}
}  // namespace

std::string parentFolder(std::string_view path) {
  // Trailing separators go first, so "C:\a\" has the same parent as "C:\a".
  const std::string trimmed = withoutTrailingSeparator(path);
  const size_t cut = trimmed.find_last_of("\\/");
  if (cut == std::string::npos) return {};
  const size_t root = driveRootLength(trimmed);
  // For "C:\a", cut is 2 and root is 3, so the drive "C:\" is returned. For "C:\" itself, or for
  // "/", the drive equals the trimmed path, so the result is empty.
  if (cut + 1 <= root) {
    std::string drive = trimmed.substr(0, root);
    if (drive.size() == 2) drive += '\\';
    return drive == trimmed ? std::string() : drive;
  }
  return trimmed.substr(0, cut);
}

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string result(folder);
  if (result.empty()) return std::string(name);
  // The separator follows the folder's style: a folder starting with '/' gets '/', any other gets
  // '\'. None is added when the folder already ends in one.
  if (!isPathSeparator(result.back())) result += result.front() == '/' ? '/' : '\\';
  while (!name.empty() && isPathSeparator(name.front())) name.remove_prefix(1);
  result += name;
  return result;
}

std::string_view extensionOf(std::string_view path) {
  const std::string_view leaf = leafName(path);
  const size_t dot = leaf.rfind('.');
  // A dot at index 0 is a leading dot, so ".profile" has no extension. "b.tar.gz" gives ".gz".
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : leaf.substr(dot);
}

std::string withoutTrailingSeparator(std::string_view path) {
  const size_t root = driveRootLength(path);
  while (path.size() > root && isPathSeparator(path.back())) path.remove_suffix(1);
  return std::string(path);
}

bool isWithinFolder(std::string_view path, std::string_view folder) {
  const std::string base = withoutTrailingSeparator(folder);
  if (base.empty() || !startsWithIgnoringCase(path, base)) return false;
  if (path.size() == base.size()) return true;
  // The prefix must end at a component boundary: "C:\a\b" is within "C:\a", but "C:\ab" is not. A
  // root base such as "C:\" already ends in a separator.
  return isPathSeparator(base.back()) || isPathSeparator(path[base.size()]);
}

std::string fileNameProblem(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return "it is no name";
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return "it holds a control character";
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
      return std::string("it holds the character ") + c + ", which Windows allows in no name";
  }
  if (name.back() == '.' || name.back() == ' ') return "it ends in a dot or a blank";
  // The device is named by the part before the first dot, blanks at its end ignored.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  bool device = false;
  // Matched without case on the trimmed stem, so "nul.txt" and "Nul .log" both yield a device.
  for (const std::string_view reserved : kDevices) device = device || equalsIgnoringCase(stem, reserved);
  // Only four characters ending in a digit from 1 to 9 count: "COM1" and "lpt9" do, "COM0" and
  // "COM10" do not.
  if (stem.size() == 4 && (startsWithIgnoringCase(stem, "COM") || startsWithIgnoringCase(stem, "LPT")) &&
      stem[3] >= '1' && stem[3] <= '9')
    device = true;
  if (device) return "it is the name of a device (" + std::string(stem) + ")";
  return {};
}

namespace {

// The characters a host name may hold and a Windows name may not ("/" never is in a host name).
bool isMappedCharacter(unsigned char c) {
  // Byte 0 is not mapped, because the string_view built from the literal stops before any NUL. '/'
  // is not mapped either.
  return (c >= 1 && c < 0x20) || std::string_view("\"*:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos;
}

// U+F000 + code in UTF-8: EF, 80 | code >> 6, 80 | code & 3F (code below 0x80).
constexpr unsigned char kPrivateLead = 0xEF;
// ':' (0x3A) gives EF, 80 | 0, 80 | 3A, that is EF 80 BA, the UTF-8 form of U+F03A. Code 0 gives
// EF 80 80, the escape.
std::string privateCharacter(unsigned char code) {
  return {static_cast<char>(kPrivateLead), static_cast<char>(0x80 | (code >> 6)),
          static_cast<char>(0x80 | (code & 0x3F))};
}

// The code c when text holds U+F000 + c at `at` with c below 0x80, else -1.
int privateCodeAt(std::string_view text, size_t at) {
  if (at + 3 > text.size() || static_cast<unsigned char>(text[at]) != kPrivateLead) return -1;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  const auto third = static_cast<unsigned char>(text[at + 2]);
  // Only second bytes 80 and 81 are accepted, which keeps codes within 0-0x7F: EF 81 BF decodes to
  // 0x7F.
  if ((second != 0x80 && second != 0x81) || (third & 0xC0) != 0x80) return -1;
  return ((second & 0x3F) << 6) | (third & 0x3F);
}

// The private-use characters that stand for something in a Windows name: U+F000 (the escape) and
// U+F000 + each mapped character.
bool isSpecialPrivateCode(int code) {
  // Only these are escaped. Other U+F0xx characters pass through as ordinary bytes in both
  // directions.
  return code == 0 || (code > 0 && isMappedCharacter(static_cast<unsigned char>(code)));
}

}  // namespace

std::string windowsNameOf(std::string_view hostName) {
  std::string windows;
  windows.reserve(hostName.size());
  for (size_t i = 0; i < hostName.size();) {
    const auto c = static_cast<unsigned char>(hostName[i]);
    if (isMappedCharacter(c)) {
      windows += privateCharacter(c);
      ++i;
    } else if (const int code = privateCodeAt(hostName, i); code >= 0 && isSpecialPrivateCode(code)) {
      windows += privateCharacter(0);
      windows.append(hostName.substr(i, 3));
      i += 3;
    } else {
      windows += hostName[i];
      ++i;
    }
  }
  return windows;
}

std::optional<std::string> hostNameOf(std::string_view windowsName) {
  std::string host;
  host.reserve(windowsName.size());
  for (size_t i = 0; i < windowsName.size();) {
    const auto c = static_cast<unsigned char>(windowsName[i]);
    // A raw forbidden byte, NUL or '/' means no host name could have produced this text.
    if (c == 0 || c == '/' || isMappedCharacter(c)) return std::nullopt;
    const int code = privateCodeAt(windowsName, i);
    if (code == 0) {
      // An escape must be followed by a special character. privateCodeAt gives -1 past the end, so
      // a trailing lone escape also yields nullopt.
      const int escaped = privateCodeAt(windowsName, i + 3);
      if (escaped < 0 || !isSpecialPrivateCode(escaped)) return std::nullopt;
      host.append(windowsName.substr(i + 3, 3));
      i += 6;
    } else if (code > 0 && isSpecialPrivateCode(code)) {
      host += static_cast<char>(code);
      i += 3;
    } else {
      host += windowsName[i];
      ++i;
    }
  }
  return host;
}

}  // namespace platform
