// The plain rules of the agent's start-up and tray: InstallDir, the INIT flags, the tray switch, the
// command lines, the notification-area sweep, and the filter driver's records.
#include <gtest/gtest.h>

#include <cstring>

#include "sentinel/agent_setup.h"
#include "sentinel/filter_records.h"
#include "sentinel/sentinel_ids.h"
#include "tests/support/temporary_prefix.h"

namespace {

using sentinel::ClientPoint;
using sentinel::ScreenRect;

// AgentInstallDir cuts a fixed twelve characters off the end, the length of "sentinel.exe":
// "C:\T\agent.exe" is 14 long and keeps only "C:", and any input of twelve characters or fewer
// gives an empty string.
TEST(AgentInstallDir, TheProgramNamesLengthIsCutOffTheEnd) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Teskarun\\sentinel.exe", "C:\\Teskarun\\"},
      {"C:\\Program Files\\테스카런 \"보안\"\\SENTINEL.EXE", "C:\\Program Files\\테스카런 \"보안\"\\"},
      {"D:/x/sentinel.exe", "D:/x/"},
      // No separator is looked for: another name of the same length gives the same cut.
      {"C:\\Teskarun\\watchdog.exe", "C:\\Teskarun\\"},
      {"C:\\T\\agent.exe", "C:"},
      {"short", ""},
      {"", ""},
  };
  for (const auto& [program, installDir] : cases) EXPECT_EQ(sentinel::AgentInstallDir(program), installDir) << program;
  // InstallDirArgument drops the trailing backslash, and an empty directory stays empty.
  EXPECT_EQ(sentinel::InstallDirArgument("C:\\Teskarun\\"), "C:\\Teskarun");
  EXPECT_EQ(sentinel::InstallDirArgument(""), "");
}

// Character 1 sets protectionAtStart and character 3 sets traySwitchOn, each only when it is
// exactly '1'. Any other character, such as '2', 'x' in the middle or a leading space, gives
// false, and so does a string too short to reach it. For example, "011" turns off the first flag
// and turns on the third.
TEST(InitFlags, CharactersOneAndThreeAreOnExactlyWhenTheyAreOne) {
  struct Case {
    std::string init;
    bool protection, traySwitch;
  };
  const Case cases[] = {
      {"10100000", true, true},
      {"00000000", false, false},
      {"1", true, false},
      {"", false, false},
      {"2121", false, false},
      {"1x1", true, true},
      {" 1 1", false, false},
      {"011", false, true},
      // Only 32 characters are copied: nothing beyond them counts (and these two are within).
      {std::string("1") + "0" + "1" + std::string(40, '0'), true, true},
  };
  for (const Case& c : cases) {
    const sentinel::InitFlags flags = sentinel::ReadInitFlags(c.init);
    EXPECT_EQ(flags.protectionAtStart, c.protection) << c.init;
    EXPECT_EQ(flags.traySwitchOn, c.traySwitch) << c.init;
  }
}

// ProtectionAtStartState reports 1 or -1. SwitchDisplayState starts at -1 when the flag was off,
// so an untouched switch reads differently from one turned off later (0). TurnSwitchOn and
// TurnSwitchOff return 0 when they change the state and the matching IDS_SWITCH_ALREADY_* id when
// nothing changes.
TEST(TrayRecord, TheSwitchOnlyTurnsOnThroughTheMenuAndSaysWhenItWasAlready) {
  sentinel::CTray off(sentinel::InitFlags{true, false});
  EXPECT_EQ(off.ProtectionAtStartState(), 1);
  EXPECT_EQ(off.SwitchDisplayState(), -1);
  EXPECT_FALSE(off.SwitchOn());
  EXPECT_EQ(off.TurnSwitchOff(), sentinel::IDS_SWITCH_ALREADY_OFF);
  EXPECT_EQ(off.TurnSwitchOn(), 0);
  EXPECT_EQ(off.SwitchDisplayState(), 1);
  EXPECT_EQ(off.TurnSwitchOn(), sentinel::IDS_SWITCH_ALREADY_ON);
  EXPECT_EQ(off.TurnSwitchOff(), 0);
  EXPECT_EQ(off.SwitchDisplayState(), 0);
  EXPECT_FALSE(off.SwitchOn());

  sentinel::CTray on(sentinel::InitFlags{false, true});
  EXPECT_EQ(on.ProtectionAtStartState(), -1);
  EXPECT_EQ(on.SwitchDisplayState(), 1);
  EXPECT_TRUE(on.SwitchOn());
  EXPECT_EQ(on.TurnSwitchOn(), sentinel::IDS_SWITCH_ALREADY_ON);
  EXPECT_TRUE(on.SwitchOn());
}

// Only page commands map to a page number; exit, live update, the switch and unknown ids give
// nullopt. The command lines append the program name directly to InstallDir, so it must end in a
// backslash. The second program's argument is the directory quoted without that backslash, as
// InstallDirArgument gives it.
TEST(CommandLines, PagesAndProgramsJoinInstallDirWithoutASeparator) {
  const std::pair<int, std::optional<int>> pages[] = {
      {sentinel::ID_TRAY_SPYWARE, 1},
      {sentinel::ID_TRAY_VIRUS, 8},
      {sentinel::ID_TRAY_OPTIMIZATION, 2},
      {sentinel::ID_TRAY_SECURE_DELETE, 9},
      {sentinel::ID_TRAY_SETTINGS, 4},
      {sentinel::ID_TRAY_PAGE_TEN, 10},
      {sentinel::ID_TRAY_EXIT, std::nullopt},
      {sentinel::ID_TRAY_LIVE_UPDATE, std::nullopt},
      {sentinel::ID_TRAY_SWITCH_ON, std::nullopt},
      {11033, std::nullopt},
      {105, std::nullopt},
  };
  for (const auto& [command, page] : pages) EXPECT_EQ(sentinel::TunedeskPageOfCommand(command), page) << command;
  EXPECT_EQ(sentinel::TunedeskCommandLine("C:\\Program Files\\Teskarun\\", 8),
            "C:\\Program Files\\Teskarun\\tunedesk.exe 8");
  // For a scheduled scan the virus page is asked to start it.
  EXPECT_EQ(sentinel::ScheduledScanCommandLine("C:\\Program Files\\Teskarun\\"),
            "C:\\Program Files\\Teskarun\\tunedesk.exe 8 /schedule");
  EXPECT_EQ(sentinel::HeraldCommandLine("C:\\Program Files\\Teskarun\\"),
            "C:\\Program Files\\Teskarun\\herald.exe \"C:\\Program Files\\Teskarun\"");
}

// Only codes 50, 51 and 52 give points. The 50-wide, 32-high toolbar yields a 16-pixel grid in
// client coordinates: x 0, 16, 32, 48 and y 0, 16, so eight points, row by row. No rectangle, a
// 15-high one or one with no width gives none.
TEST(NotificationAreaSweep, OnlyTheToolbarsOfWindows2000XpAnd2003AreSwept) {
  const ScreenRect toolbar{800, 570, 850, 602};  // 50 wide, two rows of 16
  for (int code : {0, 40, 49, 53, 60, 61, 63, 100})
    EXPECT_TRUE(sentinel::NotificationAreaSweepPoints(code, toolbar).empty()) << code;
  for (int code : {50, 51, 52}) {
    const std::vector<ClientPoint> expected{{0, 0}, {16, 0}, {32, 0}, {48, 0}, {0, 16}, {16, 16}, {32, 16}, {48, 16}};
    EXPECT_EQ(sentinel::NotificationAreaSweepPoints(code, toolbar), expected) << code;
    EXPECT_TRUE(sentinel::NotificationAreaSweepPoints(code, std::nullopt).empty());
    EXPECT_TRUE(sentinel::NotificationAreaSweepPoints(code, ScreenRect{800, 570, 850, 585}).empty());  // 15 high
    EXPECT_TRUE(sentinel::NotificationAreaSweepPoints(code, ScreenRect{800, 570, 800, 602}).empty());  // no width
  }
  // The major and minor numbers join into one code, so 5.1 gives 51. No version gives 0, which is
  // among the codes that sweep nothing.
  EXPECT_EQ(sentinel::SweepVersionCode(sentinel::WindowsVersionNumbers{5, 1}), 51);
  EXPECT_EQ(sentinel::SweepVersionCode(std::nullopt), 0);
}

// This reads under a TemporaryPrefix. Only that some version comes back with a major number of at
// least 5 is checked.
TEST(NotificationAreaSweep, TheMachinesVersionIsReadFromItsRegistry) {
  testsupport::TemporaryPrefix prefix;
  const auto version = sentinel::ReadWindowsVersionNumbers();
  ASSERT_TRUE(version);
  EXPECT_GE(version->major, 5);
}

// ---- the filter driver's records ----------------------------------------------------------------

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Each record is tab-separated fields, then a zero byte, padded so it takes the next multiple of
// four strictly above its text length: 10 bytes take 12, and 8 bytes also take 12. Only the second
// field is kept. A one-field record adds nothing, a last record without its zero still counts, and
// zero padding alone gives no paths.
TEST(FilterRecords, SecondFieldsInOrderEachRecordPaddedToFour) {
  using Paths = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string bytes;
    Paths expected;
  };
  const Case cases[] = {
      // "x\tC:\a.exe" is 10 bytes, its zero makes 11, padding 12.
      {"two records",
       std::string("x\tC:\\a.exe\0\0", 12) + std::string("W\tC:\\b c\\d.dll\0\0\0", 16),
       {"C:\\a.exe", "C:\\b c\\d.dll"}},
      {"a length that is a multiple of four gets a whole word of padding",
       std::string("W\tC:\\xyz\0\0\0\0", 12) + std::string("W\tC:\\y\0", 8),
       {"C:\\xyz", "C:\\y"}},
      {"fields after the second are ignored", std::string("W\tC:\\a\tmore\tfields\0", 20), {"C:\\a"}},
      {"a record of one field gives nothing", std::string("lonely\0\0", 8) + std::string("W\tC:\\z\0", 8), {"C:\\z"}},
      {"an empty second field is an empty path", std::string("W\t\0\0", 4), {""}},
      {"the last record without its zero ends with the bytes", std::string("W\tC:\\cut"), {"C:\\cut"}},
      {"padding alone", std::string(8, '\0'), {}},
      {"nothing", "", {}},
      {"Hangul and quotes pass as bytes",
       std::string("W\tC:\\\xEB\xB0\x94\xEC\x9D\xB4\xEB\x9F\xAC\xEC\x8A\xA4 \"1\".exe\0\0\0", 28),
       {"C:\\바이러스 \"1\".exe"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sentinel::FilePathsOfRecords(Bytes(c.bytes)), c.expected) << c.name;
}

// The driver path gets one backslash whether or not InstallDir ends in one. In WatchedDriveMask,
// bit n stands for drive letter 'A'+n, so C is bit 2.
TEST(FilterRecords, TheServiceSettingsAndTheDrivesWatched) {
  const platform::ServiceConfig config = sentinel::FilterServiceConfig("C:\\Teskarun\\");
  EXPECT_EQ(config.serviceType, platform::SERVICE_KERNEL_DRIVER);
  EXPECT_EQ(config.startType, platform::SERVICE_DEMAND_START);
  EXPECT_EQ(config.errorControl, platform::SERVICE_ERROR_NORMAL);
  EXPECT_EQ(config.binaryPath, "C:\\Teskarun\\eFilter.sys");
  EXPECT_EQ(sentinel::FilterServiceConfig("C:\\Teskarun").binaryPath, "C:\\Teskarun\\eFilter.sys");
  EXPECT_EQ(config.displayName, "Teskar virus filter");
  EXPECT_TRUE(config.loadOrderGroup.empty());

  testsupport::TemporaryPrefix prefix;
  const uint32_t mask = sentinel::WatchedDriveMask();
  EXPECT_TRUE(mask & (1u << ('C' - 'A')));
  EXPECT_FALSE(mask & (1u << ('Z' - 'A')));  // the host root is a network drive: never watched
}

}  // namespace
