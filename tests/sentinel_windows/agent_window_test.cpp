// The agent window in this process: its class and title, the tray menu and its commands, the
// messages of other programs, device removal, and protection from a file written into the machine
// to its quarantine.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include "common/message_box.h"
#include "platform/filter_driver.h"
#include "platform/messages.h"
#include "platform/services.h"
#include "sentinel/sentinel_ids.h"
#include "sentinel/ui/AlramDlg.h"
#include "sentinel/ui/agent_window.h"
#include "sentinel/ui/queued_notices.h"
#include "tests/sentinel_windows/agent_window_fixture.h"

namespace sentineltest {
namespace {

using sentinel::AgentWindow;

// Builds agent windows on the fixture's machine with an eFilter filter driver registered,
// recording the notices and each window's quitRequested signal.
class AgentWindowTest : public AgentWindows {
 protected:
  // The init string is read into the window's flags, and 20 ms poll and retry pauses keep waits
  // short. The spy is made anew with each window, so quits follows the window made last.
  std::unique_ptr<AgentWindow> Make(const std::string& init) {
    AgentWindow::Settings settings;
    settings.installDir = kInstallDir;
    settings.caption = common::ResourceText(sentinel::IDS_CAPTION);
    settings.initFlags = sentinel::ReadInitFlags(init);
    settings.timing.pollPause = std::chrono::milliseconds(20);
    settings.timing.retryPause = std::chrono::milliseconds(20);
    auto window = std::make_unique<AgentWindow>(settings, notices);
    quits = std::make_unique<QSignalSpy>(window.get(), &AgentWindow::quitRequested);
    return window;
  }
  // Reads the eFilter service state, giving 0 when the query fails.
  static uint32_t ProtectionState() {
    uint32_t state = 0;
    return platform::queryServiceState("eFilter", &state) == platform::ERROR_SUCCESS ? state : 0;
  }
  // The menu's entries: text, or "-" for a separator; "[x]" ticked, "(grayed)" disabled.
  static std::vector<std::string> Entries(QMenu& menu) {
    std::vector<std::string> entries;
    for (QAction* action : menu.actions()) {
      if (action->isSeparator()) {
        entries.push_back("-");
        continue;
      }
      // Each entry is its text plus the command id held in the action's data.
      std::string entry = action->text().toStdString() + " " + std::to_string(action->data().toInt());
      if (action->isChecked()) entry += " [x]";
      if (!action->isEnabled()) entry += " (grayed)";
      entries.push_back(entry);
    }
    return entries;
  }

  void SetUp() override {
    AgentWindows::SetUp();
    platform::registerFilterDriver("eFilter");
  }
  void TearDown() override {
    platform::registerServiceDriver("eFilter", {});
    AgentWindows::TearDown();
  }

  sentinel::QueuedNotices notices;
  std::unique_ptr<QSignalSpy> quits;
};

// The window is found by its class alone and by its title alone, and the class text in the
// language module is Teskarun::MAIN itself.
TEST_F(AgentWindowTest, TheWindowIsFoundByItsClassAndTitle) {
  auto window = Make("00000000");
  ASSERT_TRUE(window->Create());
  EXPECT_EQ(platform::findWindow("Teskarun::MAIN", ""), *window->Handle());
  EXPECT_EQ(platform::findWindow("", common::ResourceText(sentinel::IDS_AGENT_TITLE)), *window->Handle());
  EXPECT_EQ(common::ResourceText(sentinel::IDS_AGENT_CLASS), "Teskarun::MAIN");
}

TEST_F(AgentWindowTest, TheMenuInItsOrderWithTheSwitchTickedAndGrayedWhileOn) {
  // In "00100000" the third flag is on, and the switch entry is ticked and grayed; with all zeros
  // it is neither.
  auto window = Make("00100000");
  ASSERT_TRUE(window->Create());
  auto text = [](int id) { return common::ResourceText(id); };
  const std::vector<std::string> on{text(5174) + " 11028",
                                    text(5271) + " 11040",
                                    text(5175) + " 11029",
                                    text(5272) + " 11041",
                                    text(5177) + " 11031",
                                    text(5178) + " 11032",
                                    "-",
                                    text(5179) + " 11037 [x] (grayed)",
                                    text(5181) + " 11039",
                                    "-",
                                    text(5182) + " 11027"};
  auto menu = window->BuildTrayMenu();
  EXPECT_EQ(Entries(*menu), on);

  auto offWindow = Make("00000000");
  auto offMenu = offWindow->BuildTrayMenu();
  std::vector<std::string> off = on;
  // Index 7 is the switch entry: six commands and a separator come before it. The second menu is
  // built without calling Create.
  off[7] = text(5179) + " 11037";
  EXPECT_EQ(Entries(*offMenu), off);
}

// Past the system's limit of watched folders, the tray says protection is partial: its tip with the
// number of folders not watched, a menu entry above the others, and that entry's advice on raising
// the limit.
TEST_F(AgentWindowTest, PastTheWatchLimitTheTrayTellsProtectionIsPartialAndHowToRaiseTheLimit) {
  // Thirty folders against a limit of 10 leave many unwatched; the count is checked as at least
  // 30, not exactly.
  for (int i = 0; i < 30; ++i) fs::create_directories(Host("C:\\data\\f" + std::to_string(i)));
  platform::registerFilterDriver("eFilter", {.watchLimit = 10});
  auto window = Make("10000000");
  ASSERT_TRUE(window->Create());
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return window->Coverage().has_value(); }));
  const platform::FilterWatchState coverage = *window->Coverage();
  EXPECT_EQ(coverage.watchedFolders, 10u);
  EXPECT_GE(coverage.unwatchedFolders, 30u);
  EXPECT_EQ(coverage.watchLimit, 10u);
  const QString count = QString::number(coverage.unwatchedFolders);
  // The unwatched count goes through arg into both the tip and the first menu entry, and that
  // entry is followed by a separator.
  EXPECT_EQ(window->TrayTip(), common::ResourceQText(sentinel::IDS_PARTIAL_PROTECTION_TIP).arg(count));
  EXPECT_TRUE(window->TrayTip().contains(count));

  auto menu = window->BuildTrayMenu();
  const std::vector<std::string> entries = Entries(*menu);
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0], common::ResourceQText(sentinel::IDS_PARTIAL_PROTECTION_MENU).arg(count).toStdString() + " " +
                            std::to_string(sentinel::ID_TRAY_WATCH_LIMIT));
  EXPECT_EQ(entries[1], "-");

  // The command shows one box whose advice names the current limit, the value suggestedWatchLimit
  // gives for this coverage, and the unwatched count.
  window->HandleCommand(sentinel::ID_TRAY_WATCH_LIMIT);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  const std::string advice = boxes.Boxes()[0].text;
  EXPECT_NE(advice.find("fs.inotify.max_user_watches = 10"), std::string::npos) << advice;
  EXPECT_NE(
      advice.find("sudo sysctl fs.inotify.max_user_watches=" + std::to_string(platform::suggestedWatchLimit(coverage))),
      std::string::npos)
      << advice;
  EXPECT_NE(advice.find(count.toStdString()), std::string::npos) << advice;

  // Protection stopped: nothing partial is claimed any more.
  window->Protection().Stop();
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return !window->Coverage(); }));
  EXPECT_EQ(window->TrayTip(), common::ResourceQText(sentinel::IDS_AGENT_CLASS));
  // With no coverage the menu starts again with the spyware entry.
  EXPECT_EQ(Entries(*window->BuildTrayMenu())[0].rfind(common::ResourceText(sentinel::IDS_MENU_SPYWARE), 0), 0u);
}

TEST_F(AgentWindowTest, TheSwitchOnlyTurnsOnAndSaysWhenItAlreadyIs) {
  auto window = Make("00000000");
  ASSERT_TRUE(window->Create());
  // From off, the command turns the switch on without any box and the display state becomes 1.
  window->HandleCommand(sentinel::ID_TRAY_SWITCH_ON);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(window->Tray()->SwitchDisplayState(), 1);
  window->HandleCommand(sentinel::ID_TRAY_SWITCH_ON);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, common::ResourceText(sentinel::IDS_SWITCH_ALREADY_ON));
  EXPECT_EQ(boxes.Boxes()[0].caption, common::ResourceText(sentinel::IDS_SWITCH_CAPTION));
  EXPECT_EQ(boxes.Boxes()[0].style, common::MB_OK | common::MB_ICONINFORMATION);
  // Off only by a command from outside; off twice says so.
  window->HandleMessage(platform::WM_COMMAND, sentinel::ID_TRAY_SWITCH_OFF, 0);
  // The first off is silent; only the second adds a box, taking the count from 1 to 2.
  window->HandleMessage(platform::WM_COMMAND, sentinel::ID_TRAY_SWITCH_OFF, 0);
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[1].text, common::ResourceText(sentinel::IDS_SWITCH_ALREADY_OFF));
  EXPECT_EQ(boxes.Boxes()[1].caption, common::ResourceText(sentinel::IDS_SWITCH_CAPTION));
  // Commands without an action do nothing.
  for (int command : {11033, 11034, 11035, 11036, sentinel::ID_TRAY_HIDE}) window->HandleCommand(command);
  EXPECT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(quits->count(), 0);
}

TEST_F(AgentWindowTest, AProgramThatCannotStartSaysSoAndTheAgentGoesOn) {
  auto window = Make("00000000");
  ASSERT_TRUE(window->Create());
  window->HandleCommand(sentinel::ID_TRAY_SPYWARE);      // no tunedesk.exe in InstallDir
  window->HandleCommand(sentinel::ID_TRAY_LIVE_UPDATE);  // no refresher.exe either
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  for (const auto& box : boxes.Boxes()) {
    EXPECT_EQ(box.text, common::ResourceText(sentinel::IDS_CANNOT_START));
    EXPECT_EQ(box.caption, common::ResourceText(sentinel::IDS_CAPTION));
    EXPECT_EQ(box.style, common::MB_OK | common::MB_ICONINFORMATION);
  }
  // Each failure shows IDS_CANNOT_START under the caption, and the window still exists afterwards.
  EXPECT_TRUE(window->WindowExists());
}

TEST_F(AgentWindowTest, ATrayClickShowsTheMenu) {
  auto window = Make("00000000");
  ASSERT_TRUE(window->Create());
  window->HandleMessage(sentinel::WM_AGENT_TRAY_NOTIFY, sentinel::kTrayIconId, 0x0200);  // a mouse move: nothing
  EXPECT_FALSE(QApplication::activePopupWidget());
  // Events are served until the popup is active; its 11 actions are the full menu with its two
  // separators.
  window->HandleMessage(sentinel::WM_AGENT_TRAY_NOTIFY, sentinel::kTrayIconId, sentinel::WM_RBUTTONDOWN);
  ASSERT_TRUE(testsupport::serveEventsUntil([] { return QApplication::activePopupWidget() != nullptr; }));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->actions().size(), 11);
  // Closing the popup keeps it from staying open into the next test.
  menu->close();
}

TEST_F(AgentWindowTest, ADeviceRemovedStopsProtectionAndEndsTheAgentAnArrivalDoesNothing) {
  auto window = Make("10000000");
  ASSERT_TRUE(window->Create());
  ASSERT_TRUE(testsupport::serveEventsUntil([] { return ProtectionState() == platform::SERVICE_RUNNING; }));
  // Arrivals of any of these four classes leave the agent and protection running.
  for (auto interfaceClass : {platform::DeviceInterfaceClass::UsbDevice, platform::DeviceInterfaceClass::Disk,
                              platform::DeviceInterfaceClass::Hid, platform::DeviceInterfaceClass::NetworkAdapter})
    window->HandleDeviceEvent({platform::DeviceChange::Arrival, interfaceClass, "/devices/pci0000:00/usb1/1-1"});
  EXPECT_EQ(quits->count(), 0);
  EXPECT_TRUE(window->Protection().Running());
  // The completed removal of a USB device asks once to quit with 0, stops protection and leaves
  // the eFilter service stopped.
  window->HandleDeviceEvent({platform::DeviceChange::RemoveComplete, platform::DeviceInterfaceClass::UsbDevice,
                             "/devices/pci0000:00/usb1/1-1"});
  ASSERT_EQ(quits->count(), 1);
  EXPECT_EQ(quits->at(0).at(0).toInt(), 0);
  EXPECT_FALSE(window->Protection().Running());
  EXPECT_EQ(ProtectionState(), platform::SERVICE_STOPPED);
}

TEST_F(AgentWindowTest, TheWindowGoesOnCommand105AndEndsTheAgentWithProtectionStopped) {
  auto window = Make("10000000");
  ASSERT_TRUE(window->Create());
  ASSERT_TRUE(testsupport::serveEventsUntil([] { return ProtectionState() == platform::SERVICE_RUNNING; }));
  // Another program's order, with a high word that does not count.
  ASSERT_TRUE(platform::postMessage(*window->Handle(), platform::WM_COMMAND, 0x00010000 | sentinel::ID_DESTROY_AGENT));
  // Only the low word is taken as the command, so 0x00010000 | ID_DESTROY_AGENT still ends the
  // window; then the quit, the missing window and the stopped service follow.
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return quits->count() == 1; }));
  EXPECT_FALSE(window->WindowExists());
  EXPECT_FALSE(platform::findWindow("Teskarun::MAIN", ""));
  EXPECT_EQ(ProtectionState(), platform::SERVICE_STOPPED);
}

TEST_F(AgentWindowTest, WithoutUsableSignaturesTheTraySaysProtectionIsOffAndWhy) {
  {
    // The inner scope closes the database after breaking every signature, before the window reads
    // it.
    common::CProtectedDB signatures(virus::AvDatabasePath("C:\\Teskarun", 1), true);
    signatures.Database().ExecuteUpdate("UPDATE virus_info SET signature = 'Broken:0:*:zz-not-hex';");
  }
  auto window = Make("10000000");
  ASSERT_TRUE(window->Create());
  // After the minimize the tray icon is present and its tip says why protection is off.
  window->PostMinimize();
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return window->TrayIcon() && window->TrayTip().contains("off"); }));
  const std::string tip = window->TrayIcon()->toolTip().toStdString();
  // The tip is the class text, a newline and the reason the protection reports, which starts with
  // no usable signature.
  EXPECT_EQ(tip, common::ResourceText(sentinel::IDS_AGENT_CLASS) +
                     "\nReal-time protection is off: " + window->Protection().Status().reason);
  EXPECT_EQ(window->Protection().Status().reason.rfind("no usable signature", 0), 0u);
  // A box whose text starts with kNotProtectingText is shown as well.
  ASSERT_TRUE(testsupport::serveEventsUntil([&] {
    for (const auto& box : boxes.Boxes())
      if (box.text.rfind(sentinel::kNotProtectingText, 0) == 0) return true;
    return false;
  }));
  // Switched off by the settings, it is off and says nothing more.
  window->HandleMessage(sentinel::WM_AGENT_PROTECTION_OFF, 0, 0);
  // After the off message the reason is gone, so the tip is only the class text.
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return !window->TrayTip().contains("off"); }));
  EXPECT_EQ(window->TrayIcon()->toolTip().toStdString(), common::ResourceText(sentinel::IDS_AGENT_CLASS));
}

TEST_F(AgentWindowTest, AnInfectedFileWrittenIntoTheMachineIsListedAndTreatedIntoTheHistory) {
  auto window = Make("10000000");
  ASSERT_TRUE(window->Create());
  // Files are written only after the driver's initial walk is done.
  ASSERT_TRUE(testsupport::serveEventsUntil([] { return platform::filterDriverStatus().initialWalkDone; }));
  sentinel::AlramDlg& alarm = window->Alarm();
  // A file holding the marker bytes, in a folder with spaces and a non-ASCII name, is listed once
  // with the signature's name and its Windows path.
  Write("C:\\users\\kim\\Desktop files\\game 설치.exe", Infected());
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return alarm.isVisible(); }));
  ASSERT_EQ(alarm.Rows().Entries().size(), 1u);
  EXPECT_EQ(alarm.Rows().Entries()[0].virusName.toStdString(), kVirusName);
  EXPECT_EQ(alarm.Rows().Entries()[0].path.toStdString(), "C:\\users\\kim\\Desktop files\\game 설치.exe");

  bool finished = false;
  QObject::connect(&alarm, &sentinel::AlramDlg::treatmentFinished, [&] { finished = true; });
  // Treat runs until treatmentFinished: the dialog hides, the file is gone from the machine, and
  // the history's deleted_file table has one row with index 1, the name and the old path.
  alarm.Treat();
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return finished; }));
  EXPECT_FALSE(alarm.isVisible());
  EXPECT_FALSE(fs::exists(Host("C:\\users\\kim\\Desktop files\\game 설치.exe")));
  EXPECT_EQ(HistoryRows("SELECT history_idx, virus_name, old_path FROM deleted_file;"),
            std::vector<std::string>{"1|" + kVirusName + "|C:\\users\\kim\\Desktop files\\game 설치.exe"});

  // After a close, the next detection shows the dialog again.
  Write("C:\\second.exe", Infected());
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return alarm.isVisible(); }));
  alarm.CloseAlarm();
  EXPECT_FALSE(alarm.isVisible());
  Write("C:\\third.exe", Infected());
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return alarm.isVisible(); }));
  // Only the third file is listed, so the rows shown before the close were not kept.
  ASSERT_EQ(alarm.Rows().Entries().size(), 1u);
  EXPECT_EQ(alarm.Rows().Entries()[0].path.toStdString(), "C:\\third.exe");
}

}  // namespace
}  // namespace sentineltest
