#pragma once
// Upkeep of the configuration database InstallDir\db\TeskarunConf.xdb when the main window opens:
// the one-time migration driven by the `config` table (which also loads the option flag table),
// the recording of finished updates into `sysupdate` from the installation's hand-over files, and
// the removal of scratch files at start and exit.
//
// Every step works on a working copy; the protected file is replaced only through db\conf.new,
// renamed over it in one step, so that there is never a moment without a configuration database
// and a failed write leaves the old one as it was. Nothing here shows a message.
#include <array>
#include <string>

namespace app {

// The option flag table: entry i is character i+1 of env.conf's INIT (0 real-time protection,
// 2 the agent's tray switch, 4 the agent starts with Windows). Held by the window for its whole run.
constexpr int kOptionFlagCount = 8;
using OptionFlagTable = std::array<int, kOptionFlagCount>;

// The `config` row whose non-zero value says the migration has been done.
constexpr int kMigrationMarkerConfNo = 100;

// The migration statements: texts 4998 and 4999 of the language module, run in this order as
// updates (each may hold several statements).
struct MigrationSql {
  std::string bringLayoutUpToDate;  // text 4998
  std::string recordMarker;         // text 4999
};

struct MigrationOutcome {
  bool configurationRead = false;  // the configuration database was opened and its `config` read
  bool migrated = false;           // the migration ran and the protected file now holds its result
  OptionFlagTable flags{};         // all 0 when nothing could be read
};

struct UpdateHistoryOutcome {
  int databasesRowNumber = 0;  // up_no of the row recorded from DBLog.bin, 0 when none
  int programsRowNumber = 0;   // up_no of the row recorded from ProgLog.bin, 0 when none
  bool replaced = false;       // the protected file now holds the rows
};

class CConfigurationUpkeep {
 public:
  // installDir: a Windows path (or an absolute host path) without a trailing backslash.
  explicit CConfigurationUpkeep(std::string installDir);

  // Reads `config` into the flag table and, while the marker row is 0 or absent, runs the
  // migration statements, records the healed_history row and replaces the protected file.
  // A database error leaves the protected file as it was.
  MigrationOutcome MigrateAndLoadFlags(const MigrationSql& sql);

  // Records ProgLog.bin and DBLog.bin (each exactly four lines: date, file, comment, version) as
  // `sysupdate` rows: the databases' row gets N, the programs' row N+1, N being one more than the
  // largest up_no. A hand-over file without exactly four lines is deleted unrecorded; one whose row
  // was written is deleted once the protected file holds it; any other stays for the next start.
  UpdateHistoryOutcome RecordUpdateHistory();

  std::string ConfigurationPath() const;     // InstallDir\db\TeskarunConf.xdb
  std::string ReplacementPath() const;       // InstallDir\db\conf.new
  std::string MigrationCopyPath() const;     // InstallDir\temp\conf.gdb
  std::string ProgramsHandOverPath() const;  // InstallDir\ProgLog.bin
  // InstallDir\db\DBLog.bin, or InstallDir\DBLog.bin when the former does not exist.
  std::string DatabasesHandOverPath() const;

 private:
  // Protects the working copy onto conf.new, deletes the copy and renames conf.new over the
  // protected file. False when any step failed; the protected file is then as it was.
  bool ReplaceProtectedFile(const std::string& workingCopy) const;

  std::string installDir_;
};

// The scratch-file rule: deletes every file (not folder) of the folder that matches the pattern
// ("*.gdb") and whose name does not begin with "ntosboot" (any case). Files that cannot be deleted
// are passed over. Returns the number deleted.
int RemoveScratchFiles(const std::string& folder, const std::string& pattern);
// At start: leftover working copies ("*.gdb") in the Internet cache folder.
void RemoveScratchFilesAtStart();
// At exit: InstallDir\temp "*.*", InstallDir\db "*.new", the Internet cache folder "*.gdb" and
// the temporary folder "*.tmp".
void RemoveScratchFilesAtExit(const std::string& installDir);

}  // namespace app
