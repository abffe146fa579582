// The system optimizer: its rules, a whole run on a temporary machine, and the restore of the state
// before the oldest run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "common/registry/registry_wrapper.h"
#include "platform/shell.h"
#include "tests/optimization_engine/optimizer_fixture.h"
#include "tests/support/wine_prefix.h"
#include "tools/teskarun-demo/demo_items.h"
#include "tools/teskarun-demo/demo_machine.h"

namespace optimization_tests {
namespace {

using optimization::ChooseStartType;
using optimization::CSystemOptimizer;
using optimization::OptimizerCounters;
const platform::HKEY kMachine = platform::HKEY_LOCAL_MACHINE;
const platform::HKEY kUser = platform::HKEY_CURRENT_USER;

// Each row gives a service name, the service text of eight '0'/'1' characters, the recommended
// start type and the type the first matching rule must choose. The types are the Windows service
// start values: 2 automatic, 3 on demand, 4 disabled. Take RasAuto and rasman with the same text
// "01000000": they get 3 and 2, so rule 1 picks the type by service name. An empty text matches no
// character rule, so Themes falls back to its recommendation of 4, while srservice still gets 2.
TEST(ServiceRules, TheFirstMatchingRuleChoosesTheStartType) {
  struct Case {
    const char* service;
    const char* serviceText;
    int recommended;
    int chosen;
  };
  const Case cases[] = {
      {"RasAuto", "01000000", 4, 3},           // rule 1: demand for the auto-dialler
      {"rasman", "01000000", 4, 2},            // rule 1, names without regard to case
      {"ProtectedStorage", "01000000", 4, 2},  // rule 1
      {"RasAuto", "00000010", 4, 4},           // B[6] "1": no rule for it
      {"WZCSVC", "00100010", 4, 2},            // rule 2: check box 1059
      {"Dnscache", "00100010", 4, 2},
      {"stisvc", "00000110", 4, 2},  // rule 3: check box 1215
      {"stisvc", "00000010", 4, 4},
      {"Themes", "00000000", 4, 2},  // rule 4: check box 1063 not ticked
      {"Themes", "00000010", 4, 4},
      {"ProtectedStorage", "00000011", 4, 2},  // rule 5: the mail-account character
      {"ProtectedStorage", "00000010", 4, 4},
      {"wuauserv", "00000000", 4, 2},  // rule 6
      {"SharedAccess", "00000000", 3, 2},
      {"BITS", "00000010", 3, 3},
      {"srservice", "00000010", 4, 2},  // rule 7: always automatic
      {"srservice", "", 4, 2},
      {"Alerter", "00000000", 4, 4},  // rule 8: the recommendation
      {"Alerter", "11111111", 3, 3},
      {"Themes", "", 4, 4},  // characters that are not there match no rule
  };
  // The name and text are streamed with each failure so that the failing row can be told apart
  // among rows that share a service.
  for (const Case& c : cases)
    EXPECT_EQ(ChooseStartType(c.service, c.recommended, c.serviceText), c.chosen) << c.service << " " << c.serviceText;
}

// ComputeResultScores turns the six counters into the ratio and the twelve numbers for the result
// page. The second number follows 100 times the ratio: 259/241 is about 1.0747, giving 107, and
// 300/75 is 4, giving 400. The whole array is compared at once, so a wrong entry shows with its
// neighbours.
TEST(ResultPage, ScoresAndTheTwelveNumbers) {
  struct Case {
    OptimizerCounters counters;
    double ratio;
    std::array<int, 12> arguments;
  };
  const Case cases[] = {
      // AB 10, AR 4, DB 5, DR 20, S 8, L 3: before 300-30-5-24 = 241, after (100-4-3)*3-20 = 259.
      {{10, 4, 5, 20, 8, 3}, 259.0 / 241, {100, 107, 10, 6, 8, 5, 56, 61, 20, 12, 16, 10}},
      // After below before: after is raised to before, f = 1.
      {{5, 40, 10, 90, 2, 2}, 1.0, {100, 100, 5, 0, 2, 0, 61, 61, 10, 0, 4, 0}},
      // Many switched off: z is 61 once 2y passes 60; the bars stop at 61.
      {{40, 0, 0, 0, 35, 0}, 300.0 / 75, {100, 400, 40, 40, 35, 35, 15, 61, 61, 61, 61, 61}},
      // A machine scored at zero or below: no ratio, f = 1 (no division by zero).
      {{80, 0, 30, 0, 30, 30}, 1.0, {100, 100, 80, 80, 30, 0, 61, 61, 61, 61, 60, 0}},
  };
  for (const Case& c : cases) {
    const auto scores = optimization::ComputeResultScores(c.counters);
    // The expected ratio is written as the same division the code makes, so EXPECT_DOUBLE_EQ's
    // few-ulp tolerance is enough.
    EXPECT_DOUBLE_EQ(scores.ratio, c.ratio);
    EXPECT_EQ(scores.arguments, c.arguments);
  }
}

// Flags and widths of integer conversions are honoured: "%3d" with 10 gives " 10", "%-3d" with 6
// gives "6  ", and "%03d" with 8 gives "008". "%%" becomes a single '%', so "%%d" comes out as the
// literal "%d".
TEST(ResultPage, TheTemplateIsFilledAsTextNeverAsAFormat) {
  const std::array<int, 12> numbers = {100, 107, 10, 6, 8, 5, 56, 61, 20, 12, 16, 10};
  EXPECT_EQ(optimization::FillResultPage("a %d b %i c %3d|%-3d|%03d %%d %% 100%%", numbers),
            "a 100 b 107 c  10|6  |008 %d % 100%");
  // Only integer conversions take a number; anything else, and any beyond the twelfth, stays as written.
  EXPECT_EQ(optimization::FillResultPage("%s %n %x %d%", numbers), "%s %n %x 100%");
  // Thirteen 'x' characters are followed by fourteen "%d". The first twelve take 100, 107, 10, 6,
  // 8, 5, 56, 61, 20, 12, 16 and 10, run together with no separators, and the last two are left as
  // written.
  EXPECT_EQ(optimization::FillResultPage(std::string(13, 'x') + "%d%d%d%d%d%d%d%d%d%d%d%d%d%d", numbers),
            std::string(13, 'x') + "10010710685566120121610%d%d");
  // A width too large to read leaves the whole directive untouched rather than consuming a number.
  EXPECT_EQ(optimization::FillResultPage("%99999999999d", numbers), "%99999999999d");
}

// BackupNamesAt builds the names from local time and not UTC. So the expected stamp is computed
// with localtime_r for time 0 instead of being a literal, and the test holds in any time zone.
TEST(BackupNames, NamedAfterTheLocalTime) {
  const auto names = optimization::BackupNamesAt(0);
  std::tm local{};
  const std::time_t zero = 0;
  localtime_r(&zero, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y_%m_%d_%H_%M_%S", &local);
  EXPECT_EQ(names.registryFile, std::string("SysRegBackup_") + stamp + ".reg");
  EXPECT_EQ(names.serviceFile, std::string("SysSvcBackup_") + stamp + ".dat");
  // The stamp "%Y_%m_%d_%H_%M_%S" is 19 characters long, and the run time recorded in the row has
  // the same length.
  EXPECT_EQ(names.runTime.size(), 19u);
}

// ---- runs and restores on a machine ----------------------------------------------------------------

const char* kTuningKey = "Software\\TeskarTest\\Tuning";
// Registry keys in this test's own subtree, named by the database rules the fixture writes.
// kAbsentKey is never created by SetUp, so its snapshot is empty before a run. kTreeKey gets a
// Leaf subkey below the ruled value.
const char* kMemoryKey = "Software\\TeskarTest\\Memory";
const char* kAbsentKey = "Software\\TeskarTest\\Absent";
const char* kTreeKey = "Software\\TeskarTest\\Tree";

// Each test gets a fresh OptimizerMachine with services, optimizer rules, registry values and
// startup entries, so a run has something to change and a restore has something to give back.
class OptimizerTest : public ::testing::Test {
 protected:
  // The services are created with start types that differ from most of the recommendations written
  // below, so a run visibly moves them.
  void SetUp() override {
    // "Space Name" holds a space, so the service backup must keep a name with a space on one line
    // with its type.
    for (const auto& [name, start] : std::vector<std::pair<std::string, uint32_t>>{{"RasAuto", 2},
                                                                                   {"RasMan", 2},
                                                                                   {"TapiSrv", 4},
                                                                                   {"ProtectedStorage", 3},
                                                                                   {"WZCSVC", 3},
                                                                                   {"Dnscache", 4},
                                                                                   {"stisvc", 4},
                                                                                   {"Themes", 3},
                                                                                   {"BITS", 2},
                                                                                   {"srservice", 4},
                                                                                   {"Alerter", 2},
                                                                                   {"Messenger", 2},
                                                                                   {"Space Name", 2}})
      OptimizerMachine::AddService(name, start);
    // The first list pairs service names with recommended start types; "NotOnThisMachine" has no
    // service behind it. The second list gives the registry rules as full root-prefixed key names
    // and value names, including one under a key that does not exist.
    machine.WriteOptimizerDatabase({{"RasAuto", 3},
                                    {"RasMan", 3},
                                    {"TapiSrv", 3},
                                    {"ProtectedStorage", 3},
                                    {"WZCSVC", 3},
                                    {"Dnscache", 2},
                                    {"stisvc", 3},
                                    {"Themes", 3},
                                    {"wuauserv", 3},
                                    {"BITS", 3},
                                    {"srservice", 3},
                                    {"Alerter", 4},
                                    {"Messenger", 4},
                                    {"Spooler", 2},
                                    {"Space Name", 4},
                                    {"NotOnThisMachine", 4}},
                                   {{std::string("HKEY_CURRENT_USER\\") + kTuningKey, "MenuShowDelay"},
                                    {std::string("HKEY_CURRENT_USER\\") + kTuningKey, "AutoEndTasks"},
                                    {std::string("HKEY_LOCAL_MACHINE\\") + kMemoryKey, "LargeSystemCache"},
                                    {std::string("HKEY_CURRENT_USER\\") + kAbsentKey, "Anything"},
                                    {std::string("HKEY_CURRENT_USER\\") + kTreeKey, "Top"}});
    // MenuShowDelay, AutoEndTasks and LargeSystemCache are the values named by the rules. The
    // Korean value name, the quotes and the backslashes must survive the export and re-import
    // unchanged.
    platform::RegWriteString(kUser, kTuningKey, "MenuShowDelay", "400");
    platform::RegWriteDword(kUser, kTuningKey, "AutoEndTasks", 0);
    platform::RegWriteString(kUser, kTuningKey, "한글 값", "값 \"따옴표\" \\ 끝");
    platform::RegWriteDword(kMachine, kMemoryKey, "LargeSystemCache", 1);
    platform::RegWriteString(kUser, kTreeKey, "Top", "top");
    platform::RegWriteString(kUser, std::string(kTreeKey) + "\\Leaf", "Inner", "inner");
    // The two wallpaper values are later read back from env.conf after a run, one of them with a
    // non-ASCII path.
    platform::RegWriteString(kUser, "Control Panel\\Desktop", "Wallpaper", "C:\\walls\\sea.bmp");
    platform::RegWriteString(kUser, "Control Panel\\Desktop", "OriginalWallpaper", "C:\\walls\\바다.bmp");

    // Tool's command line names this program, which exists on the machine. The run is expected to
    // keep Tool while it switches Java off.
    machine.WriteProgram("C:\\Program Files\\Vendor\\tool.exe");
    machine.WriteShortcut(machine.UserStartup(), "Notes Reminder.lnk", "notes.exe");
    machine.WriteShortcut(machine.CommonStartup(), "Office Startup.lnk", "osa.exe");
    // Two values under the machine Run key, and one under the user's RunOnce key stored as
    // REG_EXPAND_SZ. The restore test checks that this value comes back with its type.
    StartupMachine::SetRunValue(kMachine, "Tool", "C:\\Program Files\\Vendor\\tool.exe -q");
    StartupMachine::SetRunValue(kMachine, "Java", "C:\\Java\\jusched.exe");
    StartupMachine::SetRunValue(kUser, "Updater", "%APPDATA%\\NoName\\upd.exe /silent", "RunOnce",
                                platform::REG_EXPAND_SZ);
  }

  // What a run changes and a restore must give back.
  struct MachineState {
    std::map<std::string, int> services;
    std::vector<std::string> keys;
    std::vector<std::string> startupFiles;
    // The defaulted equality compares all three members, so one changed value or file makes two
    // states differ.
    bool operator==(const MachineState&) const = default;
    // GoogleTest calls PrintTo on failure. Files are printed up to the '|' only, so their contents
    // do not flood the output.
    friend void PrintTo(const MachineState& state, std::ostream* out) {
      for (const auto& [name, type] : state.services) *out << "\n  service " << name << " " << type;
      for (const auto& line : state.keys) *out << "\n  value " << line;
      for (const auto& line : state.startupFiles) *out << "\n  file " << line.substr(0, line.find('|'));
    }
  };
  // State is built from the current machine each time it is called. The order of keys is fixed by
  // the loops, and the file list is sorted at the end.
  MachineState State() const {
    MachineState state;
    state.services = OptimizerMachine::ServiceStartTypes();
    for (const char* key : {kTuningKey, kAbsentKey, kTreeKey}) {
      for (auto& line : OptimizerMachine::KeySnapshot(kUser, key)) state.keys.push_back(line);
    }
    for (auto& line : OptimizerMachine::KeySnapshot(kMachine, kMemoryKey)) state.keys.push_back(line);
    // RunKeyPlaces supplies each root and key path that holds startup Run values, so the snapshot
    // covers every place the startup pass touches.
    for (const auto& place : optimization::RunKeyPlaces()) {
      for (auto& line : OptimizerMachine::KeySnapshot(place.root, place.keyPath)) state.keys.push_back(line);
    }
    // A Startup file counts wherever it starts from: switched-off files all come back to the user's folder.
    for (const std::string& folder : {machine.UserStartup(), machine.CommonStartup()}) {
      for (const std::string& name : machine.NamesIn(folder))
        state.startupFiles.push_back(name + "|" + machine.ReadFile(folder + "\\" + name));
    }
    // After a restore, files that began in the common Startup folder sit in the user's folder.
    // Sorting keeps equality independent of which folder listed them first.
    std::sort(state.startupFiles.begin(), state.startupFiles.end());
    return state;
  }

  // The defaults are eleven '1' step characters and eight '0' service characters, the case most
  // tests run.
  static optimization::OptimizeRunRecord Record(const std::string& stepText = "11111111111",
                                                const std::string& serviceText = "00000000") {
    return {1, stepText, serviceText};
  }
  // With pauses turned off the run does not wait between phases, which keeps the tests quick.
  optimization::OptimizerOptions Options() const {
    optimization::OptimizerOptions options;
    options.pauses = false;
    return options;
  }
  // A new optimizer is made for each call, so no state is carried between runs except what the
  // machine and its files hold. The config points at env.conf in the installation, where the
  // wallpaper values are kept.
  int Run(RecordingOptimizerSink& sink, const optimization::OptimizeRunRecord& record = Record(),
          std::stop_token stop = {}) {
    CEnvConfig config(machine.installDir() + "\\env.conf");
    CSystemOptimizer optimizer(machine.installDir(), &config, Options());
    return optimizer.Run(record, stop, sink);
  }
  // The restore is given no config object and an empty first argument. The backup it uses comes
  // from the recorded run.
  optimization::OptimizerSummary Restore(RecordingOptimizerSink& sink) {
    CSystemOptimizer optimizer(machine.installDir(), nullptr, Options());
    return optimizer.Restore({}, sink);
  }
  // These are the files named Sys* in the Internet cache folder, where clear-text backups are
  // written while a run or restore works. An empty list means none was left behind.
  std::vector<std::string> CacheBackups() const {
    std::vector<std::string> names;
    for (const auto& entry :
         platform::findFiles(*platform::getSpecialFolderPath(platform::CSIDL_INTERNET_CACHE) + "\\Sys*"))
      names.push_back(entry.name);
    return names;
  }

  OptimizerMachine machine;
};

// Files are seeded in the temporary folder, the recycle bin and Prefetch so that each clean-up
// step has work to do.
TEST_F(OptimizerTest, ARunChangesTheMachineByItsRulesAndRecordsItsBackup) {
  const std::string temp = platform::withoutTrailingSeparator(platform::getTempPath());
  machine.WriteFile(temp + "\\setup.log", "log");
  machine.WriteFile(temp + "\\Old Installer\\payload.bin", std::string(1000, 'p'));
  // A file whose name begins with a dot must stay in the temporary folder while everything else
  // there goes.
  machine.WriteFile(temp + "\\.keep", "names beginning with a dot stay");
  machine.WriteFile("C:\\junk\\deleted.txt", "to the bin");
  ASSERT_EQ(platform::shellDelete("C:\\junk\\deleted.txt", platform::ShellDelete::ToRecycleBin),
            platform::ERROR_SUCCESS);
  // After the run only Layout.ini and the NTOSBOOT file are left, so the application's prefetch
  // file is the only one removed.
  machine.WriteFile("C:\\windows\\Prefetch\\APP.EXE-12AB34CD.pf", "p");
  machine.WriteFile("C:\\windows\\Prefetch\\NTOSBOOT-B00DFAAD.pf", "p");
  machine.WriteFile("C:\\windows\\Prefetch\\Layout.ini", "p");

  RecordingOptimizerSink sink;
  // A successful run returns 0, reports no message boxes and calls finish exactly once without
  // cancelling.
  EXPECT_EQ(Run(sink), 0);
  EXPECT_TRUE(sink.messages.empty());
  EXPECT_EQ(sink.finishedCalls, 1);
  EXPECT_FALSE(sink.finished.cancelled);

  // Services: B = 00000000 puts Themes and the rule-6 services on automatic, srservice always.
  const std::map<std::string, int> expected = {
      {"RasAuto", 3},   {"RasMan", 2},  {"TapiSrv", 2},   {"ProtectedStorage", 3}, {"WZCSVC", 3},
      {"Dnscache", 2},  {"stisvc", 3},  {"Themes", 2},    {"wuauserv", 2},         {"BITS", 2},
      {"srservice", 2}, {"Alerter", 4}, {"Messenger", 4}, {"Spooler", 2},          {"Space Name", 4}};
  // wuauserv and Spooler were not added by SetUp but are checked here, so they already exist on
  // the machine. The Schedule service has no rule and keeps its type 3.
  for (const auto& [name, type] : expected) EXPECT_EQ(OptimizerMachine::StartType(name), type) << name;
  EXPECT_EQ(OptimizerMachine::StartType("Schedule"), 3);  // not in the rules
  // Before the run: automatic RasAuto, RasMan, BITS, Alerter, Messenger, Space Name; on demand
  // ProtectedStorage, WZCSVC, Themes, wuauserv, Spooler. Recommended automatic Dnscache, Spooler;
  // on demand ten of them.
  const OptimizerCounters& counters = sink.finished.counters;
  EXPECT_EQ(counters.automaticBefore, 6);
  EXPECT_EQ(counters.demandBefore, 5);
  EXPECT_EQ(counters.automaticRecommended, 2);
  EXPECT_EQ(counters.demandRecommended, 10);
  // Startup: 3 Run values and 2 shortcuts switched off (Tool stays), found 3 + 2 - 1.
  EXPECT_EQ(counters.startupFound, 4);
  EXPECT_EQ(counters.startupLeft, 4 - 4);
  EXPECT_TRUE(StartupMachine::RunValue(kMachine, "Tool"));
  EXPECT_FALSE(StartupMachine::RunValue(kMachine, "Java"));
  // The user's Startup folder is empty after the run, so its shortcut was switched off by moving
  // it out.
  EXPECT_TRUE(machine.NamesIn(machine.UserStartup()).empty());

  // Clean-ups.
  EXPECT_EQ(machine.NamesIn(temp), std::vector<std::string>{".keep"});
  // The recycle bin holds no items and only the dotted file is left in the temporary folder, so
  // both were emptied.
  EXPECT_EQ(platform::queryRecycleBin().items, 0u);
  EXPECT_EQ(machine.NamesIn("C:\\windows\\Prefetch"), (std::vector<std::string>{"Layout.ini", "NTOSBOOT-B00DFAAD.pf"}));

  // The record: one row with status 2 naming the two protected backups; the whole-root exports.
  const auto runs = machine.Runs();
  ASSERT_EQ(runs.size(), 1u);
  const auto names = optimization::BackupNamesAt(0);
  EXPECT_NE(runs[0].find("|1|2|SysRegBackup_"), std::string::npos) << runs[0];
  std::vector<std::string> backups = machine.NamesIn(machine.SystemBackup());
  // The backup folder holds eight entries. Sorted by name they are the five whole-root exports,
  // then StartProg, then the SysReg and SysSvc backups, because "St" sorts before "Sy".
  ASSERT_EQ(backups.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(backups.begin(), backups.begin() + 5),
            (std::vector<std::string>{"HKEY_CLASSES_ROOT.REG", "HKEY_CURRENT_CONFIG.REG", "HKEY_CURRENT_USER.REG",
                                      "HKEY_LOCAL_MACHINE.REG", "HKEY_USERS.REG"}));
  EXPECT_EQ(backups[5], "StartProg");
  // Only the time is taken from the row itself. Every other field, including both backup names,
  // must match exactly.
  EXPECT_EQ(runs[0], "1|" + runs[0].substr(2, 19) + "|1|2|" + backups[6] + "|" + backups[7]);
  // The whole-root exports are written in the REGEDIT4 text format and are stored unprotected.
  EXPECT_EQ(machine.ReadFile(machine.SystemBackup() + "\\HKEY_CURRENT_USER.REG").substr(0, 8), "REGEDIT4");
  // The backups are protected: their clear text reads back through Unprotect only.
  EXPECT_NE(machine.ReadFile(machine.SystemBackup() + "\\" + backups[7]).substr(0, 2), "16");
  // The clear text is written outside the machine's drive, so this check leaves no file for
  // CacheBackups to find.
  const std::string serviceClear = (machine.prefix().root() / "service-backup.txt").string();
  ASSERT_TRUE(common::Unprotect(machine.SystemBackup() + "\\" + backups[7], serviceClear));
  const std::string serviceBackup = testsupport::readFile(serviceClear);
  // The service backup holds each start type from before the run, one "name type" line each.
  // "Space Name" had 2 and RasAuto had 2 in SetUp. The newlines on both sides make the match a
  // whole line.
  EXPECT_NE(serviceBackup.find("\nSpace Name 2\n"), std::string::npos) << serviceBackup;
  EXPECT_NE(serviceBackup.find("\nRasAuto 2\n"), std::string::npos);
  EXPECT_TRUE(CacheBackups().empty());  // no clear text left behind

  // The wallpaper values are kept in env.conf for the recovery window.
  CEnvConfig config(machine.installDir() + "\\env.conf");
  EXPECT_EQ(config.GetWallpaper(), "C:\\walls\\sea.bmp");
  EXPECT_EQ(config.GetOriginalWallpaper(), "C:\\walls\\바다.bmp");

  // Reports: the pages in order, the phase labels, the log, and a bar that only moves forward.
  EXPECT_EQ(sink.pages, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(sink.logs, (std::vector<int>{5108, 5110, 5112, 5114, 5117, 5118, 5121, 5134, 5135, 5139, 5122}));
  std::vector<std::pair<int, int>> labels;
  for (const auto& report : sink.reports)
    if (report.kind >= 1 && report.kind <= 3) labels.emplace_back(report.kind, report.textId);
  EXPECT_EQ(labels, (std::vector<std::pair<int, int>>{
                        {1, 5107}, {1, 5111}, {2, 5112}, {2, 5115}, {2, 5116}, {2, 5119}, {3, 5120}, {3, 5123}}));
  // A sorted progress list means the bar never moved backwards, and the front and back checks keep
  // it within 0 to 100.
  EXPECT_TRUE(std::is_sorted(sink.progress.begin(), sink.progress.end()));
  EXPECT_GE(sink.progress.front(), 0);
  EXPECT_LE(sink.progress.back(), 100);

  // The result page.
  const std::string page = machine.ReadFile(machine.installDir() + "\\ProgressPage\\05.htm");
  const std::string pageTemplate = machine.ReadFile(machine.installDir() + "\\ProgressPage\\result_base.htm");
  // Page 05 must equal the installed template filled with the counters reported at the finish, so
  // the page and the sink agree on the scores.
  EXPECT_EQ(page, optimization::FillResultPage(pageTemplate, optimization::ComputeResultScores(counters).arguments));
  EXPECT_EQ(page.find("%d"), std::string::npos);
}

// This checks that a restore undoes the run and also undoes later changes to the ruled keys.
TEST_F(OptimizerTest, OptimizeThenRestoreGivesBackTheMachineAsItWas) {
  const MachineState before = State();
  RecordingOptimizerSink run;
  ASSERT_EQ(Run(run), 0);
  // The run must change something, or equality after the restore would prove nothing.
  ASSERT_NE(State(), before);

  // Meanwhile other programs change the rule keys.
  platform::RegWriteString(kUser, kTuningKey, "MenuShowDelay", "0");
  platform::RegWriteString(kUser, kTuningKey, "Added", "by another program");
  platform::RegDeleteKeyTree(kMachine, kMemoryKey);
  platform::RegWriteString(kUser, kAbsentKey, "Anything", "made after the run");

  RecordingOptimizerSink restore;
  const auto summary = Restore(restore);
  EXPECT_EQ(summary.result, 0);
  EXPECT_FALSE(summary.cancelled);
  EXPECT_TRUE(restore.messages.empty());
  EXPECT_EQ(State(), before);
  // Office Startup came from the common Startup folder, yet both shortcuts end up in the user's
  // folder.
  EXPECT_EQ(machine.NamesIn(machine.UserStartup()),
            (std::vector<std::string>{"Notes Reminder.lnk", "Office Startup.lnk"}));
  // The expanding value came back as it was, through the whole-root import.
  EXPECT_EQ(StartupMachine::RunValueType(kUser, "Updater", "RunOnce"), platform::REG_EXPAND_SZ);
  EXPECT_EQ(restore.progress.back(), 100);
  // The temporary database copy used during the restore must not remain in the installation's temp
  // folder.
  EXPECT_FALSE(machine.Exists(machine.installDir() + "\\temp\\szRegBackupFileTmpPath.gdb"));
  EXPECT_TRUE(CacheBackups().empty());

  // A second restore returns to the same first state; the run record stays.
  platform::changeServiceStartType("Alerter", 3);
  platform::RegWriteString(kUser, kTuningKey, "MenuShowDelay", "1");
  RecordingOptimizerSink again;
  EXPECT_EQ(Restore(again).result, 0);
  EXPECT_EQ(State(), before);
  EXPECT_EQ(machine.Runs().size(), 1u);
}

// Two runs whose clocks read the same second must not share backup file names.
TEST_F(OptimizerTest, TwoRunsInOneSecondKeepTwoSetsOfBackups) {
  const MachineState before = State();
  std::atomic<int> calls{0};
  // The clock is read by the optimizer through options.clock. The first two readings return the
  // captured moment and every later one returns moment + 1.
  const std::time_t moment = std::time(nullptr);
  optimization::OptimizerOptions options = Options();
  // The clock stands still for the first run and the second's first look, then moves on.
  options.clock = [&] { return ++calls <= 2 ? moment : moment + 1; };
  CEnvConfig config(machine.installDir() + "\\env.conf");
  CSystemOptimizer optimizer(machine.installDir(), &config, options);
  RecordingOptimizerSink first, second;
  ASSERT_EQ(optimizer.Run(Record(), {}, first), 0);
  const auto firstRuns = machine.Runs();
  ASSERT_EQ(firstRuns.size(), 1u);
  const auto firstNames = optimization::BackupNamesAt(moment);
  // Keeping the first service backup's bytes lets the test show that the second run did not
  // overwrite it.
  const std::string firstServiceBackup = machine.ReadFile(machine.SystemBackup() + "\\" + firstNames.serviceFile);
  // The second run finds the whole-root exports there and makes none.
  machine.WriteFile(machine.SystemBackup() + "\\HKEY_CURRENT_USER.REG", "REGEDIT4\r\n");
  ASSERT_EQ(optimizer.Run(Record(), {}, second), 0);

  const auto runs = machine.Runs();
  ASSERT_EQ(runs.size(), 2u);
  const auto secondNames = optimization::BackupNamesAt(moment + 1);
  // Each row names its own pair of backups: the first at moment and the second at moment + 1.
  EXPECT_NE(runs[0].find(firstNames.registryFile + "|" + firstNames.serviceFile), std::string::npos) << runs[0];
  EXPECT_NE(runs[1].find(secondNames.registryFile + "|" + secondNames.serviceFile), std::string::npos) << runs[1];
  EXPECT_EQ(machine.ReadFile(machine.SystemBackup() + "\\" + firstNames.serviceFile), firstServiceBackup);
  EXPECT_EQ(machine.ReadFile(machine.SystemBackup() + "\\HKEY_CURRENT_USER.REG"), "REGEDIT4\r\n");

  // The oldest backup holds the state before either run, which the restore gives back (bar the
  // user's root, whose whole-root export this test replaced).
  RecordingOptimizerSink restore;
  // The restore uses the oldest run. Only services are compared because the user's root export was
  // replaced above.
  EXPECT_EQ(Restore(restore).result, 0);
  EXPECT_EQ(State().services, before.services);
}

// A cancel requested in the middle of the service backup must leave no record, no clear text and
// no change.
TEST_F(OptimizerTest, ACancelledServiceBackupRecordsNothingAndChangesNothing) {
  const MachineState before = State();
  std::stop_source stop;
  RecordingOptimizerSink sink;
  // The stop is requested when the log reports the registry backup as done, so cancellation lands
  // during the next backup step.
  sink.onReport = [&](const optimization::OptimizerReport& report) {
    if (report.kind == optimization::kReportLog && report.textId == optimization::IDS_REGISTRY_BACKUP_DONE)
      stop.request_stop();
  };
  // A cancelled run returns 1, marks the finish as cancelled and logs the cancel. No page after
  // the first is shown.
  EXPECT_EQ(Run(sink, Record(), stop.get_token()), 1);
  EXPECT_TRUE(sink.finished.cancelled);
  EXPECT_TRUE(Contains(sink.logs, optimization::IDS_RUN_CANCELLED));
  EXPECT_TRUE(machine.Runs().empty());
  EXPECT_TRUE(CacheBackups().empty());
  EXPECT_EQ(State(), before);
  EXPECT_EQ(sink.pages, std::vector<int>{1});
}

// The run row must exist, not yet marked complete, before any service is changed. Then an
// interrupted run can still be restored.
TEST_F(OptimizerTest, TheRunIsRecordedInTheProtectedFileBeforeAnythingChanges) {
  // What a run ended at the start of its service phase (a crash, a kill) would leave behind.
  std::vector<std::string> runsWhenServicesBegin;
  int spoolerThen = -1;
  RecordingOptimizerSink sink;
  // Only the first report of the service phase is captured: the rows written so far and Spooler's
  // start type at that moment.
  sink.onReport = [&](const optimization::OptimizerReport& report) {
    if (report.textId != optimization::IDS_SERVICE_PHASE || !runsWhenServicesBegin.empty()) return;
    runsWhenServicesBegin = machine.Runs();
    spoolerThen = OptimizerMachine::StartType("Spooler");
  };
  ASSERT_EQ(Run(sink), 0);
  ASSERT_EQ(runsWhenServicesBegin.size(), 1u);
  // At that point the status field is 1; it becomes 2 only when the run ends.
  EXPECT_NE(runsWhenServicesBegin[0].find("|1|1|SysRegBackup_"), std::string::npos) << runsWhenServicesBegin[0];
  // Spooler's type is still 3 when its rule would set 2, so the row was written before any service
  // changed.
  EXPECT_EQ(spoolerThen, 3);  // nothing changed yet
  EXPECT_NE(machine.Runs()[0].find("|1|2|SysRegBackup_"), std::string::npos);
}

// Without the registry editor the restore cannot import. It must then stop before touching any
// ruled key.
TEST_F(OptimizerTest, ARestoreWhoseImportCannotStartLeavesEveryRuleKeyInPlace) {
  RecordingOptimizerSink run;
  ASSERT_EQ(Run(run), 0);
  const MachineState afterRun = State();
  platform::deleteFile(machine.installDir() + "\\regedit.exe");

  RecordingOptimizerSink restore;
  const auto summary = Restore(restore);
  // A failed restore returns 1, sets cancelled, shows exactly one message, and removes its
  // temporary database copy and clear text.
  EXPECT_EQ(summary.result, 1);
  EXPECT_TRUE(summary.cancelled);
  EXPECT_EQ(restore.messages, std::vector<int>{optimization::IDS_IMPORT_NOT_STARTED});
  EXPECT_EQ(State(), afterRun);
  EXPECT_TRUE(CacheBackups().empty());
  EXPECT_FALSE(machine.Exists(machine.installDir() + "\\temp\\szRegBackupFileTmpPath.gdb"));

  // A backup that cannot be read back restores nothing either, and says so by the cancel flag.
  machine.InstallRegistryEditor();
  const auto runs = machine.Runs();
  // The registry backup's name runs from "SysRegBackup_" to the next '|' in the run row.
  const std::string registryBackup = runs[0].substr(
      runs[0].find("SysRegBackup_"), runs[0].find('|', runs[0].find("SysRegBackup_")) - runs[0].find("SysRegBackup_"));
  // The backup file is overwritten with bytes that are not a protected file, so reading it back
  // fails.
  machine.WriteFile(machine.SystemBackup() + "\\" + registryBackup, "not a protected file");
  RecordingOptimizerSink damaged;
  EXPECT_TRUE(Restore(damaged).cancelled);
  EXPECT_EQ(State(), afterRun);
}

// Registry editors whose import fails: one that cannot start (not executable), one that fails every
// import, and one that passes a trial and then fails the restore's import after writing it. The
// rule keys are never left deleted or half imported: they are as the run left them, and the
// restore says the import could not be made.
TEST_F(OptimizerTest, ARestoreWhoseImportFailsLeavesEveryRuleKeyAsItWas) {
  RecordingOptimizerSink run;
  ASSERT_EQ(Run(run), 0);
  const MachineState afterRun = State();
  // The registry editor is reached through its host path, so plain shell scripts can stand in for
  // it. A copy of the working editor is kept for the third script.
  const fs::path editor = machine.host(machine.installDir() + "\\regedit.exe");
  const fs::path realEditor = editor.parent_path() / "real-regedit.exe";
  fs::copy_file(editor, realEditor);
  const fs::path trialSeen = editor.parent_path() / "trial-seen";
  struct FailingEditor {
    const char* what;
    std::string script;
    fs::perms perms;
  };
  // The three scripts. The first lacks execute permission. The second exits 1 on every call. The
  // third exits 0 on its first call and creates the marker file; on later calls it runs the real
  // editor with the same arguments and then exits 1.
  const std::vector<FailingEditor> editors = {
      {"not executable", "#!/bin/sh\nexit 0\n", fs::perms::owner_read | fs::perms::owner_write},
      {"exits 1", "#!/bin/sh\nexit 1\n", fs::perms::owner_all},
      {"fails after its trial",
       "#!/bin/sh\nif [ ! -e '" + trialSeen.string() + "' ]; then touch '" + trialSeen.string() + "'; exit 0; fi\n'" +
           realEditor.string() + "' \"$@\"\nexit 1\n",
       fs::perms::owner_all},
  };
  // The editor is removed before each script is written, so the new permissions apply to a fresh
  // file.
  for (const FailingEditor& failing : editors) {
    fs::remove(editor);
    testsupport::writeFile(editor, failing.script);
    fs::permissions(editor, failing.perms);
    RecordingOptimizerSink restore;
    const auto summary = Restore(restore);
    EXPECT_EQ(summary.result, 1) << failing.what;
    EXPECT_TRUE(summary.cancelled) << failing.what;
    EXPECT_EQ(restore.messages, std::vector<int>{optimization::IDS_IMPORT_NOT_STARTED}) << failing.what;
    EXPECT_EQ(State(), afterRun) << failing.what;
  }
  // The marker exists only if the third script was called at least once, so the restore did make
  // its trial call.
  EXPECT_TRUE(fs::exists(trialSeen));
}

// With no run recorded, the restore returns 1, cancels and shows only the no-run message.
TEST_F(OptimizerTest, RestoreWithoutARecordedRun) {
  RecordingOptimizerSink sink;
  const auto summary = Restore(sink);
  EXPECT_EQ(summary.result, 1);
  EXPECT_TRUE(summary.cancelled);
  EXPECT_EQ(sink.messages, std::vector<int>{optimization::IDS_NO_RUN_TO_RESTORE});
}

// Without its database the run returns 1, reports the database error and changes nothing. It does
// not create a new database either.
TEST_F(OptimizerTest, WithoutItsDatabaseARunChangesNothing) {
  platform::deleteFile(machine.DatabasePath());
  const MachineState before = State();
  RecordingOptimizerSink sink;
  EXPECT_EQ(Run(sink), 1);
  EXPECT_TRUE(Contains(sink.messages, optimization::IDS_OPTIMIZE_DATABASE_ERROR));
  EXPECT_EQ(State(), before);
  EXPECT_FALSE(machine.Exists(machine.DatabasePath()));
}

// Both Shell Folders entries point the cache below a plain file. The clear-text export cannot be
// written there, so the run must end before recording anything.
TEST_F(OptimizerTest, ABackupThatCannotBeWrittenChangesNothing) {
  // The Internet cache folder, where the clear-text backups are written, lies below a file.
  machine.WriteFile("C:\\blocker", "a file, not a folder");
  for (const char* key : {"Shell Folders", "User Shell Folders"})
    platform::RegWriteString(kUser, std::string(common::keys::kExplorer) + "\\" + key, "Cache", "C:\\blocker\\cache");
  const MachineState before = State();
  RecordingOptimizerSink sink;
  EXPECT_EQ(Run(sink), 1);
  // The export failure is the only message, no run row exists and the machine state is unchanged.
  EXPECT_EQ(sink.messages, std::vector<int>{optimization::IDS_EXPORT_FAILED});
  EXPECT_TRUE(machine.Runs().empty());
  EXPECT_EQ(State(), before);
}

// A step text of seven characters, where the default has eleven, ends the run with 1.
TEST_F(OptimizerTest, AStepTextTooShortEndsTheRun) {
  RecordingOptimizerSink sink;
  EXPECT_EQ(Run(sink, Record("1111111")), 1);
  const auto runs = machine.Runs();
  ASSERT_EQ(runs.size(), 1u);
  // The row exists but its status stays 1, so the run was recorded and never marked complete.
  EXPECT_NE(runs[0].find("|1|1|"), std::string::npos) << runs[0];  // never marked complete
}

// The step text differs from the default only in its last two characters. The checks here cover
// the temporary folder's clean-up.
TEST_F(OptimizerTest, TheTemporaryFolderIsEmptiedWithoutFollowingLinksOrLeavingIt) {
  testsupport::ScratchFolder outside;
  testsupport::writeFile(outside / "precious.txt", "off the machine");
  const std::string temp = platform::withoutTrailingSeparator(platform::getTempPath());
  const fs::path hostTemp = machine.host(temp);
  fs::create_directories(hostTemp / "sub");
  // There are two links out of the temporary folder: a folder link inside a subfolder and a file
  // link at the top. Emptying the folder must remove the links, not the files they point to.
  fs::create_symlink(outside.path(), hostTemp / "sub" / "link out");
  fs::create_symlink(outside / "precious.txt", hostTemp / "file out.txt");
  // 11 << 20 is 11,534,336 bytes. The file must be gone after the run whatever its size.
  machine.WriteFile(temp + "\\big.tmp", std::string(11 << 20, 'b'));
  RecordingOptimizerSink sink;
  ASSERT_EQ(Run(sink, Record("11111111100")), 0);
  EXPECT_EQ(testsupport::readFile(outside / "precious.txt"), "off the machine");
  EXPECT_FALSE(fs::exists(hostTemp / "big.tmp"));

  // A temporary folder set to a drive's root or to the Windows folder is left alone.
  for (const char* folder : {"C:\\", "C:\\windows"}) {
    platform::RegWriteString(kUser, "Environment", "TEMP", folder);
    platform::RegWriteString(kUser, "Environment", "TMP", folder);
    machine.WriteFile("C:\\windows\\win.ini", "[windows]\r\n");
    RecordingOptimizerSink refused;
    ASSERT_EQ(Run(refused, Record("11111111100")), 0);
    EXPECT_TRUE(Contains(refused.logs, optimization::IDS_NO_TEMP_FOLDER)) << folder;
    EXPECT_TRUE(machine.Exists("C:\\windows\\win.ini"));
    EXPECT_TRUE(machine.Exists(machine.DatabasePath()));
  }
}

// The registry may name a host folder through Z: as the user's TEMP: its files are the host's.
TEST_F(OptimizerTest, ATemporaryFolderOutsideTheMachineIsLeftAlone) {
  // TEMP and TMP both name a host folder through the Z: drive. The run must treat this as no
  // temporary folder and leave the host file's bytes alone.
  testsupport::ScratchFolder host;
  testsupport::writeFile(host / "host file.txt", "the host's");
  for (const char* name : {"TEMP", "TMP"})
    platform::RegWriteString(kUser, "Environment", name, "Z:" + host.path().string());
  RecordingOptimizerSink sink;
  ASSERT_EQ(Run(sink, Record("11111111100")), 0);
  EXPECT_TRUE(Contains(sink.logs, optimization::IDS_NO_TEMP_FOLDER));
  EXPECT_EQ(testsupport::readFile(host / "host file.txt"), "the host's");
}

// A backup name that climbs out of the backup folder with ".." must make the restore cancel
// without reading or importing it.
TEST_F(OptimizerTest, ARunRecordNamingAPathOutsideTheBackupFolderIsNotFollowed) {
  RecordingOptimizerSink run;
  ASSERT_EQ(Run(run), 0);
  {
    // The database object is closed at the end of the block, before the restore opens the same
    // file. The update sets RegBackupFileName on every row.
    common::CProtectedDB database(machine.DatabasePath(), true);
    database.Database().ExecuteUpdate("update OptimizeRunInfo set RegBackupFileName = ?;",
                                      {"..\\..\\windows\\win.ini"});
  }
  const MachineState afterRun = State();
  RecordingOptimizerSink restore;
  EXPECT_TRUE(Restore(restore).cancelled);
  EXPECT_EQ(State(), afterRun);
}

// On a Windows 98 machine the run skips the service phase and the startup pass, but still
// succeeds. Its restore also completes, with progress reaching 100.
TEST(OptimizerOldSystems, A98MachineGetsNoServiceChanges) {
  OptimizerMachine machine({.windows = prefixtool::WindowsVersion::Windows98});
  machine.WriteOptimizerDatabase({{"Spooler", 4}}, {});
  const int before = OptimizerMachine::StartType("Spooler");
  RecordingOptimizerSink sink;
  optimization::OptimizerOptions options;
  options.pauses = false;
  CSystemOptimizer optimizer(machine.installDir(), nullptr, options);
  EXPECT_EQ(optimizer.Run({1, "11111111111", "00000000"}, {}, sink), 0);
  EXPECT_EQ(OptimizerMachine::StartType("Spooler"), before);
  EXPECT_FALSE(Contains(sink.logs, optimization::IDS_SERVICE_PHASE_LOG_START));
  EXPECT_FALSE(Contains(sink.logs, optimization::IDS_STARTUP_OPTIMIZED));
  RecordingOptimizerSink restore;
  EXPECT_EQ(optimizer.Restore({}, restore).result, 0);
  EXPECT_EQ(restore.progress.back(), 100);
}

}  // namespace
}  // namespace optimization_tests

// ---- the demo machine with the installation's own rules ---------------------------------------------

namespace optimization_tests {
namespace {

// This runs the optimizer with the installation's own database and files on a full demo machine.
// The restore must bring the snapshot back exactly.
TEST(OptimizerDemoMachine, AFullRunWithTheShippedRulesIsUndoneByTheRestore) {
  testsupport::ScratchFolder scratch;
  demo::CreateDemoMachine(scratch / "machine", {.userName = "demo"});
  prefixtool::PrefixSelection selection(scratch / "machine");
  const std::string installDir = "C:\\Teskarun";
  fs::create_directories(scratch / "machine" / "drive_c" / "Teskarun");
  // The optimizer files and the registry editor are copied into C:\Teskarun on the demo machine,
  // where the optimizer is constructed.
  demo::CopyOptimizerFiles(platform::toWindowsPath(TESKAR_INSTALL_DIR), installDir);
  fs::copy_file(REGEDIT_PROGRAM, scratch / "machine" / "drive_c" / "Teskarun" / "regedit.exe");

  // The keys come from the installation's database and not from a fixed list, so the snapshot
  // follows whatever rules it holds. The database is closed at the end of the block.
  std::vector<std::string> ruleKeys;
  {
    common::CProtectedDB rules(installDir + "\\db\\TeskarunOpti.xdb", false);
    for (auto row = rules.Database().ExecuteQuery("select distinct Reg_KeyName from OptimizeRegistryInfo;");
         !row.IsEof(); row.NextRow())
      ruleKeys.push_back(row.GetString(0));
  }
  // An empty list would make the registry part of the snapshot trivial.
  ASSERT_FALSE(ruleKeys.empty());
  const auto snapshot = [&] {
    std::vector<std::string> lines;
    for (const auto& [name, type] : OptimizerMachine::ServiceStartTypes())
      lines.push_back(name + " " + std::to_string(type));
    for (const std::string& key : ruleKeys) {
      std::string root, path;
      // Each key is split into its root name and path, and each line is prefixed with the root, so
      // the same path under two roots gives distinct lines.
      SplitRegistryPath(key, &root, &path);
      for (auto& line : OptimizerMachine::KeySnapshot(RootKeyFromName(root), path)) lines.push_back(root + "|" + line);
    }
    for (const auto& place : optimization::RunKeyPlaces())
      for (auto& line : OptimizerMachine::KeySnapshot(place.root, place.keyPath)) lines.push_back(line);
    std::vector<std::string> files;
    // Only file names are taken from both Startup folders, and they are sorted so the snapshot
    // does not depend on listing order.
    for (const int csidl : {platform::CSIDL_STARTUP, platform::CSIDL_COMMON_STARTUP})
      for (const auto& entry : platform::findFiles(*platform::getSpecialFolderPath(csidl) + "\\*.*"))
        files.push_back(entry.name);
    std::sort(files.begin(), files.end());
    lines.insert(lines.end(), files.begin(), files.end());
    return lines;
  };
  const std::vector<std::string> before = snapshot();

  optimization::OptimizerOptions options;
  options.pauses = false;
  CEnvConfig config(installDir + "\\env.conf");
  CSystemOptimizer optimizer(installDir, &config, options);
  RecordingOptimizerSink run;
  // The eighth service character is '1', which by the rules above puts ProtectedStorage on
  // automatic.
  ASSERT_EQ(optimizer.Run({1, "11111111111", "00000001"}, {}, run), 0);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_NE(snapshot(), before);
  EXPECT_EQ(OptimizerMachine::StartType("Messenger"), 4);
  EXPECT_EQ(OptimizerMachine::StartType("ProtectedStorage"), 2);  // the mail-account character
  EXPECT_GT(run.finished.counters.startupFound, 0);

  RecordingOptimizerSink restore;
  EXPECT_EQ(optimizer.Restore({}, restore).result, 0);
  EXPECT_TRUE(restore.messages.empty());
  EXPECT_EQ(snapshot(), before);
}

// ---- a wineserver holding the registry ---------------------------------------------------------------

// A wineserver on the machine keeps the registry in memory and writes it back over any change. Every
// engine here that writes the registry (the startup manager's switch-off and put-back, the
// optimizer's startup pass, its run and its restore) then changes nothing, not a value, a service, a
// Startup file or a backup, and says why; once the server has ended it goes ahead. The steps build on
// each other on one machine. Judged while the server still runs: when it ends it writes the hives.
class WineOptimizerTest : public OptimizerTest {
 protected:
  // This compares the machine state together with every file of the installation folder, so a
  // refused step can be shown to have written no backup, record or log file either.
  struct Everything {
    MachineState state;
    std::map<std::string, std::string> installation;  // every file of InstallDir with its bytes
    bool operator==(const Everything&) const = default;
  };
  // The installation folder is walked on the host side, and each regular file is stored by its
  // relative path with its full contents.
  Everything Now() const {
    Everything now{State(), {}};
    const fs::path installDir = machine.host(machine.installDir());
    for (const auto& entry : fs::recursive_directory_iterator(installDir))
      if (entry.is_regular_file())
        now.installation[fs::relative(entry.path(), installDir).string()] = testsupport::readFile(entry.path());
    return now;
  }
};

TEST_F(WineOptimizerTest, EveryEngineWritingTheRegistryRefusesWhileAWineserverHoldsIt) {
  using optimization::CStartProgram;
  using optimization::StartProgramFlavour;
  const std::string installDir = machine.installDir();
  // Each step returns its refusal text, or an empty string when it went ahead. Steps run in this
  // order on one machine, each building on what the earlier ones left.
  struct Step {
    const char* name;
    std::function<std::string()> run;  // the refusal, empty when it went ahead
  };
  const Step steps[] = {
      {"the startup manager's switch-off",
       [&] {
         CStartProgram manager(installDir, StartProgramFlavour::StartupManager);
         // Every listed entry is switched off, so the put-back step that follows has entries to
         // restore.
         manager.SwitchOff(manager.ListEntries());
         return manager.Refusal();
       }},
      {"the startup manager's put-back",
       [&] {
         CStartProgram manager(installDir, StartProgramFlavour::StartupManager);
         manager.RestoreAll();
         return manager.Refusal();
       }},
      {"the optimizer's startup pass",
       [&] {
         CStartProgram startup(installDir);
         int found = 0, switchedOff = 0;
         // Optimize fills in the found and switched-off counts, which this step does not check.
         startup.Optimize(&found, &switchedOff);
         return startup.Refusal();
       }},
      {"the put-back after the optimizer's pass",
       [&] {
         CStartProgram startup(installDir);
         startup.RestoreAll();
         return startup.Refusal();
       }},
      {"the optimizer's run",
       [&] {
         RecordingOptimizerSink sink;
         const int result = Run(sink);
         // A run returns 1 exactly when it was refused, and it reports its finish once either way.
         EXPECT_EQ(result, sink.finished.refusal.empty() ? 0 : 1);
         EXPECT_EQ(sink.finishedCalls, 1);
         return sink.finished.refusal;
       }},
      {"the optimizer's restore",
       [&] {
         RecordingOptimizerSink sink;
         const optimization::OptimizerSummary summary = Restore(sink);
         // A restore is cancelled exactly when it was refused.
         EXPECT_EQ(summary.cancelled, !summary.refusal.empty());
         return summary.refusal;
       }},
  };
  // Each step runs twice. First a real wineserver holds the prefix: the step must refuse with the
  // wineserver message and change nothing. After the server's scope ends, the same step must go
  // ahead.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const Everything before = Now();
    {
      testsupport::RealWineserver server(machine.prefix().root());
      EXPECT_THAT(step.run(), ::testing::HasSubstr("A wineserver is running on the prefix"));
      // State is compared while the server still runs, because the server writes the hives back
      // when it ends.
      EXPECT_EQ(Now(), before);
    }
    EXPECT_EQ(step.run(), "");
    // Only the machine state is required to differ after the step goes ahead; installation files
    // may or may not change.
    EXPECT_NE(Now().state, before.state);
  }
}

}  // namespace
}  // namespace optimization_tests
