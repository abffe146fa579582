/*
 * Builds a throwaway machine for the startup-program tests on top of a TemporaryPrefix, and turns
 * every Windows path into a host path through platform::toHostPath. The constructor creates
 * InstallDir\db so that WriteRatings can create its database there, and the file writers create
 * any missing parent folders on each write. Static helpers write and read values under Run-style
 * keys below kWindowsCurrentVersion. BackupLines and NamesIn read back what the code under test
 * leaves in InstallDir\SystemBackup\StartProg and in any other folder.
 */
#pragma once
// A machine for the startup-program tests: a temporary prefix with InstallDir = C:\Program Files\Teskarun,
// a rating database the test writes, programs with and without version information, Startup-folder
// files and Run values.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/protected_db/protected_db.h"
#include "common/registry/well_known_keys.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"
#include "tools/teskarun-demo/file_images.h"
#include "tunedesk/optimization/optimization.h"

namespace optimization_tests {

namespace fs = std::filesystem;

// A row of start_prog: the name and its level (nullptr: NULL).
struct Rating {
  const char* name;
  const char* level;
};

class StartupMachine {
 public:
  explicit StartupMachine(const prefixtool::PrefixOptions& options = {}) : prefix_(options) {
    // The db folder has to exist before WriteRatings opens its database file; create_directories
    // does nothing when the folder is already there.
    fs::create_directories(host(installDir() + "\\db"));
  }

  const testsupport::TemporaryPrefix& prefix() const { return prefix_; }
  std::string installDir() const { return "C:\\Program Files\\Teskarun"; }
  // Throws when the path does not map (a name Windows refuses, a drive that is not there).
  fs::path host(const std::string& windowsPath) const { return platform::toHostPath(windowsPath).value(); }
  bool Exists(const std::string& windowsPath) const { return platform::fileExists(windowsPath); }

  // InstallDir\db\TeskarunStartProg.xdb holding exactly these rows.
  void WriteRatings(const std::vector<Rating>& rows) const {
    const std::string path = installDir() + "\\db\\TeskarunStartProg.xdb";
    // Deleting the file first makes a second call replace the rows rather than add to them.
    platform::deleteFile(path);
    common::CProtectedDB file(path, true);
    file.Database().ExecuteUpdate("CREATE TABLE start_prog(prog_name VARCHAR(260), prog_level VARCHAR(1));");
    // Each row is bound through parameters, and a nullptr level becomes an empty SqlValue, the
    // NULL of the Rating comment.
    for (const Rating& row : rows)
      file.Database().ExecuteUpdate("INSERT INTO start_prog VALUES(?, ?);",
                                    {row.name, row.level ? SqlValue(row.level) : SqlValue()});
  }

  void WriteFile(const std::string& windowsPath, const std::string& bytes) const {
    const fs::path path = host(windowsPath);
    // Parent folders are created so that a path in a folder that does not exist yet, such as a
    // fresh Startup folder, can be written in one call.
    fs::create_directories(path.parent_path());
    testsupport::writeFile(path, bytes);
  }
  std::string ReadFile(const std::string& windowsPath) const { return testsupport::readFile(host(windowsPath)); }

  // A program file whose version resource names its maker.
  void WriteProgram(const std::string& windowsPath, const std::string& company = "Teskar Test Works",
                    const std::string& description = "A program of the tests") const {
    demo::VersionStrings version;
    version.companyName = company;
    version.fileDescription = description;
    version.legalCopyright = "Copyright (C) Teskar Test Works";
    version.productName = "Test program";
    version.fileVersion = "1.2.3.4";
    WriteFile(windowsPath, demo::VersionedProgramImage(version));
  }
  // A file with no version information at all.
  void WriteAnonymousProgram(const std::string& windowsPath) const { WriteFile(windowsPath, "MZ no version here\n"); }

  std::string UserStartup() const { return *platform::getSpecialFolderPath(platform::CSIDL_STARTUP, true); }
  std::string CommonStartup() const { return *platform::getSpecialFolderPath(platform::CSIDL_COMMON_STARTUP, true); }
  void WriteShortcut(const std::string& folder, const std::string& name, const std::string& target = "app.exe") const {
    WriteFile(folder + "\\" + name, demo::ShortcutFile(target));
  }

  static std::string RunKey(const char* name = "Run") {
    // Example: RunKey("RunOnce") gives kWindowsCurrentVersion followed by "\RunOnce"; the default
    // gives "...\Run".
    return std::string(common::keys::kWindowsCurrentVersion) + "\\" + name;
  }
  static void SetRunValue(platform::HKEY root, const std::string& name, const std::string& data,
                          const char* key = "Run", uint32_t type = platform::REG_SZ) {
    // Because the helper is a void function, a failed ASSERT_EQ returns only from SetRunValue and
    // not from the calling test; the value name is added to the failure message.
    ASSERT_EQ(platform::RegWriteString(root, RunKey(key), name, data, type), platform::ERROR_SUCCESS) << name;
  }
  static std::optional<std::string> RunValue(platform::HKEY root, const std::string& name, const char* key = "Run") {
    return platform::RegReadString(root, RunKey(key), name);
  }
  static std::optional<uint32_t> RunValueType(platform::HKEY root, const std::string& name, const char* key = "Run") {
    // RunValueType opens the key itself because RegReadString returns only the data; it gives
    // nullopt when the key or the value is missing.
    platform::HKEY handle = nullptr;
    if (platform::RegOpenKeyEx(root, RunKey(key), platform::KEY_READ, &handle) != platform::ERROR_SUCCESS)
      return std::nullopt;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    // The data buffer is filled but not used; only the type is returned, after the handle has been
    // closed.
    const long error = platform::RegQueryValueEx(handle, name, &type, &data);
    platform::RegCloseKey(handle);
    return error == platform::ERROR_SUCCESS ? std::optional<uint32_t>(type) : std::nullopt;
  }

  std::string BackupFolder() const { return installDir() + "\\SystemBackup\\StartProg"; }
  std::string BackupIndex() const { return BackupFolder() + "\\StartProg.Dat"; }
  // The lines of StartProg.Dat without their CR LF.
  std::vector<std::string> BackupLines() const {
    std::vector<std::string> lines;
    // A missing index file reads as empty text and gives an empty vector.
    const std::string text = platform::readWholeFile(BackupIndex()).value_or("");
    size_t start = 0;
    // Example: "a\r\nb\r\n" gives {"a", "b"}, because the final CR LF moves start to the end of
    // the text and the loop stops without an empty line; "a\r\nb" also gives {"a", "b"}, and
    // "\r\n\r\n" gives {"", ""}.
    while (start < text.size()) {
      const size_t end = text.find("\r\n", start);
      lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 2;
    }
    return lines;
  }
  std::vector<std::string> NamesIn(const std::string& folder) const {
    std::vector<std::string> names;
    for (const platform::FindData& entry : platform::findFiles(folder + "\\*.*")) names.push_back(entry.name);
    // The names are sorted so that tests can compare them without depending on the order the find
    // returns.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  testsupport::TemporaryPrefix prefix_;
};

}  // namespace optimization_tests
