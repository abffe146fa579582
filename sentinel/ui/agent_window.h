#pragma once
// The agent window ("Teskarun::MAIN", title text 5184): never shown, it is where other programs post
// their orders and where the tray icon's clicks, the menu's commands, device removals and the end of
// the session arrive. It owns real-time protection and its alarm dialog, the schedule record and the
// scheduled scan, and builds the tray record when it is created.
//
//   WM_SYSCOMMAND SC_MINIMIZE      the tray icon is added (again)
//   WM_AGENT_TRAY_NOTIFY (11025)   a left or right button press (lParam) shows the tray menu
//   WM_COMMAND 11027..11041        the tray commands;  WM_COMMAND 105: the window goes
//   WM_CLOSE, SC_CLOSE             the window goes
//   16024 / 16025 / 16026          protection on / off, schedule reload
//   "TaskbarCreated"               the tray icon is added again
//   a registered device removed    protection stops and the agent ends (0)
//   the window going (WM_DESTROY)  protection stops and the agent ends (0)
#include <QObject>
#include <QPoint>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/messaging/message_window_adapter.h"
#include "platform/device_events.h"
#include "sentinel/agent_setup.h"
#include "sentinel/filter_service.h"
#include "sentinel/schedule_record.h"
#include "sentinel/scheduled_scan.h"

class QMenu;
class QSystemTrayIcon;

namespace sentinel {

class AgentNotices;
class AlramDlg;

class AgentWindow : public QObject {
  Q_OBJECT

 public:
  struct Settings {
    std::string installDir;  // with its trailing backslash
    std::string caption;     // text 4997
    InitFlags initFlags;
    FilterTiming timing;
    // How often the schedule is looked at (it names minutes).
    std::chrono::milliseconds scheduleCheck{15000};
    // Started once the tray record is built (the version check).
    std::function<void()> trayRecordBuilt;
  };

  AgentWindow(Settings settings, AgentNotices& notices, QObject* parent = nullptr);
  ~AgentWindow() override;

  // CreateWindow with the class text 5169 and the title text 5184; creation builds the tray record:
  // protection starts when INIT says so, the tray switch is set, the version check starts, and the
  // schedule is read (and a scan missed while the agent was not running is started). False when the
  // window could not be made.
  bool Create();
  // Start-up's last steps: the minimise request posted to the window itself, which adds the tray
  // icon; the device notifications of the four interface classes; the end of the session.
  void PostMinimize();
  void RegisterDeviceNotifications();
  void WatchSessionEnd(int descriptor, std::function<bool()> takeRequest);

  // The window procedure.
  void HandleMessage(quint32 message, quint64 wParam, qint64 lParam);
  void HandleCommand(int command);
  void HandleDeviceEvent(const platform::DeviceEvent& event);

  // The tray menu as a click builds it (the caller owns it).
  std::unique_ptr<QMenu> BuildTrayMenu() const;
  void ShowTrayMenu(QPoint at);

  bool WindowExists() const { return window_ != nullptr; }
  const platform::WindowHandle* Handle() const { return window_ ? &window_->handle() : nullptr; }
  const std::optional<CTray>& Tray() const { return tray_; }
  FilterService& Protection() { return *protection_; }
  AlramDlg& Alarm() { return *alarm_; }
  QSystemTrayIcon* TrayIcon() const { return trayIcon_.get(); }
  // What the driver watches, as the window last heard it (nullopt: protection not watching).
  const std::optional<platform::FilterWatchState>& Coverage() const { return coverage_; }
  // The icon's tip: text 5169; while protection is started but watches nothing, that it is off and
  // why; while it watches only part of the machine, that it is partial and how many folders are not
  // watched.
  QString TrayTip() const;
  const ScanScheduleRecord& Schedule() const { return schedule_; }
  const std::string& InstallDir() const { return settings_.installDir; }

 signals:
  // PostQuitMessage: the message loop ends with this exit code.
  void quitRequested(int exitCode);

 private:
  class QueuedAlarm;

  void AddTrayIcon();
  void ShowProtectionStatus(const ProtectionStatus& status);
  void ShowCoverage(const std::optional<platform::FilterWatchState>& coverage);
  bool PartialProtection() const { return coverage_ && coverage_->unwatchedFolders > 0; }
  void DestroyWindow();
  void DestroyFromMessage(bool removeTrayIcon = false);
  void ReloadSchedule();
  void CheckSchedule();
  void OpenTunedesk(int page);
  void TakeDeviceEvents();

  Settings settings_;
  AgentNotices& notices_;
  std::unique_ptr<AlramDlg> alarm_;
  std::unique_ptr<QueuedAlarm> alarmSink_;
  std::unique_ptr<FilterService> protection_;
  ScanScheduleRecord schedule_;
  ScheduledScan scheduledScan_;
  std::optional<ScanSchedule> currentSchedule_;  // nullopt: no schedule set
  bool scheduleKnown_ = false;                   // a reload has read the table at least once
  QTimer scheduleTimer_;

  std::unique_ptr<common::MessageWindowAdapter> window_;
  uint32_t taskbarCreated_ = 0;
  bool destroying_ = false;
  std::optional<CTray> tray_;
  ProtectionStatus protectionStatus_;  // as last reported, on the window thread
  std::unique_ptr<QSystemTrayIcon> trayIcon_;
  bool noTraySaid_ = false;
  std::optional<platform::FilterWatchState> coverage_;

  std::optional<platform::DeviceNotifications> devices_;
  std::unique_ptr<QSocketNotifier> deviceNotifier_;
  std::unique_ptr<QSocketNotifier> sessionNotifier_;
  std::function<bool()> takeSessionEnd_;
};

}  // namespace sentinel
