/*
 * Gives the Type and Size column texts of a shell list. shellTypeName asks the file system whether
 * the path is a folder, then asks the registry's class keys for a file's name. formatByteSize
 * scales a byte count to the largest unit it stays at or above 1024 of and keeps three significant
 * digits.
 */
#include "platform/shell_file_info.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/windows_path.h"

namespace platform {

std::string shellTypeName(std::string_view path) {
  const uint32_t attributes = getFileAttributes(path);
  // A missing path reads as INVALID_FILE_ATTRIBUTES and so falls through to be named as a file.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return "File folder";
  const std::string extension(extensionOf(path));
  if (extension.empty()) return "File";
  const std::string className = RegReadString(HKEY_CLASSES_ROOT, extension, "").value_or("");
  if (!className.empty()) {
    if (auto name = RegReadString(HKEY_CLASSES_ROOT, className, ""); name && !name->empty()) return *name;
  }
  // The extension keeps its leading dot for the registry key, and substr(1) drops it: ".txt" with
  // no class name gives "TXT File".
  return asciiUppered(extension.substr(1)) + " File";
}

std::string formatByteSize(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  // Hundredths of the unit, cut: 1340 bytes are 130 hundredths of a KB.
  int unit = 0;
  uint64_t divisor = 1024;
  while (unit + 1 < 6 && bytes / divisor >= 1024) {
    divisor *= 1024;
    ++unit;
  }
  // Example: 23450 bytes give whole 22 and hundredths 90 (922 * 100 / 1024), printed with one
  // decimal as "22.9 KB".
  const uint64_t whole = bytes / divisor;
  const uint64_t hundredths = static_cast<uint64_t>((static_cast<long double>(bytes % divisor) * 100) / divisor);
  char text[32];
  if (whole < 10)
    std::snprintf(text, sizeof text, "%llu.%02llu %s", static_cast<unsigned long long>(whole),
                  static_cast<unsigned long long>(hundredths), kUnits[unit]);
  else if (whole < 100)
    std::snprintf(text, sizeof text, "%llu.%llu %s", static_cast<unsigned long long>(whole),
                  static_cast<unsigned long long>(hundredths / 10), kUnits[unit]);
  else
    std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(whole), kUnits[unit]);
  return text;
}

}  // namespace platform
