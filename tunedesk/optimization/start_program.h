#pragma once
// CStartProgram: the programs that start with Windows (the Startup folders and the twelve Run keys),
// rated against the rating database db\TeskarunStartProg.xdb, switched off with a backup in
// SystemBackup\StartProg and switched back on from it. The optimizer's automatic pass and the startup
// manager (bootlist.exe) share this engine and its backup store; where they differ, the flavour says
// whose rules hold.
//
// Backup store, under InstallDir:
//   SystemBackup\StartProg\<file name>   a Startup-folder file that was switched off
//   SystemBackup\StartProg\StartProg.Dat  hidden text file, one line per switched-off Run value:
//                                         "root text|key path|value name|value data" and CR LF
// A Run value whose line could not carry it back (a "|" in its root, key or name, or a line break
// anywhere) is never switched off, and neither is one whose line could not be written: nothing is
// taken away that the store could not give back.
#include <stop_token>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace common {
class CProtectedDB;
}

namespace optimization {

enum class Decision { Keep, SwitchOff };

enum class StartProgramFlavour {
  // The optimizer's pass: a rating the database cannot answer gives level "U" (keep); the first
  // running process of a switched-off program is ended, followed by a pause of 100 ms.
  Optimizer,
  // The startup manager: a rating the database cannot answer keeps the program but leaves the level
  // empty, so the path and version rules may still tick it; every running process of the program
  // is ended, and every switch-off also ends the browser.
  StartupManager,
};

// The level of a protected program, and the level meaning "switch off".
inline constexpr const char* kLevelProtected = "U";
inline constexpr const char* kLevelSwitchOff = "D";
// The agent's own program is never listed.
inline constexpr const char* kAgentProgram = "SENTINEL.EXE";
inline constexpr const char* kBrowserProgram = "IEXPLORE.EXE";
// Root texts of the backup lines.
inline constexpr const char* kLocalMachineText = "HKEY_LOCAL_MACHINE";
inline constexpr const char* kCurrentUserText = "HKEY_CURRENT_USER";
inline constexpr const char* kStartProgFolder = "SystemBackup\\StartProg";
inline constexpr const char* kStartProgIndexName = "StartProg.Dat";

// A Startup-folder file: its full path and its file name.
struct StartupFileEntry {
  std::string path;
  std::string name;
};

// A Run value: the seven texts the engine keeps for it.
struct RunEntry {
  std::string rootText;  // kLocalMachineText or kCurrentUserText
  std::string keyPath;
  std::string valueName;
  std::string valueData;  // as stored, taken as text
  std::string rowNumber;  // the startup manager's row number; empty in the optimizer's pass
  std::string exeName;    // the program's executable name, upper case
  std::string fullPath;   // the program's full path; empty when none was found
};

// What the judgement of one Run value found (the rules of ScanRunKey).
struct RunValueJudgement {
  bool listed = false;     // false: no executable name, or the agent's own program
  bool switchOff = false;  // to be switched off (a protected level never is)
  RunEntry entry;
  std::string companyName;
  std::string fileDescription;
};

// One row of the startup manager's list.
struct StartupListRow {
  enum class Source { StartupFolder, RunKey };
  Source source = Source::StartupFolder;
  int number = 0;           // counting from 1 over all rows
  bool ticked = false;      // proposed for switching off
  StartupFileEntry file;    // Source::StartupFolder
  RunEntry run;             // Source::RunKey
  std::string companyName;  // Source::RunKey: the program's version strings
  std::string fileDescription;
};

// The Run keys below Software\Microsoft\Windows\CurrentVersion, under the machine and then the user.
struct RunKeyPlace {
  platform::HKEY root;
  std::string keyPath;
};
std::vector<RunKeyPlace> RunKeyPlaces();

// Texts of the rules, exposed for the tests and the startup manager's list.
// The executable name of a Run value's data (upper case; empty when there is none).
std::string ExecutableNameOf(const std::string& data);
// The data as the startup manager shows it: double quotes removed.
std::string WithoutQuotes(const std::string& text);

class CStartProgram {
 public:
  explicit CStartProgram(std::string installDir, StartProgramFlavour flavour = StartProgramFlavour::Optimizer);
  ~CStartProgram();
  CStartProgram(const CStartProgram&) = delete;
  CStartProgram& operator=(const CStartProgram&) = delete;

  // InstallDir\db\TeskarunStartProg.xdb, InstallDir\SystemBackup\StartProg and its StartProg.Dat.
  std::string RatingDatabasePath() const;
  std::string BackupFolder() const;
  std::string BackupIndexPath() const;

  // Unprotects the rating database into a working copy and opens it; false when that failed (every
  // rating then fails as a database error would). CloseRatings closes it and deletes the copy.
  bool OpenRatings();
  void CloseRatings();

  // The decision for a program file name; sets the last level ("U", the database's level, or empty).
  Decision RateProgram(const std::string& fileName, Decision whenUnknown);
  const std::string& LastLevel() const { return lastLevel_; }

  // The path of a bare program name in the Windows drive's root, the Windows folder, its system and
  // system32 folders: 0 and *path set when found, 1 when not.
  static int FindProgramPath(const std::string& fileName, std::string* path);

  // Collects the files of a Startup folder to switch off.
  void ScanStartupFolder(const std::string& folder);
  // Collects the Run values of root\keyPath to switch off; the number of values in the key.
  int ScanRunKey(platform::HKEY root, const std::string& keyPath);
  // Judges one Run value (a rating database should be open).
  RunValueJudgement JudgeRunValue(platform::HKEY root, const std::string& keyPath, const std::string& valueName,
                                  const std::string& valueData);

  // Deletes every value of the key named exactly valueName (the data is not compared); true when a
  // value went.
  static bool DeleteRunValue(const std::string& rootText, const std::string& keyPath, const std::string& valueName,
                             const std::string& valueData);

  // The switch-offs, the optimizer's pass and the put-back change nothing at all while the registry
  // cannot be written (a wineserver holds it): a Startup file moved or a Run value recorded as
  // switched off while the value stays would leave the store and the machine at odds. Refusal() then
  // says why, in the user's words; it is empty after a call that went ahead.
  const std::string& Refusal() const { return refusal_; }

  // The optimizer's automatic pass: *found = the values of the twelve Run keys and the switched-off
  // Startup files, less one; *switchedOff = the entries switched off (both 0 when refused).
  void Optimize(int* found, int* switchedOff);

  // Puts back everything in the backup store: the Startup files into the current user's Startup
  // folder, the Run values from StartProg.Dat. False, and nothing done, when there is no StartProg.Dat
  // or when refused.
  bool RestoreAll();

  // The startup manager's list: every Startup-folder file and every Run value, ticked when proposed.
  std::vector<StartupListRow> ListEntries();
  // Switches off the ticked rows, with their backup; stops between rows when asked. Nothing is done
  // when refused.
  void SwitchOff(const std::vector<StartupListRow>& rows, std::stop_token stop = {});

  const std::vector<StartupFileEntry>& StartupFiles() const { return startupFiles_; }
  const std::vector<RunEntry>& RunEntries() const { return runEntries_; }

 private:
  // Copies a Startup file into the backup folder and deletes it when a copy of this very file is there.
  bool BackUpAndDeleteStartupFile(const std::string& path, const std::string& name);
  void EndProgram(const std::string& exeName);
  bool CreateBackupFolders() const;
  // Whether the registry may be written now; sets refusal_.
  bool MayChange();

  std::string installDir_;
  StartProgramFlavour flavour_;
  common::CProtectedDB* ratings_ = nullptr;
  std::string lastLevel_;
  std::string refusal_;
  std::vector<StartupFileEntry> startupFiles_;
  std::vector<RunEntry> runEntries_;
};

}  // namespace optimization
