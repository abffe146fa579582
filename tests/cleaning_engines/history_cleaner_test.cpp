// The history cleaner on a temporary prefix: every category's effect, category 1 always off, the
// browser's processes ended (the probe program runs as IEXPLORE.EXE), the media player rule, the
// cookie folder's subfolders, and the preview of what a run removes.
#include <gtest/gtest.h>

#include "common/registry/well_known_keys.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/shell_folders.h"
#include "tests/cleaning_engines/cleaning_fixture.h"
#include "tests/support/probe_fixture.h"

namespace cleaning_tests {
namespace {

using cleaning::HistoryCleaner;
using cleaning::HistorySelection;
namespace keys = common::keys;

constexpr HistoryCleaner::Pauses kNoPauses{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};

// Each test gets a fresh CleaningMachine, and SetUp seeds traces for the categories. The counts
// the tests expect come from these seeds: 2 top-level cookies, 2 history URLs, 25 typed addresses
// and 3 run-list values.
class HistoryCleanerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both folders are looked up once, after the machine exists, and dereferenced without a check,
    // so every test relies on them resolving.
    cookies = *platform::getSpecialFolderPath(platform::CSIDL_COOKIES, true);
    recent = *platform::getSpecialFolderPath(platform::CSIDL_RECENT, true);
    // Two cookie files sit at the top of the folder and a third sits in the subfolder Low. Only
    // the top-level files are expected to be previewed or removed.
    machine.WriteFile(cookies + "\\user@search.example[1].txt");
    machine.WriteFile(cookies + "\\user@news.example[2].txt");
    machine.WriteFile(cookies + "\\Low\\user@ads.example[1].txt");
    // These start as "yes", so a run that turns them to "no" is visible and the default run can be
    // shown to leave them.
    for (const char* name : {"Use FormSuggest", "FormSuggest PW Ask", "FormSuggest Passwords"})
      machine.WriteText(keys::kInternetExplorerMain, name, "yes");
    // The ASSERTs stop SetUp when a URL cannot be added, so an empty history after a run means the
    // cleaner removed the two entries.
    ASSERT_EQ(platform::addUrlToHistory("http://www.example.com/", "Example"), platform::ERROR_SUCCESS);
    ASSERT_EQ(platform::addUrlToHistory("http://news.example/today", "News"), platform::ERROR_SUCCESS);
    // The values url1 to url25 give the 25 that the preview, the stop test and the failed-save
    // test count.
    for (int i = 1; i <= 25; ++i)
      machine.WriteText(keys::kTypedUrls, "url" + std::to_string(i), "http://site" + std::to_string(i) + ".example/");
    machine.WriteFile(recent + "\\report.docx.lnk");
    machine.WriteText(keys::kRecentDocs, "0", "report.docx");
    // DisableMRU starts at 0, so a run that sets it to 1 can be told apart from one that leaves
    // it.
    ASSERT_EQ(platform::RegWriteDword(platform::HKEY_CURRENT_USER, keys::kMediaPlayerPreferences, "DisableMRU", 0),
              platform::ERROR_SUCCESS);
    machine.WriteText(keys::kMediaPlayerRecentFiles, "File0", "C:\\music\\song.mp3");
    machine.WriteText(keys::kMediaPlayerRecentUrls, "URL0", "http://radio.example/stream");
    // MRUList is written beside a and b, so this key holds three values, which matches the 3 items
    // the preview expects for category 8.
    for (const char* name : {"a", "b", "MRUList"}) machine.WriteText(keys::kRunMru, name, "notepad\\1");
  }

  // Every box is filled, category 1 included. SelectionString still shows that box as 0, and no
  // run treats it.
  static HistorySelection All() {
    HistorySelection selection;
    selection.fill(true);
    return selection;
  }
  // A missing key and a key with no values both give 0. Tests that must tell these apart also
  // check KeyExists.
  size_t ValueCount(const std::string& key) const {
    platform::HKEY handle = nullptr;
    if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, key, platform::KEY_READ, &handle) !=
        platform::ERROR_SUCCESS)
      return 0;
    // The info block starts zeroed, and its value count is read after the handle is closed.
    platform::RegKeyInfo info{};
    platform::RegQueryInfoKey(handle, &info);
    platform::RegCloseKey(handle);
    return info.values;
  }
  // An absent value reads as "(missing)", so a comparison with "yes" or "no" also catches a value
  // that was deleted.
  std::string Text(const char* key, const char* name) const {
    return platform::RegReadString(platform::HKEY_CURRENT_USER, key, name).value_or("(missing)");
  }

  CleaningMachine machine;
  std::string cookies, recent;
};

// Ten boxes are ticked and nine are treated, because category 1 is skipped.
TEST_F(HistoryCleanerTest, WithEveryBoxTickedNineCategoriesAreTreated) {
  HistoryRecorder sink;
  HistoryCleaner(kNoPauses).Run(All(), {}, sink);
  EXPECT_EQ(sink.summary.treated, 9u);
  EXPECT_EQ(sink.counters.treated, 9u);
  // The position counts all ten boxes, the skipped one too, so it ends at 10 while the treated
  // count is 9.
  EXPECT_EQ(sink.counters.position, 10u);
  EXPECT_EQ(sink.summary.statusTextId, cleaning::IDS_HISTORY_DONE);
  std::vector<int> expectedPhases;
  // Each treated category reports the status id IDS_HISTORY_FIRST_STATUS plus its index, for
  // example +4 for category 4. The done status follows last.
  for (int category : {0, 2, 3, 4, 5, 6, 7, 8, 9})
    expectedPhases.push_back(cleaning::IDS_HISTORY_FIRST_STATUS + category);
  expectedPhases.push_back(cleaning::IDS_HISTORY_DONE);
  EXPECT_EQ(sink.phases, expectedPhases);

  // Cookies: the files go, a subfolder and its files stay.
  EXPECT_FALSE(machine.Exists(cookies + "\\user@search.example[1].txt"));
  EXPECT_FALSE(machine.Exists(cookies + "\\user@news.example[2].txt"));
  // The subfolder Low and its file survive, because only files directly in the cookie folder go.
  EXPECT_TRUE(machine.Exists(cookies + "\\Low\\user@ads.example[1].txt"));
  // The form suggestion values are turned to "no", not deleted.
  for (const char* name : {"Use FormSuggest", "FormSuggest PW Ask", "FormSuggest Passwords"})
    EXPECT_EQ(Text(keys::kInternetExplorerMain, name), "no") << name;
  std::vector<platform::UrlHistoryEntry> urls;
  platform::enumUrlHistory(&urls);
  EXPECT_TRUE(urls.empty());
  // Typed addresses url1 to url25: every value goes, the key stays.
  EXPECT_TRUE(machine.KeyExists(keys::kTypedUrls));
  // The typed address key is emptied but kept, whereas the recent documents key just below is
  // deleted whole.
  EXPECT_EQ(ValueCount(keys::kTypedUrls), 0u);
  EXPECT_FALSE(machine.Exists(recent + "\\report.docx.lnk"));
  EXPECT_FALSE(machine.KeyExists(keys::kRecentDocs));
  // The value existed at 0, so the run set it to 1.
  EXPECT_EQ(platform::RegReadDword(platform::HKEY_CURRENT_USER, keys::kMediaPlayerPreferences, "DisableMRU"), 1u);
  EXPECT_FALSE(machine.KeyExists(keys::kMediaPlayerRecentFiles));
  EXPECT_FALSE(machine.KeyExists(keys::kMediaPlayerRecentUrls));
  EXPECT_TRUE(machine.KeyExists(keys::kRunMru));
  // The run list is treated like the typed addresses: its values go and its key stays.
  EXPECT_EQ(ValueCount(keys::kRunMru), 0u);
}

TEST_F(HistoryCleanerTest, TheDefaultSelectionLeavesCookiesAndSuggestionsAlone) {
  // In the default string the ones are at positions 3, 5, 6, 7, 8 and 9, which gives the 6 treated
  // categories. The second string shows that box 1 reads 0 even when filled.
  EXPECT_EQ(cleaning::SelectionString(cleaning::DefaultHistorySelection()), "0001011111");
  EXPECT_EQ(cleaning::SelectionString(All()), "1011111111");
  HistoryRecorder sink;
  HistoryCleaner(kNoPauses).Run(cleaning::DefaultHistorySelection(), {}, sink);
  EXPECT_EQ(sink.summary.treated, 6u);
  EXPECT_TRUE(machine.Exists(cookies + "\\user@search.example[1].txt"));
  EXPECT_EQ(Text(keys::kInternetExplorerMain, "Use FormSuggest"), "yes");
  EXPECT_EQ(Text(keys::kInternetExplorerMain, "FormSuggest Passwords"), "yes");
  EXPECT_EQ(ValueCount(keys::kTypedUrls), 0u);
}

// DisableMRU is deleted first. With only the media box ticked, the run removes both lists but does
// not write the value back.
TEST_F(HistoryCleanerTest, AMissingDisableMruIsNotCreatedButTheListsGo) {
  platform::HKEY preferences = nullptr;
  ASSERT_EQ(platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, keys::kMediaPlayerPreferences, platform::KEY_ALL_ACCESS,
                                   &preferences),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::RegDeleteValue(preferences, "DisableMRU"), platform::ERROR_SUCCESS);
  platform::RegCloseKey(preferences);
  // Value-initialised, so every box starts unticked before the one is set.
  HistorySelection media{};
  media[cleaning::kMediaPlayer] = true;
  HistoryRecorder sink;
  HistoryCleaner(kNoPauses).Run(media, {}, sink);
  EXPECT_EQ(sink.summary.treated, 1u);
  EXPECT_FALSE(platform::RegReadDword(platform::HKEY_CURRENT_USER, keys::kMediaPlayerPreferences, "DisableMRU"));
  EXPECT_FALSE(machine.KeyExists(keys::kMediaPlayerRecentFiles));
  EXPECT_FALSE(machine.KeyExists(keys::kMediaPlayerRecentUrls));
}

// The probe runs under the browser's file name, and a second probe runs under a near name. An
// empty selection still ends the first, and only the first.
TEST_F(HistoryCleanerTest, TheBrowserIsEndedEvenWithNothingTicked) {
  const std::string browser = "C:\\Program Files\\Internet Explorer\\iexplore.exe";
  probe::installProgram(machine.host(browser));
  probe::RunningProbes probes;
  const int pid = probes.start(probe::quoted(browser) + " sleep 60");
  const std::string other = "C:\\Program Files\\Internet Explorer\\iexplorer2.exe";
  probe::installProgram(machine.host(other));
  const int otherPid = probes.start(probe::quoted(other) + " sleep 60");

  HistoryRecorder sink;
  HistoryCleaner(kNoPauses).Run(HistorySelection{}, {}, sink);
  EXPECT_EQ(sink.summary.treated, 0u);
  EXPECT_EQ(sink.summary.processesEnded, 1u);
  // With nothing ticked no category status is reported, only the done status.
  EXPECT_EQ(sink.phases, (std::vector<int>{cleaning::IDS_HISTORY_DONE}));
  // Ending within 5 seconds of a 60-second sleep shows the probe was ended and did not finish on
  // its own.
  EXPECT_TRUE(probes.handle(pid).waitForExit(5000));
  EXPECT_EQ(probes.handle(pid).exitCode(), 0xFFFFFFFFu);
  // A zero-length wait that times out means the probe with the near name is still running.
  EXPECT_FALSE(probes.handle(otherPid).waitForExit(0));
  EXPECT_TRUE(machine.Exists(cookies + "\\user@search.example[1].txt"));
}

TEST_F(HistoryCleanerTest, AnUnknownCookieFolderDeletesNothing) {
  HistorySelection cookiesOnly{};
  cookiesOnly[cleaning::kCookies] = true;
  machine.WriteFile("C:\\precious.txt");
  // The cookie folder is set in turn to empty, blank, a drive root and a bare drive. Each run
  // still counts the category as treated but removes nothing, and the preview lists nothing.
  for (const char* folder : {"", "   ", "C:\\", "C:"}) {
    SCOPED_TRACE(folder);
    // Each round overwrites the same value, so every run sees only that round's folder.
    machine.WriteText(keys::kShellFolders, "Cookies", folder);
    HistoryRecorder sink;
    HistoryCleaner(kNoPauses).Run(cookiesOnly, {}, sink);
    EXPECT_EQ(sink.summary.treated, 1u);
    EXPECT_EQ(sink.summary.itemsRemoved, 0u);
    EXPECT_TRUE(machine.Exists("C:\\precious.txt"));
    EXPECT_TRUE(HistoryCleaner(kNoPauses).Preview(cookiesOnly, {}).empty());
  }
}

// Wine may name a host folder through Z: as a shell folder: its files are the host's, with no backup.
TEST_F(HistoryCleanerTest, FoldersTheRegistryPlacesOutsideTheMachineAreSkippedAndUntouched) {
  // The scratch folder lies outside the machine. Each of its subfolders is named to the cleaner as
  // Z: followed by its host path.
  testsupport::ScratchFolder host;
  testsupport::writeFile(host / "cookies" / "user@host[1].txt", "a host file");
  testsupport::writeFile(host / "recent" / "host document.lnk", "a host shortcut");
  testsupport::writeFile(host / "history" / "UrlHistory.txt", "a host file named like the history");
  const std::string cookiesThroughZ = "Z:" + (host / "cookies").string();
  const std::string recentThroughZ = "Z:" + (host / "recent").string();
  const std::string historyThroughZ = "Z:" + (host / "history").string();
  machine.WriteText(keys::kShellFolders, "Cookies", cookiesThroughZ);
  // Recent and History go under User Shell Folders as expandable strings, while Cookies goes under
  // Shell Folders.
  machine.WriteText(keys::kUserShellFolders, "Recent", recentThroughZ, platform::REG_EXPAND_SZ);
  machine.WriteText(keys::kUserShellFolders, "History", historyThroughZ, platform::REG_EXPAND_SZ);

  HistorySelection chosen{};
  for (const int category : {cleaning::kCookies, cleaning::kUrlHistory, cleaning::kRecentDocuments})
    chosen[category] = true;
  // The preview made by a cleaner built without pauses must list nothing under a Z: path.
  for (const cleaning::HistoryItem& item : HistoryCleaner().Preview(chosen, {}))
    EXPECT_EQ(item.what.find("Z:"), std::string::npos) << item.what;
  HistoryRecorder sink;
  HistoryCleaner(kNoPauses).Run(chosen, {}, sink);
  // All three folders are reported as skipped, in the order cookies, history, recent.
  EXPECT_EQ(sink.summary.skippedFolders, (std::vector<std::string>{cookiesThroughZ, historyThroughZ, recentThroughZ}));
  EXPECT_EQ(testsupport::readFile(host / "cookies" / "user@host[1].txt"), "a host file");
  EXPECT_EQ(testsupport::readFile(host / "recent" / "host document.lnk"), "a host shortcut");
  EXPECT_EQ(testsupport::readFile(host / "history" / "UrlHistory.txt"), "a host file named like the history");
  // The traces kept in the registry are the machine's own, and go.
  EXPECT_FALSE(machine.KeyExists(keys::kRecentDocs));
  // A non-empty skip list produces a non-empty notice text.
  EXPECT_FALSE(cleaning::OutsideMachineText(sink.summary.skippedFolders).empty());
}

TEST_F(HistoryCleanerTest, ThePreviewListsWhatARunRemoves) {
  const std::vector<cleaning::HistoryItem> items = HistoryCleaner().Preview(All(), {});
  std::map<int, size_t> perCategory;
  for (const cleaning::HistoryItem& item : items) ++perCategory[item.category];
  // The expected per-category counts follow from SetUp, for example 25 typed addresses for
  // category 5 and 3 run-list values for category 8. Categories 1 and 9 list nothing.
  EXPECT_EQ(perCategory, (std::map<int, size_t>{{0, 2}, {2, 1}, {3, 2}, {4, 2}, {5, 25}, {6, 2}, {7, 5}, {8, 3}}));
  // Nothing changed by looking.
  EXPECT_TRUE(machine.Exists(cookies + "\\user@search.example[1].txt"));
  EXPECT_EQ(ValueCount(keys::kTypedUrls), 25u);

  HistoryRecorder sink;
  HistoryCleaner(kNoPauses).Run(All(), {}, sink);
  // After a full run the preview is empty, so every item it listed was removed.
  EXPECT_TRUE(HistoryCleaner().Preview(All(), {}).empty());
}

TEST_F(HistoryCleanerTest, AStopEndsTheRunBetweenCategories) {
  std::stop_source stop;
  HistoryRecorder sink;
  // The callback captures the stop source by reference. It asks for a stop when the position
  // reaches 3.
  sink.onCounters = [&](const cleaning::HistoryCounters& counters) {
    if (counters.position == 3) stop.request_stop();
  };
  HistoryCleaner(kNoPauses).Run(All(), stop.get_token(), sink);
  EXPECT_TRUE(sink.summary.stopped);
  // The stop is honoured between categories, so the position stays at 3 and the typed addresses of
  // category 5 are untouched.
  EXPECT_EQ(sink.counters.position, 3u);
  EXPECT_EQ(ValueCount(keys::kTypedUrls), 25u);  // category 5 never came
}

// The values of a list go in one save of the hive: a save that fails removes none of them, and
// the run counts every one as failed; the next run removes them all.
TEST_F(HistoryCleanerTest, AListWhoseHiveCannotBeSavedStaysWholeAndCountsAsFailed) {
  HistorySelection typedAddresses{};
  typedAddresses[cleaning::kTypedUrls] = true;
  // Only the next commit fails, with a full disk. The fault is cleared before the second run so
  // that run can succeed.
  platform::faults::failNext(platform::faults::FileOperation::Commit, platform::ERROR_DISK_FULL);
  HistoryRecorder failed;
  HistoryCleaner(kNoPauses).Run(typedAddresses, {}, failed);
  platform::faults::clearFaults();
  EXPECT_EQ(failed.summary.itemsRemoved, 0u);
  // All 25 values count as failed and none as removed. The data of url7 shows the list survived
  // unchanged.
  EXPECT_EQ(failed.summary.itemsFailed, 25u);
  EXPECT_EQ(ValueCount(keys::kTypedUrls), 25u);
  EXPECT_EQ(Text(keys::kTypedUrls, "url7"), "http://site7.example/");

  HistoryRecorder again;
  HistoryCleaner(kNoPauses).Run(typedAddresses, {}, again);
  // With the fault gone, the same selection removes all 25 and leaves the key empty.
  EXPECT_EQ(again.summary.itemsRemoved, 25u);
  EXPECT_EQ(again.summary.itemsFailed, 0u);
  EXPECT_EQ(ValueCount(keys::kTypedUrls), 0u);
}

}  // namespace
}  // namespace cleaning_tests
