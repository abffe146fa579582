#pragma once
// The agent and scan-schedule settings of page 4, without the page: the option flags of env.conf's
// INIT, the Run value that starts the agent at log-on, the table scan_schedule of the
// configuration database, and the messages that tell a running agent to apply them.
//
// A save has two halves. The first (flags and env.conf) belongs to the window thread, which owns the
// option flag table and the env.conf record; the second (registry, database, agent) may run on a
// worker and raises the database's exceptions at the point it reached.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/registry/well_known_keys.h"
#include "tunedesk/app/upkeep.h"

class CEnvConfig;

namespace app {

// What the agent's window takes from tunedesk, each posted with both parameters 0.
constexpr uint32_t WM_AGENT_PROTECTION_ON = 16024;
constexpr uint32_t WM_AGENT_PROTECTION_OFF = 16025;
constexpr uint32_t WM_AGENT_RELOAD_SCHEDULE = 16026;
// The agent's hidden window is found by this class name (text 5169 of the language module).
constexpr const char* kAgentWindowClass = "Teskarun::MAIN";

// HKEY_LOCAL_MACHINE\<Run key>, value "Teskarun": the agent's command line at log-on.
inline constexpr const char* kAgentRunKey = common::keys::kRun;
constexpr const char* kAgentRunValueName = "Teskarun";

// Where INIT keeps the two options of the page (character 1 and character 5), as flag table entries.
constexpr int kProtectionFlag = 0;
constexpr int kStartWithWindowsFlag = 4;

constexpr const char* kScanScheduleTable = "scan_schedule";
constexpr const char* kCreateScanScheduleSql =
    "CREATE TABLE scan_schedule(month_flag INTEGER NOT NULL, week_flag INTEGER NOT NULL, day_flag INTEGER NOT NULL, "
    "arg INTEGER NOT NULL, time VARCHAR(4) NOT NULL);";

enum class ScheduleFrequency { Monthly, Weekly, Daily };

// What the page's controls hold.
struct AgentSettings {
  bool realTimeProtection = false;             // 1101
  bool startWithWindows = false;               // 1104
  bool scheduled = false;                      // 1098
  std::optional<ScheduleFrequency> frequency;  // 1099, 1100, 1105: none chosen yet
  int dayOfMonth = 1;                          // 1102, as typed (checked on save)
  int weekday = 0;                             // 1106: 0 Sunday ... 6 Saturday
  int hour = 0;                                // 1103
  int minute = 0;
};

// A row of scan_schedule, as stored.
struct ScheduleRow {
  int monthFlag = 0;
  int weekFlag = 0;
  int dayFlag = 0;
  int argument = 0;  // monthly: the day 1 to 31; weekly: the weekday 0 to 6; daily: 0
  std::string time;  // "HHMM"
  bool operator==(const ScheduleRow&) const = default;
};

// Why a save is refused.
enum class SettingsProblem { None, NoFrequencyChosen, DayOutOfRange };
SettingsProblem CheckSettings(const AgentSettings& settings);

constexpr int kFirstDayOfMonth = 1, kLastDayOfMonth = 31;
bool IsDayOfMonth(int day);

// The row a checked, scheduled setting is stored as; nullopt without a schedule.
std::optional<ScheduleRow> ScheduleRowOf(const AgentSettings& settings);

// The two ticks INIT gives the page: each is on unless its character is "0" (a character beyond the
// end of the value counts as not "0", so an empty INIT ticks both).
struct InitTicks {
  bool realTimeProtection = true;
  bool startWithWindows = true;
};
InitTicks TicksFromInit(std::string_view init);
// INIT as the page saves it: 1101, "000", 1104, "000" ("10001000").
std::string InitToSave(const AgentSettings& settings);
// The flag table written as eight decimal numbers ("%d" each): INIT as it is kept in memory.
std::string InitOfFlags(const OptionFlagTable& flags);

// The window thread's half of a save: entries 0 and 4 of the flag table from the settings, INIT
// saved to env.conf, and then INIT in memory set from the whole flag table (not saved). False when
// env.conf could not be written (platform::lastError() says why): the flags and the record are then
// left as they were, and the save must go no further.
bool ApplyToConfiguration(const AgentSettings& settings, OptionFlagTable& flags, CEnvConfig& config);

class CAgentSettingsStore {
 public:
  // installDir: a Windows path (or an absolute host path), with or without a trailing backslash.
  explicit CAgentSettingsStore(std::string installDir);

  // InstallDir\DB\TeskarunConf.xdb
  std::string ConfigurationPath() const;
  // What the Run value holds: InstallDir\sentinel.exe and " /boot". A program path with a blank in
  // it is quoted, so the command line names that program and no other.
  std::string AgentCommandLine() const;

  // Opens the configuration database with write-back, creates scan_schedule when it is missing and
  // reads its first row. Raises the database layer's exceptions.
  std::optional<ScheduleRow> LoadSchedule() const;
  // Deletes every row and, with a row, inserts it, in one write-back use of the database (a failed
  // insert leaves no schedule). Raises the database layer's exceptions.
  void ReplaceSchedule(const std::optional<ScheduleRow>& row) const;

  // Writes the Run value, or removes it (nothing happens when it or its key is absent). True on
  // success.
  bool SetStartWithWindows(bool start) const;

  // When agentClassText (text 5169) is not empty and the agent's window exists: posts protection on
  // or off and then the schedule reload. The number of messages posted.
  static int NotifyAgent(const std::string& agentClassText, bool protectionOn);

  // The worker's half of a save: the Run value, the schedule, the agent. Raises the database layer's
  // exceptions, having done what came before. False when the Run value could not be written or
  // removed (the registry refused it): the rest is saved all the same, but the save is not whole.
  bool SaveSystemSide(const AgentSettings& settings, const OptionFlagTable& flags,
                      const std::string& agentClassText) const;

 private:
  std::string installDir_;
};

}  // namespace app
