#pragma once
// The plain parts of the agent's start-up and tray: InstallDir, the INIT flags, the tray record and
// its switch, the command lines of the programs the agent starts, the launch operation, and the
// notification-area sweep.
#include <optional>
#include <string>
#include <vector>

namespace sentinel {

// InstallDir: the agent's own path with the length of "sentinel.exe" cut off the end, so the
// separator before the name stays ("C:\Teskarun\sentinel.exe" gives "C:\Teskarun\"). Every command
// line joins it to a file name without adding a separator.
std::string AgentInstallDir(const std::string& programPath);
// InstallDir without its last character (the trailing backslash), as other programs receive it.
std::string InstallDirArgument(const std::string& installDir);

// The INIT flags of env.conf the agent reads: at most 32 characters are copied; a flag is on exactly
// when its character is '1'.
struct InitFlags {
  bool protectionAtStart = false;  // character 1
  bool traySwitchOn = false;       // character 3
};
InitFlags ReadInitFlags(const std::string& init);

// The tray record: the states seeded from the INIT flags and the tray switch, which only the
// commands 11037 and 11038 change (nothing else depends on it and it is never saved).
class CTray {
 public:
  explicit CTray(const InitFlags& flags);

  int ProtectionAtStartState() const { return protectionAtStart_; }  // +1 or -1
  int SwitchDisplayState() const { return switchDisplay_; }          // +1 or -1 at first, then 1 or 0
  bool SwitchOn() const { return switchOn_; }

  // Command 11037: 0 when the switch was turned on, else the text to show (the switch was on).
  int TurnSwitchOn();
  // Command 11038: 0 when the switch was turned off, else the text to show (it was off).
  int TurnSwitchOff();

 private:
  int protectionAtStart_;
  int switchDisplay_;
  bool switchOn_ = false;
};

// The page of tunedesk a command opens; nullopt for the other commands.
std::optional<int> TunedeskPageOfCommand(int command);
// InstallDir, "tunedesk.exe", a blank and the page number.
std::string TunedeskCommandLine(const std::string& installDir, int page);
// tunedesk's virus page opened for a scheduled scan, which the page starts by itself: the virus
// page's command line, a blank and "/schedule".
std::string ScheduledScanCommandLine(const std::string& installDir);
// Whether the machine starts the agent at log-on: the Run value the settings page writes
// (HKEY_LOCAL_MACHINE\<Run key>, "Teskarun") holds a command line. False without a machine.
bool RunValueAsksForAgent();
// A start by the desktop's autostart entry (the one argument kDesktopAutostartArgument) that the
// machine's Run value does not ask for: the agent then ends at once, quietly, with exit code 0.
bool IsUnwantedDesktopAutostart(const std::vector<std::string>& arguments);

// InstallDir, "herald.exe", a blank and InstallDir without its backslash in double quotes.
std::string HeraldCommandLine(const std::string& installDir);

class AgentNotices;

// The launch operation: the command line started as it is; when the start fails the box of text
// 5183 with the caption and an information icon is shown (without waiting for it). True when started.
bool LaunchProgram(const std::string& commandLine, AgentNotices& notices, const std::string& caption);

// Command 11032: refresher.exe of InstallDir copied into the Windows folder (over nothing: the old
// copy is deleted first, and a copy that resists stays) and started from there with InstallDir in
// double quotes. Failures of the delete and the copy are passed over; the start is always tried.
bool StartLiveUpdater(const std::string& installDir, AgentNotices& notices, const std::string& caption);

// The machine's Windows version as major and minor number (NT: CurrentVersion "5.1"; the 95 family:
// VersionNumber "4.10.1998"); nullopt when neither can be read.
struct WindowsVersionNumbers {
  int major = 0;
  int minor = 0;
};
std::optional<WindowsVersionNumbers> ReadWindowsVersionNumbers();

// The notification-area sweep: mouse moves posted over the toolbar of tray icons so the icons of
// programs that ended without removing theirs disappear. Only Windows 2000, XP and Server 2003
// (code major × 10 + minor: 50, 51, 52) have that toolbar; every 16 pixels across each full 16-pixel
// row of it, in client coordinates.
struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
struct ClientPoint {
  int x = 0, y = 0;
  bool operator==(const ClientPoint&) const = default;
};
std::vector<ClientPoint> NotificationAreaSweepPoints(int versionCode, const std::optional<ScreenRect>& toolbar);
// The code of the sweep: major × 10 + minor; 0 when the version is unknown.
int SweepVersionCode(const std::optional<WindowsVersionNumbers>& version);

}  // namespace sentinel
