// regedit.exe: the registry editor the suite starts to export and import registry files.
//   regedit.exe [/s] FILE            imports FILE (REGEDIT4 or "Windows Registry Editor Version 5.00")
//   regedit.exe [/s] /e FILE [KEY]   exports KEY ("HKEY_LOCAL_MACHINE\Software\X", a whole root, or
//                                    without KEY the whole registry) to FILE as REGEDIT4, replacing it
// FILE is a Windows path ("C:\dir\x.reg") or a host path. Nothing is ever asked: /s is accepted
// for the callers that pass it. Exit codes: 0 done; 1 wrong arguments, no prefix, a file that
// cannot be read or written, not an export file, a key that does not exist, or an export that
// cannot be whole (a key deeper than 512 levels, a key name with a line break); 2 an import of which
// some lines or keys could not be applied (each one is named on standard error); 3 an import refused
// whole because a wineserver runs on the prefix (it would overwrite the hive files). An export while
// a wineserver runs is made, with a warning that the files it reads may be behind the running Wine.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/registry_export.h"
#include "platform/registry_import.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kPartlyImported = 2;
constexpr int kRefusedWhileWineRuns = 3;

void complain(const std::string& text) { std::fprintf(stderr, "regedit: %s\n", text.c_str()); }

int usage() {
  complain("usage: regedit.exe [/s] FILE | regedit.exe [/s] /e FILE [KEY]");
  return kFailed;
}

bool isSwitch(const std::string& argument, char letter) {
  return argument.size() == 2 && (argument[0] == '/' || argument[0] == '-') &&
         platform::asciiLower(argument[1]) == letter;
}

// A Windows path goes through the prefix's drives (never through or onto a link leaving its drive);
// anything else is a host path, made absolute.
std::optional<std::filesystem::path> hostPathOf(const std::string& file) {
  const bool windowsPath =
      (file.size() >= 2 && file[1] == ':') || file.rfind("\\\\?\\", 0) == 0 || file.rfind("\\??\\", 0) == 0;
  if (windowsPath) return platform::toHostPath(file);
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error) return std::nullopt;
  return absolute.lexically_normal();
}

int exportKeys(const std::filesystem::path& file, const std::string& keyText) {
  std::vector<std::pair<platform::HKEY, std::string>> starts;  // root and subpath
  if (keyText.empty()) {
    starts = {{platform::HKEY_LOCAL_MACHINE, ""}, {platform::HKEY_USERS, ""}};
  } else {
    const size_t split = keyText.find('\\');
    platform::HKEY root = platform::RootKeyByName(keyText.substr(0, split), platform::RootNameMatch::Lenient);
    if (!root) {
      complain("unknown root key in \"" + keyText + "\"");
      return kFailed;
    }
    std::string subPath = split == std::string::npos ? "" : keyText.substr(split + 1);
    while (!subPath.empty() && subPath.back() == '\\') subPath.pop_back();
    platform::HKEY key = nullptr;
    // A whole root is always exported, even one whose keys are missing (HKEY_CURRENT_CONFIG).
    if (!subPath.empty()) {
      const long opened = platform::RegOpenKeyEx(root, subPath, platform::KEY_READ, &key);
      // A hive that cannot be read (a FIFO or a folder in its place) says so; a missing key is missing.
      const std::string problem = opened == platform::ERROR_FILE_NOT_FOUND ? "" : platform::RegistryLastProblem();
      if (opened != platform::ERROR_SUCCESS) {
        complain(problem.empty() ? "the key \"" + keyText + "\" does not exist" : problem);
        return kFailed;
      }
    }
    if (key) platform::RegCloseKey(key);
    starts = {{root, subPath}};
  }
  // An export replaces the file whole, and only a regular file: a folder, a FIFO or a device in
  // its place stays as it is.
  const platform::EntryKind kind = platform::entryKind(file.string());
  if (kind != platform::EntryKind::Missing && kind != platform::EntryKind::File) {
    complain(file.string() + " is not a regular file; only a regular file is replaced by an export");
    return kFailed;
  }
  // In the prefix's ANSI code page, as other registry editors read REGEDIT4 (registry_export.h).
  const unsigned codePage = platform::Regedit4CodePageForNewFile();
  std::string sections;
  for (const auto& [root, subPath] : starts) {
    std::string notWritten;
    sections += platform::RegistryExportText(root, platform::RootKeyName(root), subPath, codePage, &notWritten);
    // An export without some keys would pass for a whole one (a backup of the whole registry is
    // made this way): none is made, and the file stays as it was.
    if (!notWritten.empty()) {
      complain("cannot export " + platform::RootKeyName(root) + (subPath.empty() ? "" : "\\" + subPath) +
               " whole: " + notWritten + "; " + file.string() + " is left as it was");
      return kFailed;
    }
  }
  const std::string text = platform::Regedit4File({}, sections, codePage);
  // Written beside the file and renamed over it: an export cut short never stands under its name.
  if (!platform::writeWholeFile(file.string(), text)) {
    complain("cannot write " + file.string() + " (error " + std::to_string(platform::lastError()) + ")");
    return kFailed;
  }
  return kDone;
}

int importFile(const std::filesystem::path& file) {
  const platform::RegistryImportResult result = platform::ImportRegistryFile(file);
  for (const std::string& problem : result.problems) complain(file.string() + ": " + problem);
  if (!result.readable) return kFailed;
  if (result.refusedWhileWineRuns) return kRefusedWhileWineRuns;
  return result.problems.empty() ? kDone : kPartlyImported;
}

}  // namespace

int main(int argc, char** argv) {
  bool exporting = false;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (isSwitch(argument, 's')) continue;
    if (isSwitch(argument, 'e')) {
      exporting = true;
      continue;
    }
    operands.push_back(argument);
  }
  if (operands.empty() || operands.size() > (exporting ? 2u : 1u)) return usage();
  if (const std::string missing = platform::missingPrefixText(); !missing.empty()) {
    complain(missing);
    return kFailed;
  }
  platform::SetStaleRegistryNotice([](const std::string& text) { complain("warning: " + text); });
  const std::optional<std::filesystem::path> file = hostPathOf(operands[0]);
  if (!file) {
    complain("no such drive or path: " + operands[0]);
    return kFailed;
  }
  return exporting ? exportKeys(*file, operands.size() > 1 ? operands[1] : "") : importFile(*file);
}
