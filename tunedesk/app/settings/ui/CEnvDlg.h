#pragma once
// Page 4 of the main window: the agent and scan-schedule settings (dialog template 119).
//
// The ticks of real-time protection and of the agent's start with Windows come from env.conf's
// INIT when the page is built. The schedule lies in the configuration database, which the main
// window's start-up work rewrites: the page reads it (on a worker) only when Load is called, once
// that work is over, and offers the schedule and the save command only from then on, so a save
// never writes the option flags before they are loaded. A save checks the choices on the window
// thread, writes the flags and env.conf there, and leaves the Run value, the schedule table and the
// messages to the agent to a worker; the confirmation shows when they are done.
#include <optional>
#include <string>

#include "common/jobs/job.h"
#include "common/skin/CSkinnedDialog.h"
#include "tunedesk/app/settings/agent_settings.h"

class QButtonGroup;

namespace app {

class CEnvDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 119;

  // installDir: where the configuration database lies ("": the process's InstallDir).
  explicit CEnvDlg(QWidget* parent = nullptr, std::string installDir = {});
  ~CEnvDlg() override;

  // Reads the schedule on a worker and shows it; the schedule's controls and the save command are
  // enabled when it has been read (or could not be). Later calls do nothing.
  void Load();
  bool IsLoaded() const { return loaded_; }
  bool IsSaving() const { return saving_; }

  // What the controls hold now.
  AgentSettings Settings() const;

 signals:
  void loaded();
  // A save ended: completed when every step went through (the confirmation was shown).
  void saved(bool completed);

 private:
  void SetUpControls();
  void ShowInitTicks();
  void ShowSchedule(const std::optional<ScheduleRow>& row);
  void ScheduleTicked(bool ticked);
  void FrequencyChosen();
  void DayEdited(const QString& text);
  void Save();
  void SaveEnded(bool completed);

  std::string installDir_;
  QButtonGroup* frequencies_ = nullptr;
  bool loadStarted_ = false;
  bool loaded_ = false;
  bool saving_ = false;
  // Last member: joined first when the page goes, while the page can still take its reports.
  common::JobWorker worker_;
};

}  // namespace app
