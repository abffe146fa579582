/*
 * Helpers for the agent's start-up and tray. They derive InstallDir from the program path and read
 * the INIT flags, and a CTray is built from those flags and holds the tray switch's state. Tray
 * commands map to tunedesk pages, and command lines are built from InstallDir. Programs are
 * started through the platform layer, and a failure is reported to AgentNotices without waiting.
 * The notification-area sweep reads the Windows version, turns it into a code and computes the
 * points only for the three versions that have the tray toolbar. Apart from CTray, every function
 * here is stateless.
 */
#include "sentinel/agent_setup.h"

#include <charconv>
#include <cstring>

#include "common/message_box.h"
#include "common/program_copies/refresher_refresh.h"
#include "common/suite_command_line.h"
#include "common/system/windows_version.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "sentinel/agent_notices.h"
#include "sentinel/sentinel_ids.h"
#include "tunedesk/app/settings/agent_settings.h"

namespace sentinel {

namespace {

// Both flags that are read sit within the first 32 characters, so longer INIT strings read the
// same.
constexpr size_t kInitFlagsCopied = 32;
// The seeded values are +1 and -1, but the switch commands set 1 and 0, so a display state of -1
// shows that the switch has never been changed since start.
constexpr int kSwitchOn = 1, kSwitchOff = 0, kSeededOn = 1, kSeededOff = -1;
// The sweep's step: one tray icon is 16 pixels square.
constexpr int kTrayIconPixels = 16;
// Codes are major × 10 + minor: 5.0 gives 50, 5.1 gives 51 and 5.2 gives 52.
constexpr int kWindows2000 = 50, kWindowsXp = 51, kWindowsServer2003 = 52;
// tunedesk's virus page.
constexpr int kVirusPageNumber = 8;

// A position past the end reads as off, so "1" gives protection at start on and the tray switch
// off.
bool FlagAt(const std::string& flags, size_t position) { return position < flags.size() && flags[position] == '1'; }

}  // namespace

// Only the length of kProgramFileName is used; the end of the path is not compared with it. A path
// shorter than that name gives an empty string.
std::string AgentInstallDir(const std::string& programPath) {
  const size_t cut = std::strlen(kProgramFileName);
  return programPath.size() >= cut ? programPath.substr(0, programPath.size() - cut) : std::string();
}

std::string InstallDirArgument(const std::string& installDir) {
  // The empty check keeps size() - 1 from wrapping around on an empty string.
  return installDir.empty() ? installDir : installDir.substr(0, installDir.size() - 1);
}

InitFlags ReadInitFlags(const std::string& init) {
  const std::string copied = init.substr(0, kInitFlagsCopied);
  return {FlagAt(copied, 0), FlagAt(copied, 2)};
}

CTray::CTray(const InitFlags& flags)
    : protectionAtStart_(flags.protectionAtStart ? kSeededOn : kSeededOff),
      switchDisplay_(flags.traySwitchOn ? kSeededOn : kSeededOff) {
  // Only the tray switch flag turns the switch on; protection at start affects only its own state.
  if (flags.traySwitchOn) {
    switchOn_ = true;
    switchDisplay_ = kSwitchOn;
  }
}

int CTray::TurnSwitchOn() {
  // A repeated command changes nothing and returns the text id to show instead of 0.
  if (switchOn_) return IDS_SWITCH_ALREADY_ON;
  switchOn_ = true;
  switchDisplay_ = kSwitchOn;
  return 0;
}

int CTray::TurnSwitchOff() {
  if (!switchOn_) return IDS_SWITCH_ALREADY_OFF;
  switchOn_ = false;
  switchDisplay_ = kSwitchOff;
  return 0;
}

std::optional<int> TunedeskPageOfCommand(int command) {
  switch (command) {
    case ID_TRAY_SPYWARE: return 1;
    case ID_TRAY_OPTIMIZATION: return 2;
    case ID_TRAY_SETTINGS: return 4;
    // Shared with ScheduledScanCommandLine through kVirusPageNumber, so both open the same page.
    case ID_TRAY_VIRUS: return kVirusPageNumber;
    case ID_TRAY_SECURE_DELETE: return 9;
    case ID_TRAY_PAGE_TEN: return 10;
    default: return std::nullopt;
  }
}

std::string TunedeskCommandLine(const std::string& installDir, int page) {
  // InstallDir already ends with its separator and is not quoted: "C:\Teskarun\" and page 4 give
  // "C:\Teskarun\tunedesk.exe 4".
  return installDir + "tunedesk.exe " + std::to_string(page);
}

std::string ScheduledScanCommandLine(const std::string& installDir) {
  return TunedeskCommandLine(installDir, kVirusPageNumber) + " " + common::kScheduledScanArgument;
}

std::string HeraldCommandLine(const std::string& installDir) {
  // "C:\Teskarun\" gives C:\Teskarun\herald.exe "C:\Teskarun".
  return installDir + "herald.exe \"" + InstallDirArgument(installDir) + "\"";
}

bool RunValueAsksForAgent() {
  const std::optional<std::string> command =
      platform::RegReadString(platform::HKEY_LOCAL_MACHINE, app::kAgentRunKey, app::kAgentRunValueName);
  // A missing value and an empty value both mean the agent is not started at log-on.
  return command && !command->empty();
}

bool IsUnwantedDesktopAutostart(const std::vector<std::string>& arguments) {
  // arguments[0] is the program itself, so the autostart argument must be the only other one.
  return arguments.size() == 2 && arguments[1] == common::kDesktopAutostartArgument && !RunValueAsksForAgent();
}

bool LaunchProgram(const std::string& commandLine, AgentNotices& notices, const std::string& caption) {
  // On failure the box is only shown, not waited for, so this returns false at once.
  if (platform::startProcess(commandLine)) return true;
  notices.ShowTextBox(IDS_CANNOT_START, caption, common::MB_ICONINFORMATION);
  return false;
}

bool StartLiveUpdater(const std::string& installDir, AgentNotices& notices, const std::string& caption) {
  // tunedesk refreshes the Windows folder's copy the same way at each of its starts.
  if (common::RefreshAndStartRefresher(InstallDirArgument(installDir)).started) return true;
  notices.ShowTextBox(IDS_CANNOT_START, caption, common::MB_ICONINFORMATION);
  return false;
}

std::optional<WindowsVersionNumbers> ReadWindowsVersionNumbers() {
  const common::WindowsVersionRecord record = common::ReadWindowsVersionRecord();
  // When the NT key is present, only its value is used, even if that value is missing;
  // VersionNumber is not tried then.
  const std::optional<std::string>& text = record.ntKeyPresent ? record.ntCurrentVersion : record.versionNumber;
  if (!text) return std::nullopt;
  WindowsVersionNumbers version;
  const char* end = text->data() + text->size();
  auto [afterMajor, majorError] = std::from_chars(text->data(), end, version.major);
  // "5.1" gives 5 and 1; "4.10.1998" stops the minor at the second dot, giving 4 and 10; "6" has
  // no dot and gives nullopt.
  if (majorError != std::errc() || afterMajor == end || *afterMajor != '.') return std::nullopt;
  if (std::from_chars(afterMajor + 1, end, version.minor).ec != std::errc()) return std::nullopt;
  return version;
}

int SweepVersionCode(const std::optional<WindowsVersionNumbers>& version) {
  return version ? version->major * 10 + version->minor : 0;
}

std::vector<ClientPoint> NotificationAreaSweepPoints(int versionCode, const std::optional<ScreenRect>& toolbar) {
  std::vector<ClientPoint> points;
  // Any other code, including 0 for an unknown version, gives no points.
  if (versionCode != kWindows2000 && versionCode != kWindowsXp && versionCode != kWindowsServer2003) return points;
  if (!toolbar) return points;
  // Integer division drops a partial row: a 40-pixel-high toolbar has 2 rows. Columns step from
  // left while below right, so with left 100 and right 140 x is 100, 116 and 132, and the points
  // are (0,0), (16,0), (32,0), (0,16), (16,16), (32,16).
  const int rows = (toolbar->bottom - toolbar->top) / kTrayIconPixels;
  for (int row = 0; row < rows; ++row)
    for (int x = toolbar->left; x < toolbar->right; x += kTrayIconPixels)
      points.push_back({x - toolbar->left, kTrayIconPixels * row});
  return points;
}

}  // namespace sentinel
