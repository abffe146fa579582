/*
 * Runs the agent's hidden message window and the parts that hang off it. Construction wires
 * real-time protection to the alarm dialog through a queued sink. It also queues protection's
 * status and coverage reports back to this object's thread, where they set the tray tip. Create
 * then makes the window, builds the tray record, may start protection and starts the schedule
 * timer. Window messages, tray clicks, menu picks, device removals and the session end all arrive
 * on this object's thread. The ways out stop protection and emit quitRequested(0).
 */
#include "sentinel/ui/agent_window.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <cstdio>
#include <ctime>

#include "common/message_box.h"
#include "common/resources/resource_module.h"
#include "platform/messages.h"
#include "sentinel/agent_notices.h"
#include "sentinel/sentinel_ids.h"
#include "sentinel/ui/AlramDlg.h"

namespace sentinel {

namespace {

// The shell broadcasts this registered message when the taskbar is recreated; its number is known
// only at run time.
constexpr const char* kTaskbarCreated = "TaskbarCreated";
constexpr const char* kProtectionOffTip = "Real-time protection is off: ";
// Masks the low word of WM_COMMAND's wParam, which carries the command id.
constexpr int kLowWord = 0xFFFF;

// The menu in its order: text and command; 0 is a separator.
struct MenuEntry {
  int textId;
  int command;
};
// Items are shown in this order; an entry with text 0 becomes a separator, so command 0 is never
// dispatched from here.
constexpr MenuEntry kTrayMenu[] = {
    {IDS_MENU_SPYWARE, ID_TRAY_SPYWARE},
    {IDS_MENU_VIRUS, ID_TRAY_VIRUS},
    {IDS_MENU_OPTIMIZATION, ID_TRAY_OPTIMIZATION},
    {IDS_MENU_SECURE_DELETE, ID_TRAY_SECURE_DELETE},
    {IDS_MENU_SETTINGS, ID_TRAY_SETTINGS},
    {IDS_MENU_LIVE_UPDATE, ID_TRAY_LIVE_UPDATE},
    {0, 0},
    {IDS_MENU_SWITCH, ID_TRAY_SWITCH_ON},
    {IDS_MENU_HIDE, ID_TRAY_HIDE},
    {0, 0},
    {IDS_MENU_EXIT, ID_TRAY_EXIT},
};

}  // namespace

// The alarm dialog as the scan worker sees it: each call queued to the dialog's thread (dropped
// when the dialog is gone).
class AgentWindow::QueuedAlarm : public AlarmSink {
 public:
  // Holds the dialog by reference, so the dialog must outlive this sink; the destructor's reset
  // order keeps that.
  explicit QueuedAlarm(AlramDlg& dialog) : dialog_(dialog) {}
  // Both strings are converted on the caller's thread and captured by value, so the queued call
  // owns its copies after the worker's references are gone.
  void AddDetection(const std::string& virusName, const std::string& path) override {
    QMetaObject::invokeMethod(
        &dialog_,
        [dialog = &dialog_, name = QString::fromStdString(virusName), file = QString::fromStdString(path)] {
          dialog->AddDetection(name, file);
        },
        Qt::QueuedConnection);
  }
  void Close() override {
    QMetaObject::invokeMethod(
        &dialog_, [dialog = &dialog_] { dialog->CloseAlarm(); }, Qt::QueuedConnection);
  }

 private:
  AlramDlg& dialog_;
};

AgentWindow::AgentWindow(Settings settings, AgentNotices& notices, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      notices_(notices),
      schedule_(settings_.installDir),
      scheduledScan_(settings_.installDir) {
  // protection_ is still empty when this lambda is made; it is read only when the dialog calls it,
  // so the dialog must not call it before the constructor ends.
  alarm_ =
      std::make_unique<AlramDlg>(settings_.installDir, settings_.caption,
                                 [this](const std::string& path, const std::string& virusName, CppSQLite3DB& history,
                                        std::stop_token stop, const virus::HistoryWriteBack& writeBack) {
                                   return protection_->Quarantine(path, virusName, history, stop, writeBack);
                                 });
  alarmSink_ = std::make_unique<QueuedAlarm>(*alarm_);
  // Protection gets the queued sink rather than the dialog, so the scan worker never touches the
  // dialog from its own thread.
  protection_ = std::make_unique<FilterService>(settings_.installDir, *alarmSink_, notices_, settings_.timing);
  // Status and coverage reports may come from protection's threads; each is copied into a queued
  // call, so the tip changes only on this object's thread.
  protection_->SetStatusListener([this](const ProtectionStatus& status) {
    QMetaObject::invokeMethod(
        this, [this, status] { ShowProtectionStatus(status); }, Qt::QueuedConnection);
  });
  protection_->SetCoverageListener([this](const std::optional<platform::FilterWatchState>& coverage) {
    QMetaObject::invokeMethod(
        this, [this, coverage] { ShowCoverage(coverage); }, Qt::QueuedConnection);
  });
  // With the default 15000 ms the schedule is checked four times a minute; the timer starts only
  // in Create.
  scheduleTimer_.setInterval(int(settings_.scheduleCheck.count()));
  connect(&scheduleTimer_, &QTimer::timeout, this, &AgentWindow::CheckSchedule);
}

AgentWindow::~AgentWindow() {
  // The dialog's treatment quarantines through protection: it ends first. Then protection, whose
  // worker reports to the dialog.
  alarm_->StopTreatment();
  protection_.reset();
  alarmSink_.reset();
  alarm_.reset();
}

bool AgentWindow::Create() {
  // A null adapter means the window could not be made; nothing else is built then, so protection
  // and the timer stay off.
  window_ = common::MessageWindowAdapter::create(common::ResourceText(IDS_AGENT_CLASS),
                                                 common::ResourceText(IDS_AGENT_TITLE), this);
  if (!window_) return false;
  connect(window_.get(), &common::MessageWindowAdapter::messageReceived, this, &AgentWindow::HandleMessage);
  // Zero when registration fails, which HandleMessage treats as no such message.
  taskbarCreated_ = platform::registerWindowMessage(kTaskbarCreated);

  // The tray record, built with the window.
  tray_.emplace(settings_.initFlags);
  if (settings_.initFlags.protectionAtStart) protection_->Start("");
  if (settings_.trayRecordBuilt) settings_.trayRecordBuilt();
  // The schedule is read at start as well, so scheduled scans run after the computer restarts.
  ReloadSchedule();
  scheduleTimer_.start();
  return true;
}

void AgentWindow::PostMinimize() {
  // Does nothing before Create or after the window is gone; the posted minimise comes back through
  // HandleMessage, which adds the tray icon.
  if (window_) platform::postMessage(window_->handle(), platform::WM_SYSCOMMAND, SC_MINIMIZE);
}

void AgentWindow::RegisterDeviceNotifications() {
  devices_ = platform::DeviceNotifications::open();
  // When notifications cannot be opened, the agent runs without device watching and no notifier is
  // made.
  if (!devices_) return;
  for (auto interfaceClass : {platform::DeviceInterfaceClass::UsbDevice, platform::DeviceInterfaceClass::Disk,
                              platform::DeviceInterfaceClass::Hid, platform::DeviceInterfaceClass::NetworkAdapter})
    devices_->registerInterfaceClass(interfaceClass);
  // The notifier fires when the descriptor becomes readable; TakeDeviceEvents then handles every
  // event taken in one call.
  deviceNotifier_ = std::make_unique<QSocketNotifier>(devices_->descriptor(), QSocketNotifier::Read);
  connect(deviceNotifier_.get(), &QSocketNotifier::activated, this, &AgentWindow::TakeDeviceEvents);
}

void AgentWindow::WatchSessionEnd(int descriptor, std::function<bool()> takeRequest) {
  takeSessionEnd_ = std::move(takeRequest);
  sessionNotifier_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
  connect(sessionNotifier_.get(), &QSocketNotifier::activated, this, [this] {
    // The callback decides whether the readable descriptor carried an end-of-session request; only
    // then does the window go.
    if (takeSessionEnd_ && takeSessionEnd_()) DestroyWindow();
  });
}

void AgentWindow::TakeDeviceEvents() {
  if (!devices_) return;
  for (const platform::DeviceEvent& event : devices_->takeEvents()) HandleDeviceEvent(event);
}

void AgentWindow::HandleDeviceEvent(const platform::DeviceEvent& event) {
  // A completed removal stops protection and quits with 0 without destroying the window first.
  if (event.change != platform::DeviceChange::RemoveComplete) return;  // an arrival changes nothing
  protection_->Stop();
  emit quitRequested(0);
}

void AgentWindow::HandleMessage(quint32 message, quint64 wParam, qint64 lParam) {
  // Messages behind the one that destroys the window die with it.
  if (destroying_) return;
  // This is checked before the switch because the registered id is a run-time value and cannot be
  // a case label; the zero test keeps a failed registration from matching message 0.
  if (taskbarCreated_ && message == taskbarCreated_) {
    AddTrayIcon();
    return;
  }
  switch (message) {
    case platform::WM_SYSCOMMAND:
      if (wParam == SC_MINIMIZE)
        AddTrayIcon();
      else if ((wParam & 0xFFF0) == SC_CLOSE)
        DestroyFromMessage();  // default processing: the window closes
      return;
    case platform::WM_CLOSE: DestroyFromMessage(); return;
    case WM_AGENT_TRAY_NOTIFY:
      // For the tray callback, the mouse message arrives in lParam; the menu opens at the cursor.
      if (lParam == WM_LBUTTONDOWN || lParam == WM_RBUTTONDOWN) ShowTrayMenu(QCursor::pos());
      return;
    case platform::WM_COMMAND: {
      // For example, a wParam with a notification code in its high word and ID_TRAY_EXIT in its
      // low word yields ID_TRAY_EXIT here.
      const int command = int(wParam & kLowWord);
      if (command == ID_DESTROY_AGENT)
        DestroyFromMessage();  // the tray icon is not removed first
      else if (command == ID_TRAY_EXIT)
        DestroyFromMessage(true);
      else if (command >= kFirstTrayCommand && command <= kLastTrayCommand)
        HandleCommand(command);
      return;
    }
    case WM_AGENT_PROTECTION_ON: protection_->Start(""); return;
    case WM_AGENT_PROTECTION_OFF: protection_->Stop(); return;
    case WM_AGENT_RELOAD_SCHEDULE: ReloadSchedule(); return;
    default: return;
  }
}

void AgentWindow::HandleCommand(int command) {
  // A command that maps to a tunedesk page opens that page and does nothing else.
  if (const std::optional<int> page = TunedeskPageOfCommand(command)) {
    OpenTunedesk(*page);
    return;
  }
  switch (command) {
    case ID_TRAY_EXIT:
      if (trayIcon_) trayIcon_->hide();
      DestroyWindow();
      return;
    case ID_TRAY_LIVE_UPDATE: StartLiveUpdater(settings_.installDir, notices_, settings_.caption); return;
    case ID_TRAY_SWITCH_ON:
      if (!tray_) return;
      // A zero text id means there is nothing to tell the user; any other id is shown as an
      // informational box.
      if (const int text = tray_->TurnSwitchOn())
        notices_.ShowTextBox(text, common::ResourceText(IDS_SWITCH_CAPTION),
                             common::MB_OK | common::MB_ICONINFORMATION);
      return;
    case ID_TRAY_SWITCH_OFF:
      if (!tray_) return;
      if (const int text = tray_->TurnSwitchOff())
        notices_.ShowTextBox(text, common::ResourceText(IDS_SWITCH_CAPTION), common::MB_OK);
      return;
    case ID_TRAY_WATCH_LIMIT:
      // This acts only while some folders are unwatched, which also guarantees that coverage_
      // holds a value for the three arguments.
      if (PartialProtection())
        notices_.ShowBox(common::ResourceQText(IDS_WATCH_LIMIT_ADVICE)
                             .arg(coverage_->watchLimit)
                             .arg(coverage_->unwatchedFolders)
                             .arg(platform::suggestedWatchLimit(*coverage_))
                             .toStdString(),
                         common::ResourceText(IDS_SWITCH_CAPTION), common::MB_OK | common::MB_ICONWARNING);
      return;
    case ID_TRAY_HIDE: return;  // the window is never shown
    default: return;            // 11033 to 11036: nothing
  }
}

std::unique_ptr<QMenu> AgentWindow::BuildTrayMenu() const {
  auto menu = std::make_unique<QMenu>();
  // The partial-protection item goes first, above the fixed entries, and carries
  // ID_TRAY_WATCH_LIMIT back through HandleCommand.
  if (PartialProtection()) {
    QAction* partial =
        menu->addAction(common::ResourceQText(IDS_PARTIAL_PROTECTION_MENU).arg(coverage_->unwatchedFolders));
    partial->setData(ID_TRAY_WATCH_LIMIT);
    menu->addSeparator();
  }
  for (const MenuEntry& entry : kTrayMenu) {
    if (!entry.textId) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(common::ResourceQText(entry.textId));
    // The command id rides in the action's data; ShowTrayMenu's triggered handler reads it back.
    action->setData(entry.command);
    // Without a tray record, the switch item stays a plain enabled item.
    if (entry.command == ID_TRAY_SWITCH_ON && tray_ && tray_->SwitchDisplayState() == 1) {
      // On: ticked and grayed, the menu offers no way to turn it off.
      action->setCheckable(true);
      action->setChecked(true);
      action->setEnabled(false);
    }
  }
  return menu;
}

void AgentWindow::ShowTrayMenu(QPoint at) {
  // The menu leaves the unique_ptr so it can outlive this call; WA_DeleteOnClose deletes it when
  // it closes.
  QMenu* menu = BuildTrayMenu().release();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Each pick goes to HandleCommand. The popup opens with its bottom edge at the cursor: a cursor
  // at y 900 and a menu 300 pixels tall put its top at y 600.
  connect(menu, &QMenu::triggered, this, [this](QAction* action) { HandleCommand(action->data().toInt()); });
  // Its bottom edge at the cursor.
  menu->popup(QPoint(at.x(), at.y() - menu->sizeHint().height()));
}

void AgentWindow::AddTrayIcon() {
  if (!trayIcon_) {
    const common::ResourceModule* module = common::CurrentResourceModule();
    // Without a current resource module, the icon is made with an empty image instead.
    trayIcon_ = std::make_unique<QSystemTrayIcon>(module ? module->Icon(kTrayIconId) : QIcon());
    trayIcon_->setToolTip(TrayTip());
    connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) ShowTrayMenu(QCursor::pos());
    });
  }
  // The note about a missing tray is printed once per window; the icon is still made so it can
  // appear once a tray shows up.
  if (!QSystemTrayIcon::isSystemTrayAvailable() && !noTraySaid_) {
    noTraySaid_ = true;
    std::fputs("sentinel: no system tray is available: the agent runs without its icon until a tray appears\n", stderr);
  }
  // Added again: a tray that restarted shows it anew.
  trayIcon_->hide();
  trayIcon_->show();
}

QString AgentWindow::TrayTip() const {
  // The off tip is the class text, a newline, then the fixed off text followed by the reported
  // reason.
  if (protectionStatus_.state == ProtectionState::NotProtecting)
    return common::ResourceQText(IDS_AGENT_CLASS) + QStringLiteral("\n") +
           QString::fromStdString(kProtectionOffTip + protectionStatus_.reason);
  // Partial protection puts the count of unwatched folders into its text; full coverage, or no
  // coverage report, gives the plain class text.
  return PartialProtection() ? common::ResourceQText(IDS_PARTIAL_PROTECTION_TIP).arg(coverage_->unwatchedFolders)
                             : common::ResourceQText(IDS_AGENT_CLASS);
}

void AgentWindow::ShowProtectionStatus(const ProtectionStatus& status) {
  protectionStatus_ = status;
  // Before the icon exists, only the stored value changes; AddTrayIcon reads it through TrayTip
  // when it makes the icon.
  if (trayIcon_) trayIcon_->setToolTip(TrayTip());
}

void AgentWindow::ShowCoverage(const std::optional<platform::FilterWatchState>& coverage) {
  coverage_ = coverage;
  if (trayIcon_) trayIcon_->setToolTip(TrayTip());
}

void AgentWindow::DestroyFromMessage(bool removeTrayIcon) {
  // The window's messages are delivered from inside the window object: it goes once that is done.
  destroying_ = true;
  QMetaObject::invokeMethod(
      this,
      [this, removeTrayIcon] {
        if (removeTrayIcon && trayIcon_) trayIcon_->hide();
        DestroyWindow();
      },
      Qt::QueuedConnection);
}

void AgentWindow::DestroyWindow() {
  // A second call finds window_ empty and does nothing, so protection is stopped and quit is
  // emitted only once per window.
  if (!window_) return;
  window_.reset();
  // WM_DESTROY
  protection_->Stop();
  emit quitRequested(0);
}

void AgentWindow::ReloadSchedule() {
  // Any other result leaves the last schedule and scheduleKnown_ as they were, so a failed read
  // keeps the previous schedule in force.
  switch (schedule_.Reload()) {
    case ScheduleReload::Read:
      currentSchedule_ = schedule_.Values();
      scheduleKnown_ = true;
      break;
    case ScheduleReload::NoRow:
      // The record keeps its values; no scan is due while no schedule is set.
      currentSchedule_.reset();
      scheduleKnown_ = true;
      break;
    default: break;
  }
  // The check runs right away, so a scan that became due, or was missed while the agent was not
  // running, is launched now.
  CheckSchedule();
}

void AgentWindow::CheckSchedule() {
  // Nothing is launched before the first successful reload; with no schedule set, Due receives
  // nullopt and the current time.
  if (scheduleKnown_ && scheduledScan_.Due(currentSchedule_, std::time(nullptr)))
    LaunchProgram(ScheduledScanCommandLine(settings_.installDir), notices_, settings_.caption);
}

void AgentWindow::OpenTunedesk(int page) {
  // The page number goes into the command line built from the install directory.
  LaunchProgram(TunedeskCommandLine(settings_.installDir, page), notices_, settings_.caption);
}

}  // namespace sentinel
