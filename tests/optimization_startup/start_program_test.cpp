// The startup-program engine: rating, the path and version rules, the optimizer's automatic pass with
// its backup store, and putting everything back.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>

#include "common/system/process_api.h"
#include "platform/processes.h"
#include "tests/optimization_startup/startup_fixture.h"
#include "tests/support/probe_fixture.h"
#include "tools/teskarun-demo/demo_machine.h"

namespace optimization_tests {
namespace {

using optimization::CStartProgram;
using optimization::Decision;
using optimization::StartProgramFlavour;
const platform::HKEY kMachine = platform::HKEY_LOCAL_MACHINE;
const platform::HKEY kUser = platform::HKEY_CURRENT_USER;

// Each test gets a fresh StartupMachine, and SetUp fills its rating database. The cases below
// expect level D to switch a program off, and U, K or a row with no level to keep it.
class StartProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Names are stored upper case. The .lnk rows rate Startup-folder shortcuts by file name.
    // NULLED.EXE has a row whose level is null.
    machine.WriteRatings({{"JUSCHED.EXE", "D"},
                          {"CTFMON.EXE", "U"},
                          {"NVTRAY.EXE", "K"},
                          {"RUNDLL32.EXE", "D"},
                          {"OFFICE STARTUP.LNK", "D"},
                          {"HANGUL IME.LNK", "K"},
                          {"KEEPER.LNK", "U"},
                          {"NULLED.EXE", nullptr},
                          {"O'HARA.LNK", "D"}});
  }

  StartupMachine machine;
};

TEST_F(StartProgramTest, RatingByProtectedNameDatabaseLevelAndDefault) {
  struct Case {
    const char* name;
    Decision whenUnknown;
    Decision decision;
    const char* level;
  };
  // WrDialer.exe and AHNSD.EXE have no row yet come back Keep with level U, so protected names are
  // settled before the database is asked. O'HARA.LNK being found shows the optimizer passes the
  // name as a bound value. The double-quoted name fails the optimizer's statement, and that
  // failure keeps the program with level U, the same as a missing database.
  const Case cases[] = {
      {"jusched.exe", Decision::Keep, Decision::SwitchOff, "D"},  // compared in upper case
      {"CTFMON.EXE", Decision::SwitchOff, Decision::Keep, "U"},
      {"NVTRAY.EXE", Decision::SwitchOff, Decision::Keep, "K"},
      {"NULLED.EXE", Decision::SwitchOff, Decision::Keep, ""},  // a row without a level keeps
      {"UNKNOWN.EXE", Decision::SwitchOff, Decision::SwitchOff, ""},
      {"UNKNOWN.EXE", Decision::Keep, Decision::Keep, ""},
      {"WrDialer.exe", Decision::SwitchOff, Decision::Keep, "U"},  // a protected name, never asked
      {"AHNSD.EXE", Decision::SwitchOff, Decision::Keep, "U"},
      {"O'HARA.LNK", Decision::Keep, Decision::SwitchOff, "D"},      // a bound value: the quote is just a letter
      {"\"QUOTED\".EXE", Decision::SwitchOff, Decision::Keep, "U"},  // the optimizer's quote: a failed query
  };
  CStartProgram engine(machine.installDir());
  // RateProgram needs the database opened first; the ASSERT stops the loop from running against a
  // closed one.
  ASSERT_TRUE(engine.OpenRatings());
  for (const Case& c : cases) {
    EXPECT_EQ(engine.RateProgram(c.name, c.whenUnknown), c.decision) << c.name;
    EXPECT_EQ(engine.LastLevel(), c.level) << c.name;
  }
}

// This is the same O'Hara row the optimizer finds. The manager builds its statement around single
// quotes, so the name breaks the query instead.
TEST_F(StartProgramTest, TheStartupManagerCannotLookUpANameWithASingleQuote) {
  CStartProgram manager(machine.installDir(), StartProgramFlavour::StartupManager);
  ASSERT_TRUE(manager.OpenRatings());
  // Its statement quotes the name in single quotes: such a name fails like a database error, which
  // keeps the program and leaves the level empty.
  EXPECT_EQ(manager.RateProgram("O'Hara.lnk", Decision::SwitchOff), Decision::Keep);
  EXPECT_EQ(manager.LastLevel(), "");
  // A failed query leaves the manager usable: the next name is rated from the database as usual.
  EXPECT_EQ(manager.RateProgram("jusched.exe", Decision::Keep), Decision::SwitchOff);
}

TEST_F(StartProgramTest, AMissingRatingDatabaseKeepsEverything) {
  // Deleting the rating file makes OpenRatings fail for both flavours. Each name is then kept
  // whatever default is passed.
  platform::deleteFile(machine.installDir() + "\\db\\TeskarunStartProg.xdb");
  for (const auto flavour : {StartProgramFlavour::Optimizer, StartProgramFlavour::StartupManager}) {
    CStartProgram engine(machine.installDir(), flavour);
    EXPECT_FALSE(engine.OpenRatings());
    EXPECT_EQ(engine.RateProgram("JUSCHED.EXE", Decision::SwitchOff), Decision::Keep);
    // Only the optimizer reports level U after a failed open; the manager leaves the level empty.
    EXPECT_EQ(engine.LastLevel(), flavour == StartProgramFlavour::Optimizer ? "U" : "");
  }
  // Nothing was left behind in the temporary folder.
  EXPECT_TRUE(platform::findFiles(platform::getTempPath() + "*.*").empty());
}

// The name is taken after the last backslash even when that backslash is inside an argument, so
// the NvCpl line gives NVCPL.DLL rather than RUNDLL32.EXE. Only ASCII letters are upper-cased, so
// 한글.exe becomes 한글.EXE. Text ending in a backslash, or an empty pair of quotes, gives an empty
// name.
TEST(StartProgramTexts, ExecutableNameOfAValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"C:\\Program Files\\QuickTime\\QTTask.exe\" -atboottime", "QTTASK.EXE"},
      {"C:\\Program Files\\My App\\app.exe /min", "APP.EXE"},
      {"rundll32.exe shell32.dll,Control_RunDLL", "RUNDLL32.EXE"},
      {"RUNDLL32.EXE C:\\windows\\system32\\NvCpl.dll,NvStartup", "NVCPL.DLL"},  // after the last backslash
      {"\"ctfmon.exe\"\t", "CTFMON.EXE"},
      {"  ctfmon.exe", ""},  // cut at the first blank before anything else
      {"C:\\tools\\", ""},
      {"\"\"", ""},
      {"", ""},
      {"C:\\Agent\\Sentinel.exe /boot", "SENTINEL.EXE"},
      {"C:\\프로그램\\한글.exe", "한글.EXE"},
  };
  for (const auto& [data, name] : cases) EXPECT_EQ(optimization::ExecutableNameOf(data), name) << data;
}

// both.exe lies in C:\windows and in system32, and the C:\windows copy is the one returned, so
// C:\windows is searched before system32.
TEST_F(StartProgramTest, FindProgramPathLooksInTheWindowsFolders) {
  machine.WriteFile("C:\\rootonly.exe", "x");
  machine.WriteFile("C:\\windows\\inwindows.exe", "x");
  machine.WriteFile("C:\\windows\\system\\insystem.exe", "x");
  machine.WriteFile("C:\\windows\\system32\\insystem32.exe", "x");
  machine.WriteFile("C:\\windows\\both.exe", "x");
  machine.WriteFile("C:\\windows\\system32\\both.exe", "x");
  // A directory named like a program must not count as found.
  fs::create_directories(machine.host("C:\\windows\\system32\\afolder.exe"));
  const std::pair<const char*, const char*> cases[] = {
      {"rootonly.exe", "C:\\rootonly.exe"},
      {"INWINDOWS.EXE", "C:\\windows\\INWINDOWS.EXE"},
      {"insystem.exe", "C:\\windows\\system\\insystem.exe"},
      {"insystem32.exe", "C:\\windows\\system32\\insystem32.exe"},
      {"both.exe", "C:\\windows\\both.exe"},
      {"afolder.exe", nullptr},  // a folder is not a program
      {"nowhere.exe", nullptr},
  };
  for (const auto& [name, expected] : cases) {
    std::string path = "untouched";
    // The return is 0 when found and 1 when not. On a miss the out-string must keep its
    // "untouched" text, so a caller's value survives a failed search.
    EXPECT_EQ(CStartProgram::FindProgramPath(name, &path), expected ? 0 : 1) << name;
    if (expected)
      EXPECT_TRUE(platform::equalsIgnoringCase(path, expected)) << name << " " << path;
    else
      EXPECT_EQ(path, "untouched");
  }
}

// Per the case reasons below, WriteProgram gives a file version strings and WriteAnonymousProgram
// does not. "runner" is written without any dot in its name.
TEST_F(StartProgramTest, PathAndVersionRulesOfRunValues) {
  machine.WriteProgram("C:\\windows\\system32\\rundll32.exe");
  machine.WriteProgram("C:\\windows\\system32\\ctfmon.exe");
  machine.WriteAnonymousProgram("C:\\windows\\system32\\bare.exe");
  machine.WriteProgram("C:\\Program Files\\app.exe");
  machine.WriteProgram("C:\\Program Files\\DA\\dagent.exe");
  machine.WriteProgram("C:\\Program Files\\KT\\ktagent.exe");
  machine.WriteProgram("C:\\Program Files\\Vendor\\tool.exe");
  machine.WriteAnonymousProgram("C:\\Program Files\\Vendor\\silent.exe");
  machine.WriteProgram("C:\\Program Files\\Vendor\\kbhook.exe");
  machine.WriteProgram("C:\\Program Files\\Vendor\\runner");
  machine.WriteProgram("C:\\Program Files\\Vendor\\nvtray.exe");
  machine.WriteAnonymousProgram("C:\\Tools\\nvtray.exe");
  machine.WriteAnonymousProgram("C:\\Tools\\ctfmon.exe");
  machine.WriteProgram("C:\\Program Files\\Vendor\\jusched.exe");
  machine.WriteProgram("C:\\Program Files\\XY\\quoted.exe");
  struct Case {
    const char* data;
    bool switchOff;
    const char* fullPath;
    const char* why;
  };
  // A D rating decides before the path rules. jusched.exe given by full path therefore gets no
  // fullPath, while rundll32.exe given by bare name still gets the path its search found. XY in
  // the quoted case would otherwise be a 2-character vendor folder, which switches off. A hook
  // name, a missing dot, a missing version and a file directly in Program Files each switch off.
  // Only level U is proof against all of these rules.
  const Case cases[] = {
      {"rundll32.exe shell32.dll,Control_RunDLL", true, "C:\\windows\\system32\\rundll32.exe",
       "the loader, rated D, found by name"},
      {"ctfmon.exe", false, "C:\\windows\\system32\\ctfmon.exe", "a bare name found, with version strings"},
      {"bare.exe", true, "C:\\windows\\system32\\bare.exe", "a bare name found, without version strings"},
      {"lost.exe /q", true, "", "a bare name not found"},
      {"C:\\Program Files\\app.exe", true, "C:\\PROGRAM FILES\\APP.EXE", "directly in a program-files folder"},
      {"C:\\Program Files\\DA\\dagent.exe", true, "C:\\PROGRAM FILES\\DA\\DAGENT.EXE", "a 2-character vendor folder"},
      {"C:\\Program Files\\KT\\ktagent.exe", false, "C:\\PROGRAM FILES\\KT\\KTAGENT.EXE", "the KT folder is exempt"},
      {"C:\\Program Files\\Vendor\\tool.exe -q", false, "C:\\PROGRAM FILES\\VENDOR\\TOOL.EXE",
       "a proper vendor folder"},
      {"C:\\Program Files\\Vendor\\silent.exe", true, "C:\\PROGRAM FILES\\VENDOR\\SILENT.EXE", "no version strings"},
      {"C:\\Program Files\\Vendor\\kbhook.exe", true, "C:\\PROGRAM FILES\\VENDOR\\KBHOOK.EXE", "a hook"},
      {"C:\\Program Files\\Vendor\\runner", true, "C:\\PROGRAM FILES\\VENDOR\\RUNNER", "no dot"},
      {"C:\\Program Files\\Vendor\\nvtray.exe", false, "C:\\PROGRAM FILES\\VENDOR\\NVTRAY.EXE",
       "level K, all rules pass"},
      {"C:\\Tools\\nvtray.exe", true, "C:\\TOOLS\\NVTRAY.EXE", "level K does not protect from the version rule"},
      {"C:\\Tools\\ctfmon.exe", false, "C:\\TOOLS\\CTFMON.EXE", "level U protects from every rule"},
      {"C:\\Program Files\\Vendor\\jusched.exe", true, "", "rated D: looked up by name only"},
      {"\"C:\\Program Files\\XY\\quoted.exe\" /x", false, "C:\\PROGRAM FILES\\XY\\QUOTED.EXE",
       "a quoted command is judged from its quote on, so the folder rules read past it"},
  };
  CStartProgram engine(machine.installDir());
  ASSERT_TRUE(engine.OpenRatings());
  for (const Case& c : cases) {
    // Each judgement reports whether the value is listed at all, whether it goes and the resolved
    // fullPath; every case here must be listed.
    const auto judgement = engine.JudgeRunValue(kMachine, StartupMachine::RunKey(), "v", c.data);
    EXPECT_TRUE(judgement.listed) << c.why;
    EXPECT_EQ(judgement.switchOff, c.switchOff) << c.why;
    EXPECT_TRUE(platform::equalsIgnoringCase(judgement.entry.fullPath, c.fullPath))
        << c.why << ": " << judgement.entry.fullPath;
  }
  // sentinel.exe is left out of the list under C:\T here, as under C:\Teskarun in the Optimize
  // test, so it is skipped by its name alone.
  const auto agent = engine.JudgeRunValue(kMachine, StartupMachine::RunKey(), "agent", "C:\\T\\sentinel.exe /boot");
  EXPECT_FALSE(agent.listed);
  // Empty quotes give no program name, and the value is then not listed.
  EXPECT_FALSE(engine.JudgeRunValue(kMachine, StartupMachine::RunKey(), "empty", "\"\"").listed);
}

TEST_F(StartProgramTest, StartupFolderScanSkipsDesktopIniFoldersAndProtectedNames) {
  const std::string startup = machine.UserStartup();
  machine.WriteShortcut(startup, "Notes Reminder.lnk");  // no row: switched off
  machine.WriteShortcut(startup, "Hangul IME.lnk");      // K: kept
  machine.WriteShortcut(startup, "Keeper.lnk");          // U: kept
  machine.WriteFile(startup + "\\Desktop.ini", "[.ShellClassInfo]\r\n");
  fs::create_directories(machine.host(startup + "\\A Folder.lnk"));
  CStartProgram engine(machine.installDir());
  engine.OpenRatings();
  engine.ScanStartupFolder(startup);
  // StartupFiles holds only the files to switch off. The K and U shortcuts, Desktop.ini and the
  // directory named like a shortcut are all absent. The one entry left has a path of the folder, a
  // backslash and the name.
  ASSERT_EQ(engine.StartupFiles().size(), 1u);
  EXPECT_EQ(engine.StartupFiles()[0].name, "Notes Reminder.lnk");
  EXPECT_EQ(engine.StartupFiles()[0].path, startup + "\\Notes Reminder.lnk");
}

TEST_F(StartProgramTest, OptimizeSwitchesOffWithABackupAndRestoreAllPutsEverythingBack) {
  machine.WriteProgram("C:\\windows\\system32\\rundll32.exe");
  machine.WriteProgram("C:\\Program Files\\Vendor\\tool.exe");
  machine.WriteProgram("C:\\Program Files\\Vendor\\jusched.exe");
  const std::string userStartup = machine.UserStartup();
  const std::string commonStartup = machine.CommonStartup();
  machine.WriteShortcut(userStartup, "Notes Reminder.lnk", "notes.exe");
  machine.WriteShortcut(userStartup, "Hangul IME.lnk");
  machine.WriteShortcut(commonStartup, "Office Startup.lnk", "osa.exe");
  machine.WriteFile(commonStartup + "\\launch.bat", "@start app.exe\r\n");
  StartupMachine::SetRunValue(kMachine, "Tool", "C:\\Program Files\\Vendor\\tool.exe -q");
  StartupMachine::SetRunValue(kMachine, "NvCpl", "rundll32.exe nvcpl.dll,Start");
  StartupMachine::SetRunValue(kMachine, "Java", "\"C:\\Program Files\\Vendor\\jusched.exe\" | piped", "RunOnce");
  StartupMachine::SetRunValue(kUser, "Lost", "lost.exe /silent");
  StartupMachine::SetRunValue(kUser, "Agent", "C:\\Teskarun\\sentinel.exe /boot");
  StartupMachine::SetRunValue(kUser, "Expanding", "%ProgramFiles%\\Vendor\\tool.exe", "RunServices",
                              platform::REG_EXPAND_SZ);

  int found = -1, switchedOff = -1;
  CStartProgram engine(machine.installDir());
  engine.Optimize(&found, &switchedOff);
  // Six values in the Run keys plus three Startup files switched off, less one.
  EXPECT_EQ(found, 6 + 3 - 1);
  // Seven go: Notes Reminder.lnk (no row), Office Startup.lnk (D) and launch.bat from the folders,
  // plus NvCpl (rundll32 rated D), Java (jusched rated D), Lost (not found) and Expanding. Tool
  // stays in its vendor folder, and Agent is not listed.
  EXPECT_EQ(switchedOff, 3 + 4);
  EXPECT_EQ(machine.NamesIn(userStartup), std::vector<std::string>{"Hangul IME.lnk"});
  EXPECT_TRUE(machine.NamesIn(commonStartup).empty());
  // The backup folder keeps each switched-off file under its own name beside the StartProg.Dat
  // index. Files from the user and common folders end up side by side.
  EXPECT_EQ(machine.NamesIn(machine.BackupFolder()),
            (std::vector<std::string>{"Notes Reminder.lnk", "Office Startup.lnk", "StartProg.Dat", "launch.bat"}));
  EXPECT_TRUE(platform::getFileAttributes(machine.BackupIndex()) & platform::FILE_ATTRIBUTE_HIDDEN);
  const std::string run = StartupMachine::RunKey();
  // Each line holds the root name, key path, value name and data joined by bars. The data is
  // stored unexpanded and can hold bars of its own, as Java's does. The lines follow the scan
  // order: machine Run, machine RunOnce, user Run, user RunServices.
  EXPECT_EQ(machine.BackupLines(), (std::vector<std::string>{
                                       "HKEY_LOCAL_MACHINE|" + run + "|NvCpl|rundll32.exe nvcpl.dll,Start",
                                       "HKEY_LOCAL_MACHINE|" + StartupMachine::RunKey("RunOnce") +
                                           "|Java|\"C:\\Program Files\\Vendor\\jusched.exe\" | piped",
                                       "HKEY_CURRENT_USER|" + run + "|Lost|lost.exe /silent",
                                       "HKEY_CURRENT_USER|" + StartupMachine::RunKey("RunServices") +
                                           "|Expanding|%ProgramFiles%\\Vendor\\tool.exe",
                                   }));
  EXPECT_TRUE(StartupMachine::RunValue(kMachine, "Tool"));
  EXPECT_TRUE(StartupMachine::RunValue(kUser, "Agent"));
  for (const auto& [root, name, key] :
       {std::tuple{kMachine, "NvCpl", "Run"}, std::tuple{kMachine, "Java", "RunOnce"}, std::tuple{kUser, "Lost", "Run"},
        std::tuple{kUser, "Expanding", "RunServices"}})
    EXPECT_FALSE(StartupMachine::RunValue(root, name, key)) << name;

  // Everything comes back: the values as text values, every Startup file into the user's folder.
  EXPECT_TRUE(engine.RestoreAll());
  EXPECT_EQ(StartupMachine::RunValue(kMachine, "NvCpl"), "rundll32.exe nvcpl.dll,Start");
  EXPECT_EQ(StartupMachine::RunValue(kMachine, "Java", "RunOnce"),
            "\"C:\\Program Files\\Vendor\\jusched.exe\" | piped");
  EXPECT_EQ(StartupMachine::RunValue(kUser, "Lost"), "lost.exe /silent");
  EXPECT_EQ(StartupMachine::RunValue(kUser, "Expanding", "RunServices"), "%ProgramFiles%\\Vendor\\tool.exe");
  // Expanding was a REG_EXPAND_SZ value but comes back as REG_SZ; the backup line does not carry
  // the value type.
  EXPECT_EQ(StartupMachine::RunValueType(kUser, "Expanding", "RunServices"), platform::REG_SZ);
  EXPECT_EQ(machine.NamesIn(userStartup),
            (std::vector<std::string>{"Hangul IME.lnk", "Notes Reminder.lnk", "Office Startup.lnk", "launch.bat"}));
  // The shortcut that came from the common folder is restored byte for byte.
  EXPECT_EQ(machine.ReadFile(userStartup + "\\Office Startup.lnk"), demo::ShortcutFile("osa.exe"));
  // A full restore empties the backup folder, index included.
  EXPECT_TRUE(machine.NamesIn(machine.BackupFolder()).empty());

  // A second restore finds no StartProg.Dat and does nothing.
  StartupMachine::SetRunValue(kUser, "Lost", "changed since");
  // With no index, RestoreAll returns false and leaves alone a value that was set again since.
  EXPECT_FALSE(engine.RestoreAll());
  EXPECT_EQ(StartupMachine::RunValue(kUser, "Lost"), "changed since");
}

// Optimize leaves two backup lines. A Commit failure on the restore's single hive save means
// neither value comes back. The lines must then stay unchanged, so the next RestoreAll can put
// both back.
TEST_F(StartProgramTest, ARestoreWhoseHiveCannotBeSavedKeepsEveryBackupLine) {
  StartupMachine::SetRunValue(kUser, "First", "first.exe");
  StartupMachine::SetRunValue(kUser, "Second", "second.exe");
  int found = 0, switchedOff = 0;
  CStartProgram engine(machine.installDir());
  engine.Optimize(&found, &switchedOff);
  const std::vector<std::string> lines = machine.BackupLines();
  ASSERT_FALSE(StartupMachine::RunValue(kUser, "First"));
  ASSERT_FALSE(StartupMachine::RunValue(kUser, "Second"));
  // The values are written together in one save of the hive, the first replacement of the restore.
  platform::faults::failNext(platform::faults::FileOperation::Commit, platform::ERROR_DISK_FULL);
  engine.RestoreAll();
  platform::faults::clearFaults();
  // Both values go back in the same save, so one failure leaves both missing.
  EXPECT_FALSE(StartupMachine::RunValue(kUser, "First"));
  EXPECT_EQ(machine.BackupLines(), lines);
  EXPECT_TRUE(engine.RestoreAll());
  EXPECT_EQ(StartupMachine::RunValue(kUser, "First"), "first.exe");
  EXPECT_EQ(StartupMachine::RunValue(kUser, "Second"), "second.exe");
}

TEST_F(StartProgramTest, AStartupFileGoesOnlyWhenTheBackupHoldsACopyOfIt) {
  const std::string startup = machine.UserStartup();
  machine.WriteShortcut(startup, "Older.lnk", "new target.exe");
  machine.WriteShortcut(startup, "Same.lnk", "same.exe");
  // The backup already holds an Older.lnk with other contents and a Same.lnk with equal contents
  // before the pass.
  machine.WriteShortcut(machine.BackupFolder(), "Older.lnk", "older target.exe");
  machine.WriteShortcut(machine.BackupFolder(), "Same.lnk", "same.exe");
  int found = 0, switchedOff = 0;
  CStartProgram(machine.installDir()).Optimize(&found, &switchedOff);
  // An older copy of another file blocks Older.lnk: it stays, and so does that copy. Same.lnk is
  // already backed up byte for byte: it goes.
  EXPECT_EQ(machine.NamesIn(startup), std::vector<std::string>{"Older.lnk"});
  // The differing backup copy is not overwritten, so the earlier backup survives as it was.
  EXPECT_EQ(machine.ReadFile(machine.BackupFolder() + "\\Older.lnk"), demo::ShortcutFile("older target.exe"));
  EXPECT_EQ(machine.ReadFile(startup + "\\Older.lnk"), demo::ShortcutFile("new target.exe"));

  // A copy the disk refuses: the file stays.
  machine.WriteShortcut(startup, "Failing.lnk", "failing.exe");
  // Older.lnk is removed so that the only startup file left is the one whose copy will fail.
  platform::deleteFile(startup + "\\Older.lnk");
  // failNext makes only the next Copy fail. clearFaults afterwards keeps the failure out of later
  // steps.
  platform::faults::failNext(platform::faults::FileOperation::Copy, platform::ERROR_DISK_FULL);
  CStartProgram(machine.installDir()).Optimize(&found, &switchedOff);
  platform::faults::clearFaults();
  EXPECT_EQ(machine.NamesIn(startup), std::vector<std::string>{"Failing.lnk"});
}

// A bar in the value name or a line break in the data would break the one-line, bar-separated
// backup format. Such values stay in place and are not counted.
TEST_F(StartProgramTest, AValueTheBackupLineCannotCarryIsNeverSwitchedOff) {
  StartupMachine::SetRunValue(kUser, "Bar|Name", "lost1.exe");
  StartupMachine::SetRunValue(kUser, "Broken", "lost2.exe\r\nsecond line");
  StartupMachine::SetRunValue(kUser, "Plain", "lost3.exe");
  StartupMachine::SetRunValue(kUser, "한글 이름", "없는프로그램.exe");
  int found = 0, switchedOff = 0;
  CStartProgram(machine.installDir()).Optimize(&found, &switchedOff);
  EXPECT_EQ(switchedOff, 2);
  EXPECT_EQ(StartupMachine::RunValue(kUser, "Bar|Name"), "lost1.exe");
  EXPECT_EQ(StartupMachine::RunValue(kUser, "Broken"), "lost2.exe\r\nsecond line");
  EXPECT_FALSE(StartupMachine::RunValue(kUser, "Plain"));
  // Only Plain and the Korean value were backed up. Non-ASCII names and data round-trip through
  // the index, as the restore below shows.
  EXPECT_EQ(
      machine.BackupLines(),
      (std::vector<std::string>{"HKEY_CURRENT_USER|" + StartupMachine::RunKey() + "|Plain|lost3.exe",
                                "HKEY_CURRENT_USER|" + StartupMachine::RunKey() + "|한글 이름|없는프로그램.exe"}));
  EXPECT_TRUE(CStartProgram(machine.installDir()).RestoreAll());
  EXPECT_EQ(StartupMachine::RunValue(kUser, "한글 이름"), "없는프로그램.exe");
}

// An index another program holds open exclusively cannot be written, and a value is removed only
// after its line is written, so none go.
TEST_F(StartProgramTest, WhileAnotherProgramHoldsTheBackupIndexNoValueIsSwitchedOff) {
  StartupMachine::SetRunValue(kUser, "First", "lost1.exe");
  StartupMachine::SetRunValue(kUser, "Second", "lost2.exe");
  machine.WriteFile(machine.BackupIndex(), "");
  int found = 0, switchedOff = 0;
  {
    // The startup manager's switch-off holds StartProg.Dat for itself.
    auto held = platform::File::open(machine.BackupIndex(), platform::File::Write,
                                     platform::File::Disposition::OpenExisting, {.exclusive = true});
    ASSERT_TRUE(held);
    CStartProgram(machine.installDir()).Optimize(&found, &switchedOff);
  }
  EXPECT_EQ(switchedOff, 0);
  EXPECT_EQ(StartupMachine::RunValue(kUser, "First"), "lost1.exe");
  EXPECT_EQ(StartupMachine::RunValue(kUser, "Second"), "lost2.exe");
  EXPECT_TRUE(machine.BackupLines().empty());

  // Once the handle is closed, the same values are switched off with two lines.
  CStartProgram(machine.installDir()).Optimize(&found, &switchedOff);
  EXPECT_EQ(switchedOff, 2);
  EXPECT_EQ(machine.BackupLines().size(), 2u);
}

TEST_F(StartProgramTest, RestoreKeepsACopyThatCouldNotGoBackAndNeverOverwrites) {
  const std::string startup = machine.UserStartup();
  machine.WriteFile(machine.BackupIndex(), "");
  machine.WriteShortcut(machine.BackupFolder(), "Again.lnk", "old.exe");
  machine.WriteShortcut(startup, "Again.lnk", "made again.exe");
  platform::faults::failNext(platform::faults::FileOperation::Copy, platform::ERROR_DISK_FULL);
  // A failed copy still lets RestoreAll return true. The copy failed on the disk, so the backup
  // copy is kept for a later try.
  EXPECT_TRUE(CStartProgram(machine.installDir()).RestoreAll());
  platform::faults::clearFaults();
  // The copy failed on the disk, not on the existing file: the backup stays.
  EXPECT_EQ(machine.NamesIn(machine.BackupFolder()), std::vector<std::string>{"Again.lnk"});
  // Next time the copy meets the file made again: that one stays as it is, the backup copy goes.
  machine.WriteFile(machine.BackupIndex(), "");
  // The index is written again first, because the previous restore removed it, and RestoreAll
  // returns false without one.
  EXPECT_TRUE(CStartProgram(machine.installDir()).RestoreAll());
  EXPECT_TRUE(machine.NamesIn(machine.BackupFolder()).empty());
  // An existing Startup file with the same name is never overwritten. The stale backup copy is
  // dropped instead.
  EXPECT_EQ(machine.ReadFile(startup + "\\Again.lnk"), demo::ShortcutFile("made again.exe"));
}

TEST_F(StartProgramTest, RestoreReadsEveryLineAndKeepsTheOnesItCannotPutBack) {
  const std::string run = StartupMachine::RunKey();
  // The index mixes a data field containing a bar, a line with only two fields, a 3000-character
  // line, a line ended by a bare LF, and an empty line before a further entry.
  machine.WriteFile(machine.BackupIndex(), "HKEY_CURRENT_USER|" + run +
                                               "|A|a.exe|with a bar\r\n"
                                               "only|two fields\r\n"
                                               "HKEY_LOCAL_MACHINE|" +
                                               run + "|Long|" + std::string(3000, 'x') +
                                               "\r\n"
                                               "HKEY_CURRENT_USER|" +
                                               run +
                                               "|Last|last.exe\n"
                                               "\r\n"
                                               "HKEY_CURRENT_USER|" +
                                               run + "|AfterTheEnd|never.exe\r\n");
  EXPECT_TRUE(CStartProgram(machine.installDir()).RestoreAll());
  // Only the first three bars split the line, so the rest of the line, bars included, is the data.
  EXPECT_EQ(StartupMachine::RunValue(kUser, "A"), "a.exe|with a bar");
  EXPECT_EQ(StartupMachine::RunValue(kMachine, "Long"), std::string(3000, 'x'));  // no line is read in pieces
  // A bare LF ends a line as well as CR LF does.
  EXPECT_EQ(StartupMachine::RunValue(kUser, "Last"), "last.exe");
  EXPECT_FALSE(StartupMachine::RunValue(kUser, "AfterTheEnd"));  // an empty line ends the file
  EXPECT_FALSE(machine.Exists(machine.BackupIndex()));
}

TEST_F(StartProgramTest, DeleteRunValueComparesTheNameExactly) {
  StartupMachine::SetRunValue(kUser, "Exact Name", "a.exe");
  // The value name must match in case: "EXACT NAME" deletes nothing and returns false.
  EXPECT_FALSE(CStartProgram::DeleteRunValue("HKEY_CURRENT_USER", StartupMachine::RunKey(), "EXACT NAME", ""));
  EXPECT_TRUE(StartupMachine::RunValue(kUser, "Exact Name"));
  // Only the text HKEY_LOCAL_MACHINE selects the machine hive; the value lives under the user's,
  // so nothing is found there.
  EXPECT_FALSE(CStartProgram::DeleteRunValue("HKEY_LOCAL_MACHINE", StartupMachine::RunKey(), "Exact Name", ""));
  // Any other root text means the current user, and a deletion returns true.
  EXPECT_TRUE(CStartProgram::DeleteRunValue("anything else is the user", StartupMachine::RunKey(), "Exact Name", ""));
  EXPECT_FALSE(StartupMachine::RunValue(kUser, "Exact Name"));
}

// ---- running programs -------------------------------------------------------------------------------

class StartProgramProcessTest : public StartProgramTest {
 protected:
  // Starts a copy of the probe under a Windows path; it sleeps until it is ended.
  int StartProgram(const std::string& windowsPath) {
    // A probe program is copied to the path only when no file is there yet. Two starts of one path
    // therefore share a single copy.
    if (!machine.Exists(windowsPath)) probe::installProgram(machine.host(windowsPath));
    // The probe is started by its quoted Windows path with a 600-second sleep, long enough to
    // outlive the test. The returned id is what probes.running and probes.handle take.
    return probes.start(probe::quoted(windowsPath) + " sleep 600");
  }
  probe::RunningProbes probes;
};

TEST_F(StartProgramProcessTest, TheOptimizerEndsTheFirstRunningProcessOfASwitchedOffLoader) {
  const int first = StartProgram("C:\\windows\\system32\\rundll32.exe");
  const int second = StartProgram("C:\\windows\\system32\\rundll32.exe");
  const int other = StartProgram("C:\\windows\\system32\\other.exe");
  // The expectations below depend on first having a smaller id than second.
  ASSERT_LT(first, second);
  StartupMachine::SetRunValue(kUser, "Loader", "rundll32.exe shell32.dll,Control_RunDLL");
  int found = 0, switchedOff = 0;
  CStartProgram(machine.installDir()).Optimize(&found, &switchedOff);
  EXPECT_EQ(switchedOff, 1);
  EXPECT_FALSE(probes.running(first));
  EXPECT_TRUE(probes.running(second));
  EXPECT_TRUE(probes.running(other));
  // The ended probe's exit code has all 32 bits set.
  EXPECT_EQ(probes.handle(first).exitCode(), 0xFFFFFFFFu);
}

// Unlike the optimizer, the manager's switch-off ends every process with the program's file name.
// The match ignores case and the folder, so C:\Other\RunDll32.exe is ended too. It also ends
// iexplore.exe, while an unrelated process keeps running.
TEST_F(StartProgramProcessTest, TheStartupManagerEndsEveryProcessOfTheProgramAndTheBrowser) {
  const int first = StartProgram("C:\\windows\\system32\\rundll32.exe");
  const int second = StartProgram("C:\\Other\\RunDll32.exe");
  const int browser = StartProgram("C:\\Program Files\\Internet Explorer\\iexplore.exe");
  const int other = StartProgram("C:\\windows\\system32\\other.exe");
  StartupMachine::SetRunValue(kUser, "Loader", "rundll32.exe shell32.dll,Control_RunDLL");
  CStartProgram manager(machine.installDir(), StartProgramFlavour::StartupManager);
  const auto rows = manager.ListEntries();
  ASSERT_EQ(rows.size(), 1u);
  // A row to be switched off comes ticked, and SwitchOff takes the listed rows as they are.
  EXPECT_TRUE(rows[0].ticked);
  manager.SwitchOff(rows);
  for (const int pid : {first, second, browser}) EXPECT_FALSE(probes.running(pid)) << pid;
  EXPECT_TRUE(probes.running(other));
  EXPECT_FALSE(StartupMachine::RunValue(kUser, "Loader"));
}

}  // namespace
}  // namespace optimization_tests

// ---- the demo machine ----------------------------------------------------------------------------

namespace optimization_tests {
namespace {

// The demo machine with the installation's own ratings: every kind of startup entry is listed and
// judged as the rules say.
TEST(StartupDemoMachine, EveryKindOfEntryIsJudgedByItsRule) {
  testsupport::ScratchFolder scratch;
  // The demo machine is built in a scratch folder and judged with the ratings shipped in the
  // installation directory, not the fixture's rows.
  demo::CreateDemoMachine(scratch / "machine", {.userName = "demo"});
  prefixtool::PrefixSelection selection(scratch / "machine");
  const std::string installDir = platform::toWindowsPath(TESKAR_INSTALL_DIR);
  CStartProgram manager(installDir, StartProgramFlavour::StartupManager);
  std::map<std::string, bool> ticked;
  for (const auto& row : manager.ListEntries())
    ticked[row.source == optimization::StartupListRow::Source::RunKey ? row.run.valueName : row.file.name] = row.ticked;
  const std::pair<const char*, bool> expected[] = {
      {"DisplaySettings", false},    // the loader, found with its version information
      {"Pinger", true},              // directly in Program Files
      {"KT Manager", false},         // the KT folder is exempt
      {"KeyHook", true},             // a hook
      {"Setup Finisher", true},      // no extension
      {"WRDialer", false},           // protected by name
      {"AlbumSync", false},          // quoted: the folder rules read past the quote
      {"FinishUpdate", true},        // msiexec.exe of the demo has no version information
      {"SunJavaUpdateSched", true},  // rated D
      {"ctfmon.exe", false},         // rated U
      {"DownloadAgent", true},       // a 2-character vendor folder
      {"Bob's Tools.lnk", false},    // a single quote: not looked up, not ticked
      {"sync drives.bat", true},
      {"메모 알리미.lnk", true},
      {"QuickTime.lnk", true},
      {"Hangul IME.lnk", false},  // rated K
  };
  for (const auto& [name, tick] : expected) {
    ASSERT_TRUE(ticked.count(name)) << name;
    EXPECT_EQ(ticked[name], tick) << name;
  }
  // A value whose data has no program name is not listed at all.
  EXPECT_FALSE(ticked.count("Empty Quotes"));  // no program name at all
}

// The optimizer's pass with one step failing, with each error a disk or another program gives, or
// killed between a written file and its rename or before a removal: every Run value and startup file
// is where it was or in the backup, and putting everything back returns each of them whole.
class StartupBackupFaults : public StartProgramTest {
 protected:
  // The value name mixes a single quote, a percent sign, a semicolon, Hangul and an emoji. The
  // data quotes a path with an apostrophe that does not exist, so the value is switched off.
  static constexpr char kValueName[] = "O'Brien 100%; 한글 😀";
  // This shortcut is rated D in SetUp, so each pass switches it off.
  static constexpr char kShortcut[] = "Office Startup.lnk";

  // Prepare is called before every round and writes the value and the shortcut afresh, on top of
  // what the last restore put back.
  void Prepare() {
    StartupMachine::SetRunValue(kUser, kValueName, "\"C:\\gone\\it's lost.exe\" /q");
    machine.WriteShortcut(machine.UserStartup(), kShortcut, "office's target.exe");
  }
  void Optimize() {
    int found = 0, switchedOff = 0;
    CStartProgram(machine.installDir()).Optimize(&found, &switchedOff);
  }
  // Each is in its place, or the backup holds it; after RestoreAll each is in its place.
  void ExpectNothingLost() {
    const std::string shortcut = machine.UserStartup() + "\\" + kShortcut;
    const bool valueInPlace = StartupMachine::RunValue(kUser, kValueName).has_value();
    bool valueBackedUp = false;
    for (const std::string& line : machine.BackupLines())
      valueBackedUp = valueBackedUp || line.find(std::string("|") + kValueName + "|") != std::string::npos;
    EXPECT_TRUE(valueInPlace || valueBackedUp);
    const auto inBackup = machine.NamesIn(machine.BackupFolder());
    const bool fileBackedUp =
        std::find(inBackup.begin(), inBackup.end(), kShortcut) != inBackup.end() &&
        machine.ReadFile(machine.BackupFolder() + "\\" + kShortcut) == demo::ShortcutFile("office's target.exe");
    EXPECT_TRUE(platform::fileExists(shortcut) || fileBackedUp);
    if (platform::fileExists(shortcut))
      EXPECT_EQ(machine.ReadFile(shortcut), demo::ShortcutFile("office's target.exe"));

    // Whatever state the pass left, one RestoreAll must return both the value and the shortcut
    // intact.
    CStartProgram(machine.installDir()).RestoreAll();
    EXPECT_EQ(StartupMachine::RunValue(kUser, kValueName), "\"C:\\gone\\it's lost.exe\" /q");
    EXPECT_EQ(machine.ReadFile(shortcut), demo::ShortcutFile("office's target.exe"));
  }
};

TEST_F(StartupBackupFaults, NoFailingStepOfTheOptimizerLosesAStartupEntry) {
  using platform::faults::FileOperation;
  // Eight operations times three errors gives 24 failing rounds after the first round without a
  // failure.
  const FileOperation steps[] = {FileOperation::Open,   FileOperation::Read,           FileOperation::Write,
                                 FileOperation::Copy,   FileOperation::Move,           FileOperation::Delete,
                                 FileOperation::Commit, FileOperation::CreateDirectory};
  const long errors[] = {platform::ERROR_ACCESS_DENIED, platform::ERROR_SHARING_VIOLATION, platform::ERROR_DISK_FULL};
  // Without a fault, both go into the backup.
  Prepare();
  Optimize();
  EXPECT_FALSE(StartupMachine::RunValue(kUser, kValueName));
  EXPECT_FALSE(platform::fileExists(machine.UserStartup() + "\\" + kShortcut));
  ExpectNothingLost();
  for (const FileOperation step : steps) {
    for (const long error : errors) {
      SCOPED_TRACE("step " + std::to_string(static_cast<int>(step)) + ", error " + std::to_string(error));
      Prepare();
      // Only the next operation of that kind fails. Clearing afterwards keeps the restore inside
      // ExpectNothingLost free of the failure.
      platform::faults::failNext(step, error);
      Optimize();
      platform::faults::clearFaults();
      ExpectNothingLost();
    }
  }
}

TEST_F(StartupBackupFaults, AnOptimizerKilledMidWayLosesNoStartupEntry) {
  using platform::faults::FileOperation;
  for (const FileOperation step : {FileOperation::Commit, FileOperation::Delete, FileOperation::Write}) {
    SCOPED_TRACE("killed at step " + std::to_string(static_cast<int>(step)));
    Prepare();
    // The block runs in a child process, which killAtNext ends with SIGKILL at the chosen step.
    // ExpectNothingLost then checks, in the parent, the files and values the child left.
    EXPECT_EXIT(
        {
          platform::faults::killAtNext(step);
          Optimize();
          std::exit(0);  // reached only when the pass never came to the step
        },
        ::testing::KilledBySignal(SIGKILL), "");
    ExpectNothingLost();
  }
}

}  // namespace
}  // namespace optimization_tests
