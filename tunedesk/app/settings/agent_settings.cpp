/*
 * Turns the settings page's choices into what the system keeps: two characters of INIT, one row of
 * scan_schedule, the Run value and messages to the agent's window. ApplyToConfiguration runs first
 * and writes env.conf, changing the flag table only once that write has succeeded. SaveSystemSide
 * then writes the Run value, replaces the schedule and notifies the agent, in that order, so the
 * agent reloads rows that are already saved. LoadSchedule and ReplaceSchedule each open the
 * database on their own and create the table when it is missing.
 */
#include "tunedesk/app/settings/agent_settings.h"

#include <cstdio>

#include "common/env_config/EnvConfig.h"
#include "common/protected_db/protected_db.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/windows_path.h"

namespace app {
namespace {

constexpr char kInitOn = '1', kInitOff = '0';
// INIT characters 1 and 5 (indexes 0 and 4) hold the page's two options.
constexpr size_t kProtectionCharacter = kProtectionFlag, kStartWithWindowsCharacter = kStartWithWindowsFlag;

constexpr const char* kSelectScheduleSql = "SELECT month_flag, week_flag, day_flag, arg, time FROM scan_schedule;";
constexpr const char* kDeleteScheduleSql = "DELETE FROM scan_schedule;";
constexpr const char* kInsertScheduleSql =
    "INSERT INTO scan_schedule (month_flag, week_flag, day_flag, arg, time) VALUES(?, ?, ?, ?, ?);";

// InstallDir and a name with one backslash between them, whether or not InstallDir ends in one.
std::string InInstallDir(const std::string& installDir, const std::string& name) {
  // "C:\App" and "sentinel.exe" give "C:\App\sentinel.exe", "C:\App\" gives the same without a
  // doubled separator, and an empty directory gives "\sentinel.exe".
  const bool endsInSeparator = !installDir.empty() && platform::isPathSeparator(installDir.back());
  return installDir + (endsInSeparator ? "" : "\\") + name;
}

// Off only when the character exists and is '0'; a character past the end counts as on, and so
// does any other character, such as '2'.
bool OffAt(std::string_view init, size_t character) { return character < init.size() && init[character] == kInitOff; }

}  // namespace

bool IsDayOfMonth(int day) { return day >= kFirstDayOfMonth && day <= kLastDayOfMonth; }

SettingsProblem CheckSettings(const AgentSettings& settings) {
  // An unscheduled page is never refused, whatever its day field holds, and only a monthly choice
  // checks the day, so a weekly save with day 40 passes.
  if (!settings.scheduled) return SettingsProblem::None;
  if (!settings.frequency) return SettingsProblem::NoFrequencyChosen;
  if (*settings.frequency == ScheduleFrequency::Monthly && !IsDayOfMonth(settings.dayOfMonth))
    return SettingsProblem::DayOutOfRange;
  return SettingsProblem::None;
}

std::optional<ScheduleRow> ScheduleRowOf(const AgentSettings& settings) {
  if (!settings.scheduled || !settings.frequency) return std::nullopt;
  ScheduleRow row;
  switch (*settings.frequency) {
    case ScheduleFrequency::Monthly:
      row.monthFlag = 1;
      row.argument = settings.dayOfMonth;
      break;
    case ScheduleFrequency::Weekly:
      row.weekFlag = 1;
      row.argument = settings.weekday;
      break;
    // Daily keeps argument 0.
    case ScheduleFrequency::Daily: row.dayFlag = 1; break;
  }
  char time[16];
  // Hour 7 and minute 5 become "0705"; the buffer leaves room for values beyond two digits, which
  // snprintf cuts at 15 characters.
  std::snprintf(time, sizeof time, "%02d%02d", settings.hour, settings.minute);
  row.time = time;
  return row;
}

InitTicks TicksFromInit(std::string_view init) {
  return {.realTimeProtection = !OffAt(init, kProtectionCharacter),
          .startWithWindows = !OffAt(init, kStartWithWindowsCharacter)};
}

std::string InitToSave(const AgentSettings& settings) {
  // Every character except indexes 0 and 4 is written as '0', whatever the flag table holds.
  std::string init = "00000000";
  init[kProtectionCharacter] = settings.realTimeProtection ? kInitOn : kInitOff;
  init[kStartWithWindowsCharacter] = settings.startWithWindows ? kInitOn : kInitOff;
  return init;
}

std::string InitOfFlags(const OptionFlagTable& flags) {
  std::string init;
  // Each flag adds its decimal digits, one after another, with no separator.
  for (const int flag : flags) init += std::to_string(flag);
  return init;
}

bool ApplyToConfiguration(const AgentSettings& settings, OptionFlagTable& flags, CEnvConfig& config) {
  const std::string initBefore = config.GetInit();
  // INIT takes the page's form only for this save; after a failed save the earlier value is put
  // back.
  config.SetInit(InitToSave(settings));
  if (!config.Save()) {
    // The error is read before SetInit and set again after it, so the caller reads what Save left.
    const long error = platform::lastError();
    config.SetInit(initBefore);
    platform::setLastError(error);
    return false;
  }
  // The flag table changes only after the file was written, and the in-memory INIT then carries
  // every flag, not the zeroed form that was saved.
  flags[kProtectionFlag] = settings.realTimeProtection ? 1 : 0;
  flags[kStartWithWindowsFlag] = settings.startWithWindows ? 1 : 0;
  config.SetInit(InitOfFlags(flags));
  return true;
}

CAgentSettingsStore::CAgentSettingsStore(std::string installDir) : installDir_(std::move(installDir)) {}

std::string CAgentSettingsStore::ConfigurationPath() const { return InInstallDir(installDir_, "DB\\TeskarunConf.xdb"); }

std::string CAgentSettingsStore::AgentCommandLine() const {
  const std::string program = InInstallDir(installDir_, "sentinel.exe");
  // Unquoted, "C:\Program Files\X\sentinel.exe" would first be tried as "C:\Program.exe".
  const bool needsQuotes = program.find(' ') != std::string::npos;
  return (needsQuotes ? "\"" + program + "\"" : program) + " /boot";
}

std::optional<ScheduleRow> CAgentSettingsStore::LoadSchedule() const {
  // Opened anew on each call; nothing is shared with ReplaceSchedule.
  common::CProtectedDB database(ConfigurationPath(), true);
  bool changed = false;
  if (!database.Database().HasTable(kScanScheduleTable)) {
    database.Database().ExecuteUpdate(kCreateScanScheduleSql);
    changed = true;
  }
  std::optional<ScheduleRow> row;
  {
    // The query lives in this block so that it is finished before the database is saved or
    // discarded; only the first row is read.
    CppSQLite3Query query = database.Database().ExecuteQuery(kSelectScheduleSql);
    if (!query.IsEof()) {
      row = ScheduleRow{.monthFlag = query.GetInt(0),
                        .weekFlag = query.GetInt(1),
                        .dayFlag = query.GetInt(2),
                        .argument = query.GetInt(3),
                        .time = query.GetString(4)};
    }
  }
  // Written back only when the table was added: an unchanged database keeps its file as it was.
  if (changed)
    database.Save();
  else
    database.Discard();
  return row;
}

void CAgentSettingsStore::ReplaceSchedule(const std::optional<ScheduleRow>& row) const {
  common::CProtectedDB database(ConfigurationPath(), true);
  if (!database.Database().HasTable(kScanScheduleTable)) database.Database().ExecuteUpdate(kCreateScanScheduleSql);
  database.Database().ExecuteUpdate(kDeleteScheduleSql);
  if (row)
    database.Database().ExecuteUpdate(kInsertScheduleSql,
                                      {row->monthFlag, row->weekFlag, row->dayFlag, row->argument, row->time});
  // Reached only when every statement ran; an exception leaves before this Save.
  database.Save();
}

bool CAgentSettingsStore::SetStartWithWindows(bool start) const {
  if (start) {
    return platform::RegWriteString(platform::HKEY_LOCAL_MACHINE, kAgentRunKey, kAgentRunValueName,
                                    AgentCommandLine()) == platform::ERROR_SUCCESS;
  }
  platform::HKEY key = nullptr;
  // Removal opens the key with set-value rights only, while writing goes through RegWriteString,
  // which takes the key path itself.
  const long opened = platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, kAgentRunKey, platform::KEY_SET_VALUE, &key);
  // Without the key there is no value to remove.
  if (opened == platform::ERROR_FILE_NOT_FOUND) return true;
  if (opened != platform::ERROR_SUCCESS) return false;
  const long result = platform::RegDeleteValue(key, kAgentRunValueName);
  platform::RegCloseKey(key);
  // A value already gone counts as removed; the key is closed before the result is judged.
  return result == platform::ERROR_SUCCESS || result == platform::ERROR_FILE_NOT_FOUND;
}

int CAgentSettingsStore::NotifyAgent(const std::string& agentClassText, bool protectionOn) {
  // The text is tested only for being empty; the window is looked up by kAgentWindowClass.
  if (agentClassText.empty()) return 0;
  const platform::WindowHandle agent = platform::findWindow(kAgentWindowClass, "");
  if (!agent) return 0;
  int posted = 0;
  // Returns 0, 1 or 2: a failed post is left out of the count, and the reload is posted even when
  // the first post failed.
  posted += platform::postMessage(agent, protectionOn ? WM_AGENT_PROTECTION_ON : WM_AGENT_PROTECTION_OFF) ? 1 : 0;
  posted += platform::postMessage(agent, WM_AGENT_RELOAD_SCHEDULE) ? 1 : 0;
  return posted;
}

bool CAgentSettingsStore::SaveSystemSide(const AgentSettings& settings, const OptionFlagTable& flags,
                                         const std::string& agentClassText) const {
  // Both flags come from the table rather than from the settings, and the Run value is written
  // before the schedule, so a database exception leaves it written.
  const bool runValueSaved = SetStartWithWindows(flags[kStartWithWindowsFlag] == 1);
  ReplaceSchedule(ScheduleRowOf(settings));
  // Posted last, after the new schedule is saved, so the reload reads it; the count it returns is
  // not used.
  NotifyAgent(agentClassText, flags[kProtectionFlag] == 1);
  return runValueSaved;
}

}  // namespace app
