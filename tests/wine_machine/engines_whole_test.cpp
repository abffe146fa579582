// Each engine that changes the machine, run once on a prefix that wineboot made (one after another, each
// on what the one before left), judged by Wine's own tools: afterwards Wine still starts a program, and Wine's regedit
// exports of HKLM and HKCU differ from those before the engine only in the keys the engine meant to change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/env_config/EnvConfig.h"
#include "common/registry/well_known_keys.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "tests/optimization_engine/optimizer_fixture.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wine_prefix.h"
#include "tests/virus_engine/virus_fixture.h"
#include "tunedesk/app/secure_delete/secure_delete.h"
#include "tunedesk/cleaning/cleaning.h"
#include "tunedesk/optimization/start_program.h"
#include "tunedesk/optimization/system_optimizer.h"
#include "tunedesk/spyware/spyware.h"
#include "tunedesk/virus/quarantine_history.h"
#include "tunedesk/virus/scan_session.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WinePrefixCopy;

// A registry export as Wine's regedit writes it: each key (its name in lower case, as the registry
// compares names) with its value lines, a value continued over lines taken as one.
using ExportedKeys = std::map<std::string, std::multiset<std::string>>;

ExportedKeys KeysOf(const std::string& exported) {
  ExportedKeys keys;
  std::string key, pending;
  std::istringstream lines(exported);
  for (std::string line; std::getline(lines, line);) {
    if (!pending.empty()) {
      pending += line;
    } else if (line.starts_with("[")) {
      key = platform::asciiLowered(line.substr(1, line.rfind(']') - 1));
      keys[key];
      continue;
    } else if (line.empty() || key.empty()) {
      continue;
    } else {
      pending = line;
    }
    if (pending.ends_with("\\")) {
      pending.pop_back();
      continue;
    }
    keys[key].insert(pending);
    pending.clear();
  }
  return keys;
}

// The keys whose value lines differ between two exports, or that only one of them has.
std::set<std::string> ChangedKeys(const ExportedKeys& before, const ExportedKeys& after) {
  std::set<std::string> changed;
  for (const auto& [key, values] : before) {
    const auto found = after.find(key);
    if (found == after.end() || found->second != values) changed.insert(key);
  }
  for (const auto& [key, values] : after)
    if (!before.contains(key)) changed.insert(key);
  return changed;
}

bool IsBelowAny(const std::string& key, const std::vector<std::string>& roots) {
  for (const std::string& root : roots) {
    const std::string lowered = platform::asciiLowered(root);
    if (key == lowered || key.starts_with(lowered + "\\")) return true;
  }
  return false;
}

// Both roots of the machine as Wine's regedit exports them, read in one Wine session; and whether the
// machine still starts a program then.
struct Judgement {
  ExportedKeys keys;
  bool starts = false;
};

Judgement Judge(const fs::path& prefix, const std::function<void()>& alsoMeanwhile = {}) {
  testsupport::RealWineserver session(prefix);
  if (alsoMeanwhile) alsoMeanwhile();
  Judgement judgement;
  for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"}) {
    for (auto& [key, values] : KeysOf(testsupport::regeditExport(prefix, root)))
      judgement.keys[key] = std::move(values);
  }
  judgement.starts = testsupport::wineStarts(prefix);
  return judgement;
}

// The rows an engine reports, to hand to its second half.
template <typename Row, typename Summary, typename Counters>
struct RowsOf : common::ProgressSink<Row, Summary, Counters> {
  void RowAdded(size_t, const Row& row) override { rows.push_back(row); }
  std::vector<Row> rows;
};

// The quarantine history's end of each job.
struct HistoryOutcomes : virus::HistorySink {
  void Finished(const virus::HistoryOutcome& outcome) override {
    std::lock_guard lock(mutex);
    last = outcome;
  }
  std::mutex mutex;
  virus::HistoryOutcome last;
};

// Waits for the quarantine history's job to end, for as long as a peer's patience.
bool Settled(const virus::HistorySession& session) {
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kPeerPatience;
  while (session.Busy()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Parameter: the part of the engines to run (three, each on a copy of its own, so that each stays well
// within a test's time on a busy machine).
class WineMachineEngines : public ::testing::TestWithParam<int> {
 protected:
  static constexpr const char* kInstallDir = "C:\\Teskarun";
  static constexpr const char* kSpywareKey = "Software\\Whole Spy";
  static constexpr const char* kUserRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  static constexpr const char* kTuningKey = "Software\\Whole Tuning";

  void SetUp() override {
    for (const char* folder :
         {"C:\\Teskarun", "C:\\Teskarun\\db", "C:\\Teskarun\\file_backup", "C:\\spy", "C:\\tools", "C:\\secret"})
      ASSERT_TRUE(platform::createDirectory(folder) || platform::directoryExists(folder)) << folder;
    ASSERT_TRUE(platform::writeWholeFile("C:\\spy\\spy.exe", "the spy's program"));
    ASSERT_TRUE(platform::writeWholeFile("C:\\tools\\tool.exe", "MZ a program that starts with Windows"));
    ASSERT_TRUE(platform::writeWholeFile("C:\\secret\\plans.txt", std::string(100000, 's')));
    ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, kSpywareKey, "Home", "http://spy.example/"), 0);
    ASSERT_EQ(platform::RegWriteDword(platform::HKEY_CURRENT_USER, std::string(kSpywareKey) + "\\Sub", "Level", 7), 0);
    ASSERT_EQ(
        platform::RegWriteString(platform::HKEY_CURRENT_USER, kUserRunKey, "Whole Tool", "C:\\tools\\tool.exe /quiet"),
        0);
    ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, common::keys::kTypedUrls, "url1",
                                       "http://typed.example/"),
              0);
    ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER,
                                       std::string(cleaning::RegistryCleaner::kOpenSaveHistoryKey) + "\\txt", "a",
                                       "C:\\gone\\a.txt"),
              0);
    ASSERT_TRUE(platform::writeWholeFile("C:\\windows\\temp\\junk.tmp", "temporary"));
    // The optimizer's installation: its registry editor, pages and database, with one service rule
    // (the WIA service, on demand in Wine, disabled) and one registry rule.
    const fs::path installDir = prefix.onDriveC("Teskarun");
    fs::copy_file(REGEDIT_PROGRAM, installDir / "regedit.exe");
    fs::create_directories(installDir / "ProgressPage");
    for (const char* page : {"00.htm", "01.htm", "02.htm", "03.htm", "04.htm", "result_base.htm"})
      fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "ProgressPage" / page, installDir / "ProgressPage" / page);
    testsupport::writeFile(installDir / "env.conf", "");
    ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, kTuningKey, "MenuShowDelay", "400"), 0);
    optimization_tests::WriteOptimizerDatabaseAt(std::string(kInstallDir) + "\\db\\TeskarunOpti.xdb", {{"StiSvc", 4}},
                                                 {{std::string("HKEY_CURRENT_USER\\") + kTuningKey, "MenuShowDelay"}});
  }

  WinePrefixCopy prefix;
};

TEST_P(WineMachineEngines, EachLeavesWineWholeAndChangesOnlyWhatItMeans) {
  const std::string user = "HKEY_CURRENT_USER\\";
  const std::string spywareKey = user + kSpywareKey, runKey = user + kUserRunKey;
  const std::string typedUrlsKey = user + common::keys::kTypedUrls, tuningKey = user + kTuningKey;
  const std::string openSaveKey = user + cleaning::RegistryCleaner::kOpenSaveHistoryKey;
  const std::string stiService = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\StiSvc";
  const fs::path root = prefix.root();
  const auto queried = [&](const std::string& key, const std::string& value) {
    return testsupport::regQuery(root, key, value).exitCode == 0;
  };
  struct Step {
    const char* name;
    std::function<void()> run;
    std::vector<std::string> meantToChange;  // keys whose branches change, and only they
    std::function<void()> check;             // with Wine's tools, while its session still runs
    int part = 0;                            // the steps of a part run one after another on one copy
  };
  std::vector<Step> steps = {
      {"spyware removal",
       [&] {
         spyware::HitTree tree;
         tree.Add({.number = 1,
                   .found = true,
                   .name = "Whole Spy",
                   .files = {{"C:/spy", "spy.exe"}},
                   .registry = {{spyware::kRootCurrentUser, "SOFTWARE\\WHOLE SPY", "", ""}}});
         spyware::RemovalSink sink;
         const spyware::RemovalSummary removal = spyware::RemoveCheckedHits(tree, kInstallDir, {}, sink);
         EXPECT_EQ(removal.removed, 2u) << removal.error << removal.refusal;
       },
       {spywareKey},
       [&] {
         EXPECT_FALSE(queried(spywareKey, "Home"));
         EXPECT_FALSE(fs::exists(prefix.onDriveC("spy/spy.exe")));
       }},
      {"spyware restore",
       [&] {
         std::vector<spyware::HistoryGroup> groups = spyware::LoadHistory(kInstallDir);
         for (spyware::HistoryGroup& group : groups) group.checked = true;
         spyware::RestoreSink sink;
         const spyware::RestoreSummary restore = spyware::RestoreGroups(groups, kInstallDir, {}, sink);
         EXPECT_EQ(restore.emptiedGroups.size(), groups.size()) << restore.databaseError << restore.refusal;
       },
       {spywareKey},
       [&] {
         EXPECT_THAT(testsupport::regQuery(root, spywareKey, "Home").output,
                     ::testing::HasSubstr("http://spy.example/"));
         EXPECT_THAT(testsupport::regQuery(root, spywareKey + "\\Sub", "Level").output, ::testing::HasSubstr("0x7"));
         EXPECT_TRUE(fs::exists(prefix.onDriveC("spy/spy.exe")));
       }},
      {"the startup manager's switch-off",
       [&] {
         optimization::StartupListRow row;
         row.source = optimization::StartupListRow::Source::RunKey;
         row.ticked = true;
         row.run = {optimization::kCurrentUserText, kUserRunKey, "Whole Tool",
                    "C:\\tools\\tool.exe /quiet",   "1",         "TOOL.EXE",
                    "C:\\tools\\tool.exe"};
         optimization::CStartProgram manager(kInstallDir, optimization::StartProgramFlavour::StartupManager);
         manager.SwitchOff({row});
         EXPECT_EQ(manager.Refusal(), "");
       },
       {runKey},
       [&] { EXPECT_FALSE(queried(runKey, "Whole Tool")); }},
      {"the startup manager's put-back",
       [&] {
         optimization::CStartProgram manager(kInstallDir, optimization::StartProgramFlavour::StartupManager);
         EXPECT_TRUE(manager.RestoreAll());
       },
       {runKey},
       [&] {
         EXPECT_THAT(testsupport::regQuery(root, runKey, "Whole Tool").output,
                     ::testing::HasSubstr("C:\\tools\\tool.exe /quiet"));
       }},
      {"the history cleaner",
       [&] {
         cleaning::HistorySelection typedUrls{};
         typedUrls[cleaning::kTypedUrls] = true;
         cleaning::HistorySink sink;
         cleaning::HistoryCleaner({std::chrono::milliseconds(0), std::chrono::milliseconds(0)})
             .Run(typedUrls, {}, sink);
       },
       {typedUrlsKey},
       [&] { EXPECT_FALSE(queried(typedUrlsKey, "url1")); }},
      {"the registry cleaner",
       [&] {
         cleaning::RegistryCleaner cleaner(kInstallDir);
         RowsOf<cleaning::RegistryEntry, cleaning::RegistrySummary, cleaning::RegistryCounters> scan;
         cleaner.BackupAndScan({}, scan);
         ASSERT_EQ(scan.rows.size(), 1u);
         cleaning::RegistrySink repair;
         cleaner.Repair(scan.rows, {}, repair);
       },
       {openSaveKey + "\\txt"},
       [&] { EXPECT_FALSE(queried(openSaveKey + "\\txt", "a")); },
       1},
      {"the disk cleaner",
       [&] {
         cleaning::DiskCleaner cleaner(kInstallDir, cleaning::MachineDiskFolders(kInstallDir));
         RowsOf<cleaning::DiskFile, cleaning::DiskSummary, cleaning::DiskCounters> scan;
         cleaner.Scan({}, scan);
         EXPECT_FALSE(scan.rows.empty());
         cleaning::DiskSink clean;
         cleaner.Clean(scan.rows, false, {}, clean);
       },
       {},
       [&] { EXPECT_FALSE(fs::exists(prefix.onDriveC("windows/temp/junk.tmp"))); },
       1},
      {"secure deletion",
       [&] {
         secure_delete::WipeSink sink;
         const secure_delete::WipeSummary wipe =
             secure_delete::CSecureWipe().Run({{1, "C:\\secret\\plans.txt"}}, {}, sink);
         EXPECT_EQ(wipe.filesDestroyed, 1u);
       },
       {},
       [&] { EXPECT_FALSE(fs::exists(prefix.onDriveC("secret/plans.txt"))); }},
  };

  steps.push_back({"the optimizer's run",
                   [&] {
                     CEnvConfig config(std::string(kInstallDir) + "\\env.conf");
                     optimization_tests::RecordingOptimizerSink sink;
                     EXPECT_EQ(optimization::CSystemOptimizer(kInstallDir, &config, {.pauses = false})
                                   .Run({1, "11111111111", "00000000"}, {}, sink),
                               0);
                   },
                   {stiService},
                   [&] {
                     EXPECT_THAT(testsupport::regQuery(root, stiService, "Start").output, ::testing::HasSubstr("0x4"));
                     // The first run's exports of whole roots, which the restore imports again.
                     EXPECT_TRUE(fs::exists(prefix.onDriveC("Teskarun/SystemBackup/HKEY_LOCAL_MACHINE.REG")));
                   },
                   1});
  steps.push_back({"the optimizer's restore",
                   [&] {
                     optimization_tests::RecordingOptimizerSink sink;
                     const optimization::OptimizerSummary restore =
                         optimization::CSystemOptimizer(kInstallDir, nullptr, {.pauses = false}).Restore({}, sink);
                     EXPECT_EQ(restore.result, 0) << restore.refusal;
                   },
                   {stiService},
                   [&] {
                     EXPECT_THAT(testsupport::regQuery(root, stiService, "Start").output, ::testing::HasSubstr("0x3"));
                     EXPECT_THAT(testsupport::regQuery(root, tuningKey, "MenuShowDelay").output,
                                 ::testing::HasSubstr("400"));
                   },
                   1});

  // The virus scan's treatment and the quarantine's restore touch files only: no key may change.
  const std::string infected = "C:\\infected\\dropper.exe";
  // The marker is put together at run time: no program of the suite's tests carries it, and the
  // scan, which also looks at the machine's running programs, finds the dropper alone.
  const std::string infectedBytes = virus_tests::Carrying(virus_tests::kBodyMarkerHex);
  steps.push_back(
      {"the virus quarantine",
       [&] {
         ASSERT_TRUE(platform::createDirectory("C:\\infected") || platform::directoryExists("C:\\infected"));
         ASSERT_TRUE(platform::writeWholeFile(infected, infectedBytes));
         virus_tests::WriteAvDatabase(kInstallDir, 1,
                                      {virus_tests::BodyRow("Teskar.Body", virus_tests::kBodyMarkerHex)});
         fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "db" / "TeskarunVirusSave.xdb",
                       prefix.onDriveC("Teskarun/db/TeskarunVirusSave.xdb"), fs::copy_options::overwrite_existing);
         virus_tests::RecordedMessageBoxes boxes;
         virus_tests::RecordingScanObserver observer;
         virus::CVirusScanSession session(kInstallDir, 0, observer);
         ASSERT_TRUE(session.Start({"C:\\infected"}));
         session.WaitForWorkers();
         ASSERT_EQ(session.Results().Count(), 1u);
         session.StopOrTreat();  // idle after the scan: the treat command
         session.WaitForWorkers();
         EXPECT_EQ(session.Results().Row(0).treatment, virus::TreatmentState::Treated);
       },
       {},
       [&] { EXPECT_FALSE(fs::exists(prefix.onDriveC("infected/dropper.exe"))); },
       2});
  steps.push_back({"the quarantine's restore",
                   [&] {
                     HistoryOutcomes outcomes;
                     virus::QuarantineHistorySession history(kInstallDir, outcomes);
                     ASSERT_TRUE(history.Load());
                     ASSERT_TRUE(Settled(history));
                     std::vector<virus::QuarantineEntry> entries;
                     {
                       std::lock_guard lock(outcomes.mutex);
                       ASSERT_TRUE(outcomes.last.loaded);
                       entries = outcomes.last.entries;
                     }
                     ASSERT_EQ(entries.size(), 1u);
                     entries[0].checked = true;
                     ASSERT_TRUE(history.Restore(entries));
                     ASSERT_TRUE(Settled(history));
                     std::lock_guard lock(outcomes.mutex);
                     EXPECT_TRUE(outcomes.last.notRestored.empty());
                   },
                   {},
                   [&] { EXPECT_EQ(testsupport::readFile(prefix.onDriveC("infected/dropper.exe")), infectedBytes); },
                   2});

  Judgement before = Judge(root);
  ASSERT_TRUE(before.starts);
  // What Wine itself changes from one session to the next with nothing done is held against no engine:
  // each session adds a key of its own for its display below Control\Video, and Wine's service
  // manager counts its starts in Control\ServiceCurrent whenever a session starts it.
  const std::string wineDisplays = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Video";
  const std::string wineServiceCount = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\ServiceCurrent";
  Judgement again = Judge(root);
  const std::set<std::string> restless = ChangedKeys(before.keys, again.keys);
  before = std::move(again);
  for (const Step& step : steps) {
    if (step.part != GetParam()) continue;
    SCOPED_TRACE(step.name);
    step.run();
    Judgement after = Judge(root, step.check);
    EXPECT_TRUE(after.starts);
    std::set<std::string> changed;
    for (const std::string& key : ChangedKeys(before.keys, after.keys))
      if (!restless.contains(key) && !IsBelowAny(key, {wineDisplays, wineServiceCount})) changed.insert(key);
    for (const std::string& key : changed) EXPECT_TRUE(IsBelowAny(key, step.meantToChange)) << "changed too: " << key;
    for (const std::string& meant : step.meantToChange)
      EXPECT_TRUE(
          std::any_of(changed.begin(), changed.end(), [&](const std::string& key) { return IsBelowAny(key, {meant}); }))
          << "unchanged: " << meant;
    before = std::move(after);
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, WineMachineEngines, ::testing::Values(0, 1, 2));

}  // namespace
