// Detection: the databases in number order, the base folders and their codes, the file rules with the
// system-protected check, the registry rules, stop and database errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stop_token>

#include "tests/spyware_engine/spyware_fixture.h"

namespace spyware_tests {
namespace {

using spyware::FileHit;
using spyware::RegistryHit;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test gets a fresh SpywareMachine, a fake Windows install whose files, registry and
// databases the test writes first. Detect then runs the engine over that machine and hands back
// the recording sink for the test to inspect.
class Detection : public ::testing::Test {
 protected:
  // One detection run on the caller's thread.
  RecordingDetectionSink Detect(std::stop_token stop = {}) {
    // A new engine is built per call on the machine's install folder, so the databases and files
    // the test wrote beforehand are the ones it reads.
    spyware::CSpywareEngine engine(machine.installDir());
    RecordingDetectionSink sink;
    // The run happens on this thread and has returned before the sink is inspected; a default stop
    // token never asks to stop.
    engine.Detect(stop, sink);
    // Every run, whether it finds something, stops or fails, must end with exactly one finished
    // report; checking it here covers every test that uses the helper.
    EXPECT_EQ(sink.finished, 1);
    return sink;
  }

  SpywareMachine machine;
};

TEST_F(Detection, BaseFoldersAreTheMachinesWithForwardSlashes) {
  // The base folders are available straight from the constructed engine, with no detection run.
  const spyware::CSpywareEngine engine(machine.installDir());
  const spyware::BaseFolders& folders = engine.Folders();
  // The machine's Windows paths come back with forward slashes, so the expected home folder is
  // built the same way.
  const std::string home = "C:/users/" + machine.user();
  EXPECT_EQ(folders.windows, "C:/windows");
  EXPECT_EQ(folders.system, "C:/windows/system32");
  EXPECT_EQ(folders.systemDrive, "C:");
  EXPECT_EQ(folders.userHome, home);
  EXPECT_EQ(folders.desktop, home + "/Desktop");
  EXPECT_EQ(folders.startup, home + "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/StartUp");
  EXPECT_EQ(folders.favorites, home + "/Favorites");
}

// Each case becomes program i + 1 with a single file row of the same number. Results come back in
// program number order, so result i answers case i and must carry exactly the one hit expected.
TEST_F(Detection, FileRulesPlaceEachNameBelowTheFolderOfItsCode) {
  const std::string home = machine.home();
  // explorer.exe exists but is on the protected list, so its case below expects nothing.
  machine.WriteFile("C:\\windows\\kwsvc.exe", "k");
  machine.WriteFile("C:\\windows\\explorer.exe", "the shell");
  machine.WriteFile("C:\\rootfile.txt", "r");
  machine.WriteFile(home + "\\AppData\\Local\\PopRich\\poprich.exe", "p");
  machine.WriteFile(home + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\run.lnk", "l");
  machine.WriteFile("C:\\Program Files\\Web\\web.exe", "w");

  struct Case {
    SqlValue code, sysdir, name;
    std::optional<FileHit> hit;
  };
  const std::string homeSlashed = "C:/users/" + machine.user();
  // Code 1 places a name under the Windows folder, 2 under the user's home, 3 under StartUp and 5
  // under the Desktop. A row without a code goes under the system drive, and so does an unknown
  // code such as "01". The folder text is joined after a slash as written, so
  // "AppData\\Local\\PopRich" keeps its backslashes in the hit. The last two cases leave the
  // missing Gone folder with ".." in either separator style and are found; the hit keeps folder
  // and name as the rule gave them.
  const std::vector<Case> cases = {
      {"1", {}, "kwsvc.exe", FileHit{"C:/windows", "kwsvc.exe"}},
      {"1", {}, "rootfile.txt", std::nullopt},
      {"01", {}, "rootfile.txt", FileHit{"C:", "rootfile.txt"}},  // codes compare exactly: "01" is no code
      {"6", {}, {}, std::nullopt},                                // a protected code needs a name
      {"4", "system32", "", std::nullopt},
      {"5", {}, {}, FileHit{homeSlashed + "/Desktop", ""}},  // the Desktop folder itself
      {"2", "AppData/Local/PopRich", "poprich.exe", FileHit{homeSlashed + "/AppData/Local/PopRich", "poprich.exe"}},
      {"2", "AppData\\Local\\PopRich", {}, FileHit{homeSlashed + "/AppData\\Local\\PopRich", ""}},
      {"3",
       {},
       "run.lnk",
       FileHit{homeSlashed + "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/StartUp", "run.lnk"}},
      {{}, "Program Files/Web", {}, FileHit{"C:/Program Files/Web", ""}},
      {"1", {}, "explorer.exe", std::nullopt},  // a name Windows protects
      {"6", {}, "missing.dll", std::nullopt},
      // Several names below one missing folder, then a name that leaves it for a file that is there.
      {{}, "Program Files/Gone", "web.exe", std::nullopt},
      {{}, "Program Files/GONE", "WEB.EXE", std::nullopt},
      {{}, "Program Files/Gone", "..\\Web\\web.exe", FileHit{"C:/Program Files/Gone", "..\\Web\\web.exe"}},
      {{}, "Program Files/Gone", "../Web/web.exe", FileHit{"C:/Program Files/Gone", "../Web/web.exe"}},
  };
  std::vector<ProgramRow> programs;
  std::vector<FileRow> files;
  for (size_t i = 0; i < cases.size(); ++i) {
    // The number joins a program row to its file row; starting at 1 keeps it equal to the case's
    // position plus one.
    const int number = static_cast<int>(i) + 1;
    programs.push_back({number, "adware", "program " + std::to_string(number)});
    files.push_back({number, cases[i].code, cases[i].sysdir, cases[i].name});
  }
  // Database number 1 is the first one the engine reads; with no database 2 it is also the last.
  machine.WriteSpywareDatabase(1, programs, files);

  const RecordingDetectionSink sink = Detect();
  // A result is reported for every program, found or not, so the counts must match.
  ASSERT_EQ(sink.results.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const spyware::ProgramResult& result = sink.results[i];
    EXPECT_EQ(result.number, static_cast<int>(i) + 1);
    EXPECT_EQ(result.found, cases[i].hit.has_value()) << "case " << i + 1;
    if (cases[i].hit) {
      EXPECT_THAT(result.files, ElementsAre(*cases[i].hit)) << "case " << i + 1;
    }
  }
}

TEST_F(Detection, WithADllCacheFolderANameIsProtectedExactlyWhenItIsInThere) {
  machine.WriteFile("C:\\windows\\system32\\dllcache\\GUARD.DLL", "the system's copy");
  // Writing a file inside it makes sub.dll under dllcache a folder, not a file.
  machine.WriteFile("C:\\windows\\system32\\dllcache\\sub.dll\\x", "a folder, not a file");
  machine.WriteFile("C:\\windows\\system32\\guard.dll", "g");
  machine.WriteFile("C:\\windows\\system32\\sub.dll", "s");
  machine.WriteFile("C:\\windows\\explorer.exe", "the shell");
  // Three programs, each with one file rule of the same number.
  machine.WriteSpywareDatabase(1, {{1, "t", "guard"}, {2, "t", "explorer"}, {3, "t", "sub"}},
                               {{1, "6", {}, "guard.dll"}, {2, "1", {}, "explorer.exe"}, {3, "6", {}, "sub.dll"}});

  const RecordingDetectionSink sink = Detect();
  ASSERT_EQ(sink.results.size(), 3u);
  EXPECT_FALSE(sink.Result("guard")->found);
  EXPECT_TRUE(sink.Result("explorer")->found);  // the list of names counts only without the folder
  EXPECT_TRUE(sink.Result("sub")->found);
}

// Without a Desktop shell folder, code 5 has no base, so neither the folder itself nor a name
// below it is placed.
TEST_F(Detection, AFolderTheMachineDoesNotHavePlacesNothing) {
  SpywareMachine::RemoveShellFolder("Desktop");
  // Below an empty Desktop the name would name a path of the host's root.
  testsupport::ScratchFolder hostFolder;
  testsupport::writeFile(hostFolder / "x", "outside the machine");
  // Dropping the leading slash of the host path leaves a relative name. Joined after an empty base
  // and a slash, it would give the host file back, and the rule must still find nothing.
  const std::string hostRelative = (hostFolder / "x").string().substr(1);
  machine.WriteSpywareDatabase(1, {{1, "t", "desktop"}, {2, "t", "host"}},
                               {{1, "5", {}, {}}, {2, "5", {}, hostRelative}});

  const RecordingDetectionSink sink = Detect();
  ASSERT_EQ(sink.results.size(), 2u);
  EXPECT_FALSE(sink.results[0].found);
  EXPECT_FALSE(sink.results[1].found);
}

// Each case becomes program i + 1 with one pattern row. A hit names its root by number, 1 for
// HKEY_LOCAL_MACHINE and 4 for HKEY_CURRENT_USER, and gives its key upper-cased; value names and
// data keep their case.
TEST_F(Detection, RegistryRulesDecideOnTheKeyTheValueOrItsExactData) {
  using platform::HKEY_CURRENT_USER;
  using platform::HKEY_LOCAL_MACHINE;
  // Under Classes\CLSID a key is found through its InprocServer32 subkey. {A} has one, so it is
  // hit with that subkey and the rule's value name as given; {B} exists without one and is not
  // found.
  CreateKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{A}\\InprocServer32");
  CreateKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{B}");
  ASSERT_EQ(platform::RegWriteString(HKEY_CURRENT_USER, "Software\\Demo", "Name", "abc"), 0);
  ASSERT_EQ(platform::RegWriteString(HKEY_CURRENT_USER, "Software\\Demo", "Path", "C:\\windows\\kwsvc.exe"), 0);
  ASSERT_EQ(platform::RegWriteString(HKEY_CURRENT_USER, "Software\\Demo", "", "def"), 0);
  // SharedDlls names a value by the file's full path. A rule naming kwsvc.exe with code 1 matches
  // it by joining the name to the Windows folder, just as the Path case matches the value's data.
  ASSERT_EQ(platform::RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\SharedDlls", "C:\\windows\\kwsvc.exe", 1), 0);
  // The ModuleUsage subkey is itself named by a path with forward slashes; the code 6 rule naming
  // spy.dll finds it, and the hit is that subkey.
  CreateKey(HKEY_LOCAL_MACHINE,
            "Software\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage\\C:/windows/system32/spy.dll");

  struct Case {
    PatternRow row;
    std::optional<RegistryHit> hit;
  };
  // Data is compared exactly, so "ABC" misses "abc". A root name must be spelled as listed, so
  // lower case misses. A rule with a key alone hits with an empty name and data, and a rule with
  // no name but data "def" matches the default value.
  const std::vector<Case> cases = {
      {{0, "HKEY_LOCAL_MACHINE", "Software\\Classes\\CLSID\\{A}", "whatever"},
       RegistryHit{1, "SOFTWARE\\CLASSES\\CLSID\\{A}\\INPROCSERVER32", "whatever", ""}},
      {{0, "HKEY_LOCAL_MACHINE", "Software\\Classes\\CLSID\\{B}"}, std::nullopt},
      {{0, "HKEY_CURRENT_USER", "Software\\Demo", "Name", "abc"}, RegistryHit{4, "SOFTWARE\\DEMO", "Name", "abc"}},
      {{0, "HKEY_CURRENT_USER", "Software\\Demo", "Name", "ABC"}, std::nullopt},
      {{0, "HKEY_CURRENT_USER", "Software\\Demo", "Path", "kwsvc.exe", {}, "1"},
       RegistryHit{4, "SOFTWARE\\DEMO", "Path", "C:\\windows\\kwsvc.exe"}},
      {{0, "HKEY_CURRENT_USER", "Software\\Demo", "Missing"}, std::nullopt},
      {{0, "HKEY_CURRENT_USER", "Software\\Demo"}, RegistryHit{4, "SOFTWARE\\DEMO", "", ""}},
      {{0, "HKEY_CURRENT_USER", "Software\\Demo", {}, "def"}, RegistryHit{4, "SOFTWARE\\DEMO", "", "def"}},
      {{0, "hkey_current_user", "Software\\Demo"}, std::nullopt},
      {{0, "HKEY_CURRENT_CONFIG", "Software\\Demo"}, std::nullopt},  // each root keeps its own keys
      {{0, "HKEY_LOCAL_MACHINE", "Software\\SharedDlls", "kwsvc.exe", {}, "1"},
       RegistryHit{1, "SOFTWARE\\SHAREDDLLS", "C:\\windows\\kwsvc.exe", ""}},
      {{0, "HKEY_LOCAL_MACHINE", "Software\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage", "spy.dll", {}, "6"},
       RegistryHit{1, "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\MODULEUSAGE\\C:/windows/system32/spy.dll", "",
                   ""}},
  };
  std::vector<ProgramRow> programs;
  std::vector<PatternRow> patterns;
  for (size_t i = 0; i < cases.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    programs.push_back({number, "t", "program " + std::to_string(number)});
    // The cases carry 0 as their number; stamping i + 1 here joins each pattern to its program.
    PatternRow row = cases[i].row;
    row.inputNo = number;
    patterns.push_back(row);
  }
  // There are no file rules, so any hit can only come from the registry patterns.
  machine.WriteSpywareDatabase(1, programs, {}, patterns);

  const RecordingDetectionSink sink = Detect();
  ASSERT_EQ(sink.results.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    // The message names the case by its 1-based number, as in the table.
    EXPECT_EQ(sink.results[i].found, cases[i].hit.has_value()) << "case " << i + 1;
    if (cases[i].hit) {
      EXPECT_THAT(sink.results[i].registry, ElementsAre(*cases[i].hit)) << "case " << i + 1;
    }
  }
}

// Keys below a parent found missing, or missing from their parent's list, are not looked up; every
// other key still is: keys of a listed parent in any case spelling, a key whose name only begins as
// a missing key's, the same path below another root, paths with empty names, keys of a parent whose
// list holds a name beyond ASCII, keys below the classes root.
TEST_F(Detection, KeysBelowAMissingKeyStayMissingAndEveryOtherKeyIsFound) {
  using platform::HKEY_CURRENT_USER;
  using platform::HKEY_LOCAL_MACHINE;
  // GoneToo begins like the missing Gone key, yet it must be found.
  CreateKey(HKEY_CURRENT_USER, "Software\\GoneToo");
  CreateKey(HKEY_CURRENT_USER, "Software\\Vendor\\Here\\Sub");
  // This is the same path as the HKEY_CURRENT_USER cases, but under HKEY_LOCAL_MACHINE; a key
  // missing under one root must not hide it here.
  CreateKey(HKEY_LOCAL_MACHINE, "Software\\Gone\\P3");
  // Mixed lists a name beyond ASCII, so its list cannot rule keys out. The KÜCHE case is therefore
  // looked up and found, even though ü and Ü differ beyond ASCII.
  CreateKey(HKEY_CURRENT_USER, "Software\\Mixed\\K\u00fcche");
  CreateKey(HKEY_CURRENT_USER, "Software\\Mixed\\Plain");
  // Keys under HKEY_CLASSES_ROOT are read from here: the Listed\Here case finds this key.
  CreateKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\Listed\\Here");
  struct Case {
    const char* root;
    const char* path;
    bool found;
  };
  // Doubled backslashes give empty names that are passed over: Vendor\\\\Here is found like
  // Vendor\\Here, while Gone\\\\P5 stays missing. Küche was created under Mixed, not under Vendor,
  // so it is missing there.
  const std::vector<Case> cases = {
      {"HKEY_CURRENT_USER", "Software\\Gone\\P1", false},
      {"HKEY_CURRENT_USER", "Software\\Gone\\P2", false},  // the parent is looked up: missing
      {"HKEY_CURRENT_USER", "Software\\Gone\\P3\\Deep", false},
      {"HKEY_CURRENT_USER", "Software\\GoneToo", true},
      {"HKEY_CURRENT_USER", "SOFTWARE\\gone\\p4", false},
      {"HKEY_CURRENT_USER", "Software\\\\Gone\\\\P5", false},
      {"HKEY_LOCAL_MACHINE", "Software\\Gone\\P3", true},
      {"HKEY_CURRENT_USER", "Software\\Vendor\\M1", false},
      {"HKEY_CURRENT_USER", "Software\\Vendor\\M2", false},  // the parent is looked up: present
      {"HKEY_CURRENT_USER", "Software\\Vendor\\Here", true},
      {"HKEY_CURRENT_USER", "Software\\Vendor\\M3\\Deep", false},
      {"HKEY_CURRENT_USER", "Software\\Vendor\\Here\\Sub", true},
      {"HKEY_CURRENT_USER", "Software\\Vendor\\\\Here", true},
      {"HKEY_CURRENT_USER", "software\\vendor\\here\\sub", true},
      {"HKEY_CURRENT_USER", "Software\\Vendor\\K\u00fcche", false},
      {"HKEY_CURRENT_USER", "Software\\Mixed\\M1", false},
      {"HKEY_CURRENT_USER", "Software\\Mixed\\M2", false},  // listed: a name beyond ASCII
      {"HKEY_CURRENT_USER", "Software\\Mixed\\Plain", true},
      {"HKEY_CURRENT_USER", "Software\\Mixed\\KÜCHE", true},
      {"HKEY_CLASSES_ROOT", "Listed\\M1", false},
      {"HKEY_CLASSES_ROOT", "Listed\\M2", false},
      {"HKEY_CLASSES_ROOT", "Listed\\Here", true},
  };
  std::vector<ProgramRow> programs;
  std::vector<PatternRow> patterns;
  for (size_t i = 0; i < cases.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    programs.push_back({number, "t", "program " + std::to_string(number)});
    // Each pattern has only a root and a key path, so the key's presence alone decides.
    patterns.push_back({number, cases[i].root, cases[i].path});
  }
  machine.WriteSpywareDatabase(1, programs, {}, patterns);

  const RecordingDetectionSink sink = Detect();
  ASSERT_EQ(sink.results.size(), cases.size());
  // The message names the path of a failing case.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(sink.results[i].found, cases[i].found) << cases[i].path;
}

// One program has a file rule and a registry rule of the same number, and both match.
TEST_F(Detection, ATraceFoundEitherWayFindsTheProgramAndCarriesBothLists) {
  machine.WriteFile("C:\\windows\\kwsvc.exe", "k");
  CreateKey(platform::HKEY_LOCAL_MACHINE, "Software\\KeyWatch");
  // The program row's fourth field is the risk copied into the result.
  machine.WriteSpywareDatabase(1, {{7, "keylogger", "KeyWatch", "very high"}}, {{7, "1", {}, "kwsvc.exe"}},
                               {{7, "HKEY_LOCAL_MACHINE", "Software\\KeyWatch"}});
  const RecordingDetectionSink sink = Detect();
  ASSERT_EQ(sink.results.size(), 1u);
  const spyware::ProgramResult& result = sink.results[0];
  EXPECT_TRUE(result.found);
  EXPECT_EQ(result.number, 7);
  EXPECT_EQ(result.type, "keylogger");
  EXPECT_EQ(result.risk, "very high");
  EXPECT_THAT(result.files, ElementsAre(FileHit{"C:/windows", "kwsvc.exe"}));
  EXPECT_THAT(result.registry, ElementsAre(RegistryHit{1, "SOFTWARE\\KEYWATCH", "", ""}));
  // Root number 1 becomes its full root name in front of the key.
  EXPECT_EQ(result.registry[0].DisplayText(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\KEYWATCH");
  // One program found makes the outcome 1.
  EXPECT_EQ(sink.summary.found, 1);
  EXPECT_EQ(sink.summary.Outcome(), 1);
}

// Database 3 is missing, so database 4 is never opened. Within database 1 the rows were written as
// 2 then 1, yet they come back as a then b, and database 2's c follows.
TEST_F(Detection, DatabasesAreReadInNumberOrderUpToTheFirstMissingNumber) {
  machine.WriteSpywareDatabase(1, {{2, "t", "b"}, {1, "t", "a"}});
  machine.WriteSpywareDatabase(2, {{1, "t", "c"}});
  machine.WriteSpywareDatabase(4, {{1, "t", "never read"}});
  const RecordingDetectionSink sink = Detect();
  std::vector<std::string> names;
  for (const spyware::ProgramResult& result : sink.results) names.push_back(result.name);
  EXPECT_THAT(names, ElementsAre("a", "b", "c"));
  // Row indexes keep counting across databases rather than restarting in each one.
  EXPECT_THAT(sink.indexes, ElementsAre(0u, 1u, 2u));
  ASSERT_EQ(sink.counters.size(), 3u);
  // Progress is reported once per program, and the total covers all programs of the databases
  // read, 3 here.
  EXPECT_EQ(sink.counters.back().done, 3u);
  EXPECT_EQ(sink.counters.back().total, 3u);
  EXPECT_EQ(sink.summary.total, 3);
  EXPECT_EQ(sink.summary.Outcome(), 0);
  EXPECT_THAT(sink.errors, IsEmpty());
}

// There is no database file at all: no results, outcome 0, and the fixture still checks the single
// finished report.
TEST_F(Detection, WithoutDatabasesNothingIsFound) {
  const RecordingDetectionSink sink = Detect();
  EXPECT_THAT(sink.results, IsEmpty());
  EXPECT_EQ(sink.summary.Outcome(), 0);
}

// The sink asks to stop while recording the first row. The engine ends after that one program,
// reports finished, and marks the run stopped with outcome -1.
TEST_F(Detection, AStopEndsTheRunWithMinusOne) {
  machine.WriteSpywareDatabase(1, {{1, "t", "a"}, {2, "t", "b"}, {3, "t", "c"}});
  std::stop_source stop;
  class StoppingSink : public RecordingDetectionSink {
   public:
    explicit StoppingSink(std::stop_source& stop) : stop_(stop) {}
    // The base class records the row first, so the one result is kept before the stop is asked.
    void RowAdded(size_t index, const spyware::ProgramResult& result) override {
      RecordingDetectionSink::RowAdded(index, result);
      stop_.request_stop();
    }

   private:
    // The sink holds the test's stop source by reference; both live until the end of the test.
    std::stop_source& stop_;
  } sink(stop);
  // Called directly rather than through the fixture helper, so the stopping sink and the source's
  // token are the ones used.
  spyware::CSpywareEngine engine(machine.installDir());
  engine.Detect(stop.get_token(), sink);
  EXPECT_EQ(sink.results.size(), 1u);
  EXPECT_EQ(sink.finished, 1);
  EXPECT_TRUE(sink.summary.stopped);
  EXPECT_EQ(sink.summary.Outcome(), -1);
}

// Start runs detection on a worker and Join waits for it. The same engine is started again once
// the first worker has been joined.
TEST_F(Detection, TheEnginesWorkerRunsAndStops) {
  machine.WriteSpywareDatabase(1, {{1, "t", "a"}});
  spyware::CSpywareEngine engine(machine.installDir());
  RecordingDetectionSink sink;
  ASSERT_TRUE(engine.Start(sink));
  engine.Join();
  EXPECT_EQ(sink.finished, 1);
  EXPECT_EQ(sink.summary.Outcome(), 0);

  // A stop asked for before the worker looks is kept.
  RecordingDetectionSink stopped;
  ASSERT_TRUE(engine.Start(stopped));
  engine.Stop();
  engine.Join();
  EXPECT_EQ(stopped.finished, 1);
  // The worker may finish its one program before the stop arrives, so either a stopped run or a
  // complete run with one result is accepted.
  EXPECT_TRUE(stopped.summary.stopped || stopped.results.size() == 1u);
}

// Database 2 exists but cannot be read as a protected database. The error is reported, the results
// of database 1 stay, and the outcome follows what was found.
TEST_F(Detection, AnUnreadableDatabaseIsReportedAndTheRunEndsWithWhatItFound) {
  machine.WriteFile("C:\\windows\\kwsvc.exe", "k");
  machine.WriteSpywareDatabase(1, {{1, "t", "a"}}, {{1, "1", {}, "kwsvc.exe"}});
  machine.WriteFile(spyware::SpywareDatabasePath(machine.installDir(), 2), "not a protected database");
  const RecordingDetectionSink sink = Detect();
  EXPECT_FALSE(sink.errors.empty());
  EXPECT_TRUE(sink.summary.databaseError);
  ASSERT_EQ(sink.results.size(), 1u);
  EXPECT_TRUE(sink.results[0].found);
  EXPECT_EQ(sink.summary.Outcome(), 1);
}

// Root numbers 1 to 4 give the names below; 5 has no name and leaves only the backslash. A value
// name comes in braces, with "=data" added when there is data, so an empty name with data shows as
// {=data}.
TEST_F(Detection, DisplayTextsOfRegistryTraces) {
  struct Case {
    RegistryHit hit;
    std::string text;
  };
  const Case cases[] = {
      {{1, "SOFTWARE\\X", "", ""}, "HKEY_LOCAL_MACHINE\\SOFTWARE\\X"},
      {{4, "SOFTWARE\\X", "Name", ""}, "HKEY_CURRENT_USER\\SOFTWARE\\X\\{Name}"},
      {{2, "CLSID\\{A}", "Name", "data"}, "HKEY_CLASSES_ROOT\\CLSID\\{A}\\{Name=data}"},
      {{3, "S-1\\X", "", "data"}, "HKEY_USERS\\S-1\\X\\{=data}"},
      {{5, "SOFTWARE\\X", "", ""}, "\\SOFTWARE\\X"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hit.DisplayText(), c.text);
}

}  // namespace
}  // namespace spyware_tests
