// The agent's version check against a real HTTP server on 127.0.0.1: the count request and its
// marker, the adapter address, the user agent, the two update checks and herald started at most once.
#include "sentinel/version_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "common/env_config/EnvConfig.h"
#include "platform/registry.h"
#include "platform/well_known_keys.h"
#include "sentinel/agent_notices.h"
#include "tests/support/http_test_server.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using sentinel::VersionCheck;
using testsupport::HttpReply;

// SetUp serves this path with an empty body, which the tests treat as no updates; tests that want
// an update answer it with kPendingLine instead.
constexpr const char* kListPath = "/update/version_list.txt";
// One list line that the tests serve to make the check find a pending update and start herald; it
// is used as it stands.
const std::string kPendingLine =
    "tunedesk.exe;1843200;2024-06-01;1.0.0.9;FILE;;http://127.0.0.1:1/tunedesk.exe;;통합 보안 "
    "센터;1.4.6/24.06.01;0;20240601\r\n";

// Builds an adapter list with the given status, one adapter per byte vector in the given order;
// each address keeps the length it is given, so tests can pass short and long ones.
platform::AdapterList Adapters(std::vector<std::vector<uint8_t>> addresses,
                               platform::AdapterListStatus status = platform::AdapterListStatus::Ok) {
  platform::AdapterList list;
  list.status = status;
  for (auto& address : addresses) {
    platform::NetworkAdapter adapter;
    adapter.hardwareAddress = std::move(address);
    list.adapters.push_back(adapter);
  }
  return list;
}

// Only the last adapter counts, written as upper-case hex pairs joined by colons: a four-byte
// address is padded with zero bytes to six, an eight-byte one is cut to its first six, and any
// status other than Ok, like an empty list, gives six zero bytes.
TEST(CountAddress, TheLastAdapterOrSixZeroBytes) {
  using Status = platform::AdapterListStatus;
  EXPECT_EQ(
      sentinel::CountAddress(Adapters({{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, {0xde, 0xad, 0xbe, 0xef, 0x0a, 0x0b}})),
      "DE:AD:BE:EF:0A:0B");
  EXPECT_EQ(sentinel::CountAddress(Adapters({{1, 2, 3, 4}})), "01:02:03:04:00:00");
  EXPECT_EQ(sentinel::CountAddress(Adapters({{1, 2, 3, 4, 5, 6, 7, 8}})), "01:02:03:04:05:06");
  for (Status status : {Status::Failed, Status::NotSupported, Status::NoAdapters})
    EXPECT_EQ(sentinel::CountAddress(Adapters({{1, 2, 3, 4, 5, 6}}, status)), "00:00:00:00:00:00");
  EXPECT_EQ(sentinel::CountAddress(Adapters({})), "00:00:00:00:00:00");
}

TEST(CountUrl, TheWholeMustFitIn127Characters) {
  const std::string address = "00:00:00:00:00:00";
  const std::string path = "Count/nteskar_check.php?_MAC_ADDR=";
  EXPECT_EQ(sentinel::CountUrl("http://update.teskarun.example/", address),
            "http://update.teskarun.example/" + path + address);
  const std::string fits = "http://" + std::string(127 - 7 - path.size() - address.size(), 'a');
  EXPECT_EQ(sentinel::CountUrl(fits, address)->size(), 127u);
  EXPECT_FALSE(sentinel::CountUrl(fits + "a", address));
}

// Each case writes only the versions it names and checks the system code and the agent text built
// from it. The packed version puts the minor number in the second byte and the major in the first:
// 6.1 gives 0x0106, 3.51 gives 0x3303 since 51 is 0x33, 4.10.1998 gives 0x0A04 with its third part
// ignored. By the table, 5.1 has code 6 like 6.1, and a missing or unreadable version gives -1 and
// zero.
TEST(CountUserAgent, TheSystemsCodeAndPackedVersion) {
  testsupport::TemporaryPrefix prefix;
  const std::string nt = platform::keys::kWindowsNtCurrentVersion;
  const std::string ninetyFive = platform::keys::kWindowsCurrentVersion;
  struct Case {
    const char* ntVersion;  // nullptr: no NT key
    const char* nineFiveVersion;
    int code;
    const char* agent;
  };
  const Case cases[] = {
      {"6.1", nullptr, 6, "TESKAR CHECK : 6 / 0x00000106"},
      {"5.0", nullptr, 5, "TESKAR CHECK : 5 / 0x00000005"},
      {"5.1", nullptr, 6, "TESKAR CHECK : 6 / 0x00000105"},
      {"4.0", nullptr, 4, "TESKAR CHECK : 4 / 0x00000004"},
      {"3.51", nullptr, 4, "TESKAR CHECK : 4 / 0x00003303"},
      {nullptr, "4.00.950", 1, "TESKAR CHECK : 1 / 0x00000004"},
      {nullptr, "4.10.1998", 2, "TESKAR CHECK : 2 / 0x00000A04"},
      {nullptr, "4.90.3000", 3, "TESKAR CHECK : 3 / 0x00005A04"},
      {nullptr, "4.03.1214", 0, "TESKAR CHECK : 0 / 0x00000304"},
      {nullptr, nullptr, -1, "TESKAR CHECK : -1 / 0x00000000"},
      {"garbage", nullptr, -1, "TESKAR CHECK : -1 / 0x00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    // Deleting the whole NT tree first keeps one case's NT version from leaking into the next.
    platform::RegDeleteKeyTree(platform::HKEY_LOCAL_MACHINE, nt);
    if (c.ntVersion) {
      ASSERT_EQ(platform::RegWriteString(platform::HKEY_LOCAL_MACHINE, nt, "CurrentVersion", c.ntVersion),
                platform::ERROR_SUCCESS);
    }
    if (c.nineFiveVersion) {
      ASSERT_EQ(platform::RegWriteString(platform::HKEY_LOCAL_MACHINE, ninetyFive, "VersionNumber", c.nineFiveVersion),
                platform::ERROR_SUCCESS);
    } else {
      // With no version in this case the value is removed if the key opens; a key that cannot be
      // opened has no value to remove.
      platform::HKEY key = nullptr;
      if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, ninetyFive, platform::KEY_ALL_ACCESS, &key) ==
          platform::ERROR_SUCCESS) {
        platform::RegDeleteValue(key, "VersionNumber");
        platform::RegCloseKey(key);
      }
    }
    EXPECT_EQ(sentinel::CountSystemCode(), c.code);
    EXPECT_EQ(sentinel::CountUserAgent(), c.agent);
  }
}

// Runs VersionCheck against the local HTTP server with an installation under a temporary prefix:
// the version database and a herald.exe in C:\Teskarun, the count endpoint answering "counted" and
// the list answering empty until a test says otherwise.
class VersionCheckTest : public ::testing::Test {
 protected:
  static constexpr const char* kInstallDir = "C:\\Teskarun\\";

  void SetUp() override {
    fs::create_directories(prefix.onDriveC("Teskarun/db"));
    fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "db" / "TeskarunVersion.xdb",
                  prefix.onDriveC("Teskarun/db/TeskarunVersion.xdb"));
    // herald.exe is copied in so the check has a program to start; HeraldStarts reads its starts
    // back from the report files found beside it.
    fs::copy_file(SENTINEL_STAND_IN, prefix.onDriveC("Teskarun/herald.exe"));
    server.answer("/Count/nteskar_check.php", {.body = "counted"});
    server.answer(kListPath, {.body = ""});
  }

  // record stays null unless a test passes a CEnvConfig, so only a test that gives one can see the
  // marker written into it.
  VersionCheck::Settings Settings(const std::string& marker, CEnvConfig* record = nullptr) {
    VersionCheck::Settings settings;
    settings.installDir = kInstallDir;
    settings.caption = "Teskarun";
    settings.countUrlBase = server.url("/");
    settings.listUrl = server.url(kListPath);
    settings.listAgent = "Teskarun Agent/1.0";
    settings.marker = marker;
    settings.record = record;
    return settings;
  }
  // The real world, but waits that return at once (each written down) and the adapters given.
  VersionCheck::World World(const VersionCheck::Settings& settings, platform::AdapterList adapters) {
    VersionCheck::World world = VersionCheck::RealWorld(settings, notices);
    // The wait runs on the check's own thread while the test reads waits afterwards, hence the
    // lock; returning true at once, without sleeping, keeps the 2-second and 10-minute pauses from
    // slowing the tests while their lengths are still checked.
    world.wait = [this](std::chrono::milliseconds pause, std::stop_token) {
      std::lock_guard lock(mutex);
      waits.push_back(pause.count());
      return true;
    };
    world.adapters = [adapters] { return adapters; };
    return world;
  }
  // Runs the whole thread to its end.
  std::string Run(const std::string& marker, platform::AdapterList adapters = Adapters({{1, 2, 3, 4, 5, 6}})) {
    const VersionCheck::Settings settings = Settings(marker);
    VersionCheck check(settings, World(settings, std::move(adapters)));
    check.Start();
    // Waiting for Running to turn false before StopAndJoin lets the thread finish on its own, so
    // the marker read afterwards is the one it left.
    EXPECT_TRUE(testsupport::eventually([&] { return !check.Running(); }));
    check.StopAndJoin();
    return check.Marker();
  }
  // Keeps requests whose target starts with path, so a query string such as the address of the
  // count request still matches.
  std::vector<testsupport::RecordedRequest> Requests(const std::string& path) const {
    std::vector<testsupport::RecordedRequest> found;
    for (const auto& request : server.requests())
      if (request.target.rfind(path, 0) == 0) found.push_back(request);
    return found;
  }
  // Each file named herald.exe.report.* is one start; its first line is skipped and every
  // following newline-ended line is one argument, so a last line without a newline is not read.
  std::vector<std::vector<std::string>> HeraldStarts() const {
    std::vector<std::vector<std::string>> starts;
    for (const auto& entry : fs::directory_iterator(prefix.onDriveC("Teskarun"))) {
      if (entry.path().filename().string().rfind("herald.exe.report.", 0) != 0) continue;
      const std::string report = testsupport::readFile(entry.path());
      std::vector<std::string> arguments;
      // If a report had no newline, npos + 1 wraps to 0 and the loop below finds nothing, giving a
      // start with no arguments.
      size_t start = report.find('\n') + 1;
      for (size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
        arguments.push_back(report.substr(start, end - start));
      starts.push_back(arguments);
    }
    return starts;
  }

  // Records only the text ids of text boxes, so a test can check which notice was shown without
  // any dialog.
  class NoNotices : public sentinel::AgentNotices {
   public:
    void ShowBox(const std::string&, const std::string&, unsigned) override {}
    void ShowTextBox(int textId, const std::string&, unsigned) override { shown.push_back(textId); }
    std::vector<int> shown;
  };

  testsupport::TemporaryPrefix prefix;
  testsupport::HttpTestServer server;
  NoNotices notices;
  std::mutex mutex;
  std::vector<long> waits;
};

TEST_F(VersionCheckTest, AnUnreportedInstallationIsCountedOnceAndTheMarkerLivesInMemory) {
  // The file keeps its empty CHECK; it is compared byte for byte later to show the marker went
  // only to the record in memory.
  testsupport::writeFile(prefix.onDriveC("Teskarun/env.conf"), "CHECK = \"\"\r\nINIT = \"10100000\"");
  CEnvConfig record("C:\\Teskarun\\env.conf");
  const VersionCheck::Settings settings = Settings("", &record);
  VersionCheck check(settings, World(settings, Adapters({{0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03}})));
  check.Start();
  ASSERT_TRUE(testsupport::eventually([&] { return !check.Running(); }));
  EXPECT_EQ(check.Marker(), "YES/counted");
  EXPECT_EQ(record.GetCheck(), "YES/counted");
  EXPECT_EQ(testsupport::readFile(prefix.onDriveC("Teskarun/env.conf")), "CHECK = \"\"\r\nINIT = \"10100000\"");

  const auto counts = Requests("/Count/");
  ASSERT_EQ(counts.size(), 1u);  // the second attempt, after the second check, sends nothing
  EXPECT_EQ(counts[0].method, "GET");
  EXPECT_EQ(counts[0].target, "/Count/nteskar_check.php?_MAC_ADDR=AA:BB:CC:01:02:03");
  EXPECT_EQ(counts[0].header("User-Agent"), sentinel::CountUserAgent());
  EXPECT_EQ(counts[0].header("Pragma"), "no-cache");
  // No updates: both checks were made, 2 seconds and 10 minutes apart.
  EXPECT_EQ(Requests(kListPath).size(), 2u);
  EXPECT_EQ(Requests(kListPath)[0].header("User-Agent"), "Teskarun Agent/1.0");
  EXPECT_EQ(waits, (std::vector<long>{2000, 600000}));
  EXPECT_TRUE(HeraldStarts().empty());
}

// For each case the count reply is set, the whole check run, and the marker it leaves and the
// count requests it sent are compared. A marker starting with yes in any case means already
// counted and sends nothing; only its first 32 characters are looked at, so YES after 32 spaces is
// not seen. A reply becomes the marker as YES/ plus at most 31 characters, cut at its first zero
// byte, whatever the status; an empty one leaves the marker and is sent again after the second
// check.
TEST_F(VersionCheckTest, TheMarkerDecidesAndTheReplyIsCut) {
  struct Case {
    const char* name;
    std::string marker;
    HttpReply reply;
    size_t requests;
    std::string after;
  };
  const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  const Case cases[] = {
      {"recorded in lower case", "yes/earlier", {.body = "x"}, 0, "yes/earlier"},
      {"recorded, any case", "YeS", {.body = "x"}, 0, "YeS"},
      {"only the first 32 characters count", std::string(32, ' ') + "YES", {.body = "x"}, 1, "YES/x"},
      {"a reply of 40 characters", "", {.body = forty}, 1, "YES/" + forty.substr(0, 31)},
      {"a reply up to its zero byte", "NO", {.body = std::string("ok\0rest", 7)}, 1, "YES/ok"},
      {"a reply over 128 bytes", "", {.body = std::string(5000, 'z')}, 1, "YES/" + std::string(31, 'z')},
      {"an empty reply changes nothing and is tried again", "", {.body = ""}, 2, ""},
      {"an error page is a reply", "", {.status = 404, .reason = "Not Found", .body = "gone"}, 1, "YES/gone"},
      {"a reply starting with its zero byte is empty", "", {.body = std::string("\0late", 5)}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server keeps every request made in this fixture, so each case counts only those it
    // added.
    const size_t before = Requests("/Count/").size();
    server.answer("/Count/nteskar_check.php", c.reply);
    EXPECT_EQ(Run(c.marker), c.after);
    EXPECT_EQ(Requests("/Count/").size() - before, c.requests);
  }
}

// A failed adapter list sends the six-zero address even though an adapter is given.
TEST_F(VersionCheckTest, AnAdapterListThatCannotBeReadReportsSixZeroBytes) {
  Run("", Adapters({{1, 2, 3, 4, 5, 6}}, platform::AdapterListStatus::Failed));
  ASSERT_EQ(Requests("/Count/").size(), 1u);
  EXPECT_EQ(Requests("/Count/")[0].target, "/Count/nteskar_check.php?_MAC_ADDR=00:00:00:00:00:00");
}

TEST_F(VersionCheckTest, AnUnreachableEndpointLeavesTheMarker) {
  const VersionCheck::Settings base = Settings("");
  VersionCheck::Settings settings = base;
  settings.countUrlBase = "http://127.0.0.1:1/";
  settings.listUrl = "http://127.0.0.1:1/list";
  VersionCheck check(settings, World(settings, Adapters({{1, 2, 3, 4, 5, 6}})));
  check.Start();
  ASSERT_TRUE(testsupport::eventually([&] { return !check.Running(); }));
  EXPECT_EQ(check.Marker(), "");
  EXPECT_TRUE(HeraldStarts().empty());
}

// An update at the first check starts herald once with the install folder, without its trailing
// backslash, as its only argument; the thread then ends, so only the 2-second wait happens and the
// list is fetched once.
TEST_F(VersionCheckTest, UpdatesAtTheFirstCheckStartHeraldOnceAndEndTheThread) {
  server.answer(kListPath, {.body = kPendingLine});
  Run("YES/earlier");
  ASSERT_TRUE(testsupport::eventually([&] { return HeraldStarts().size() == 1; }));
  EXPECT_EQ(HeraldStarts()[0], std::vector<std::string>{"C:\\Teskarun"});
  EXPECT_EQ(waits, std::vector<long>{2000});
  EXPECT_EQ(Requests(kListPath).size(), 1u);
}

TEST_F(VersionCheckTest, UpdatesOnlyAtTheSecondCheckStartHeraldThenAndNeverAgain) {
  std::atomic<int> lists{0};
  // The counter is atomic because the server answers on its own thread; the first list reply is
  // empty and every later one carries the update, so it appears only at the second check.
  server.answerWith([&](const testsupport::RecordedRequest& request) {
    if (request.target.rfind(kListPath, 0) == 0) return HttpReply{.body = lists++ == 0 ? "" : kPendingLine};
    return HttpReply{.body = "counted"};
  });
  Run("");
  ASSERT_TRUE(testsupport::eventually([&] { return HeraldStarts().size() == 1; }));
  EXPECT_EQ(waits, (std::vector<long>{2000, 600000}));
  EXPECT_EQ(lists, 2);
}

// With herald.exe removed the start fails and the check shows text box 5183 instead.
TEST_F(VersionCheckTest, AHeraldThatCannotStartSaysSo) {
  fs::remove(prefix.onDriveC("Teskarun/herald.exe"));
  server.answer(kListPath, {.body = kPendingLine});
  Run("YES");
  EXPECT_EQ(notices.shown, std::vector<int>{5183});
}

// Uses the real waits: once the first list request is seen the thread heads into its 10-minute
// pause, which is given a stop token, and StopAndJoin has to end it for the test to finish; no
// second list request follows.
TEST_F(VersionCheckTest, StoppingEndsTheTenMinuteWaitAtOnce) {
  const VersionCheck::Settings settings = Settings("YES");
  VersionCheck::World world = VersionCheck::RealWorld(settings, notices);  // real waits
  VersionCheck check(settings, world);
  check.Start();
  ASSERT_TRUE(testsupport::eventually([&] { return Requests(kListPath).size() == 1; }));
  check.StopAndJoin();
  EXPECT_FALSE(check.Running());
  EXPECT_EQ(Requests(kListPath).size(), 1u);
}

}  // namespace
