// tunedesk's main window, headless on a temporary machine: pages and their switching, the first
// page's companion programs, versions and update list, the cleaning page, the start-up work on the
// configuration database, scratch files and the second instance.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>

#include "common/env_config/EnvConfig.h"
#include "common/message_box.h"
#include "common/messaging/window_message_event.h"
#include "common/protected_db/working_folders.h"
#include "common/skin/CBackGrdButton.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/app_mainwindow/main_window_installation.h"
#include "tests/virus_engine/virus_fixture.h"
#include "tunedesk/app/CRuvexDlg.h"
#include "tunedesk/app/tunedesk_context.h"
#include "tunedesk/cleaning/ui/CRegCleanDlg.h"
#include "tunedesk/spyware/ui/CSpyWareDlg.h"
#include "tunedesk/virus/ui/CVirusScanDlg.h"
#include "tunedesk/virus/virus_ids.h"

namespace {

using app::CRuvexDlg;
using apptest::fs::path;
using testsupport::readFile;
using testsupport::writeFile;

// Pages with a window of their own. Page 3 shares page 1's window, and 5 and 7 have none.
constexpr int kAllPages[] = {1, 2, 4, 6, 8, 9};

// Counts the window messages of one number that reach a window.
class MessageCounter : public QObject {
 public:
  // The counter filters the window's events from construction on, so it must outlive the window or
  // be created after it.
  MessageCounter(QObject* window, uint32_t message) : message_(message) { window->installEventFilter(this); }
  int Count() const { return count_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (common::WindowMessageEvent::MessageOf(event) == message_) ++count_;
    // Returning false lets every event go on to the window, so counting changes nothing the window
    // does.
    return false;
  }

 private:
  uint32_t message_;
  int count_ = 0;
};

class MainWindow : public apptest::MainWindowInstallation {
 protected:
  // A main window opened on a start page, its start page shown and its start-up work done.
  std::unique_ptr<CRuvexDlg> OpenWindow(int startPage) {
    auto window = std::make_unique<CRuvexDlg>(kInstallDir);
    window->SetStartPage(startPage);
    window->show();
    // The start page is shown as part of the start-up work. The extra processEvents serves what
    // that work posted last, so callers see the page already placed.
    EXPECT_TRUE(ServeEventsUntil([&] { return window->StartupWorkDone(); }));
    QCoreApplication::processEvents();
    return window;
  }

  static std::vector<int> VisiblePages(const CRuvexDlg& window) {
    // Results keep kAllPages order. Comparing them with a one-element vector checks that exactly
    // that page is shown or selected.
    std::vector<int> visible;
    for (const int page : kAllPages)
      if (window.PageWindow(page)->isVisible()) visible.push_back(page);
    return visible;
  }
  static std::vector<int> SelectedButtons(const CRuvexDlg& window) {
    std::vector<int> selected;
    for (const int page : kAllPages)
      if (window.PageButton(page)->IsSelected()) selected.push_back(page);
    return selected;
  }
  static QRect PagePlace(const CRuvexDlg& window) {
    // The page area runs from kPageLeft to kPageRight across and from kPageTop down to the
    // window's bottom edge.
    return QRect(CRuvexDlg::kPageLeft, CRuvexDlg::kPageTop, CRuvexDlg::kPageRight - CRuvexDlg::kPageLeft,
                 window.height() - CRuvexDlg::kPageTop);
  }

  void CreateConfigurationWithUpdates(int rows) const {
    // Config holds one row (100, 1). Update row r gets version "1.r", date "2026-0r-01", file
    // "filer" and comment "comment r". With rows = 7, the last is ("1.7", "2026-07-01", "comment
    // 7"). The date form holds only for rows 1 to 9.
    std::vector<std::string> statements = {
        "CREATE TABLE config(conf_no INTEGER, conf_value INTEGER);", "INSERT INTO config VALUES(100, 1);",
        "CREATE TABLE sysupdate(up_no INTEGER, up_date VARCHAR(20), up_file VARCHAR(260), up_comment VARCHAR(260), "
        "up_version VARCHAR(30));"};
    for (int row = 1; row <= rows; ++row)
      statements.push_back("INSERT INTO sysupdate VALUES(" + std::to_string(row) + ", \"2026-0" + std::to_string(row) +
                           "-01\", \"file" + std::to_string(row) + "\", \"comment " + std::to_string(row) + "\", \"1." +
                           std::to_string(row) + "\");");
    WriteConfigurationDatabase(statements);
  }

  static std::vector<std::vector<std::string>> ListRows(const QTreeWidget& list) {
    std::vector<std::vector<std::string>> rows;
    // Rows and cells follow the list's own order, so comparisons also check sorting.
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
      std::vector<std::string> cells;
      for (int column = 0; column < list.columnCount(); ++column)
        cells.push_back(list.topLevelItem(row)->text(column).toStdString());
      rows.push_back(cells);
    }
    return rows;
  }
};

TEST_F(MainWindow, IsBuiltFromItsTemplateWithSixHiddenPagesAndItsTitle) {
  // The window is never shown here. It stays on page 0 with every page built but hidden, and its
  // start-up work still finishes.
  CRuvexDlg window(kInstallDir);
  EXPECT_TRUE(window.IsBuilt());
  EXPECT_EQ(window.windowTitle().toStdString(), common::ResourceText(5141));
  EXPECT_EQ(window.CurrentPage(), 0);
  for (const int page : kAllPages) {
    ASSERT_TRUE(window.PageWindow(page)) << page;
    EXPECT_TRUE(window.PageWindow(page)->isHidden()) << page;
    EXPECT_TRUE(static_cast<common::CSkinnedDialog*>(window.PageWindow(page))->IsBuilt()) << page;
  }
  // Page 3 has no window of its own and returns page 1's.
  EXPECT_EQ(window.PageWindow(3), window.PageWindow(1));
  EXPECT_FALSE(window.PageWindow(5));
  EXPECT_FALSE(window.PageButton(7));
  EXPECT_TRUE(ServeEventsUntil([&] { return window.StartupWorkDone(); }));
}

TEST_F(MainWindow, OpensOnItsStartPage) {
  // Each case pairs a start page with the page actually shown. Start page 3 shows and selects page
  // 1, yet CurrentPage still reports 3.
  const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 1}, {4, 4}, {6, 6}, {8, 8}, {9, 9}};
  for (const auto& [startPage, shown] : cases) {
    auto window = OpenWindow(startPage);
    EXPECT_EQ(window->CurrentPage(), startPage);
    EXPECT_EQ(VisiblePages(*window), std::vector<int>{shown}) << startPage;
    EXPECT_EQ(SelectedButtons(*window), std::vector<int>{shown}) << startPage;
    EXPECT_EQ(window->PageWindow(shown)->geometry(), PagePlace(*window)) << startPage;
  }
}

TEST_F(MainWindow, AStartPageWithoutAPageShowsNothing) {
  // Numbers without a page, including one past the last, leave CurrentPage at 0 and show nothing.
  for (const int startPage : {0, 5, 7, 10}) {
    auto window = OpenWindow(startPage);
    EXPECT_EQ(window->CurrentPage(), 0) << startPage;
    EXPECT_TRUE(VisiblePages(*window).empty()) << startPage;
  }
}

TEST_F(MainWindow, PageThreeAsksTheSpywarePageToOpenTheSpywareWindowOnce) {
  CRuvexDlg window(kInstallDir);
  // The counter sits on page 1's window because page 3 is served by that window.
  MessageCounter imports(window.PageWindow(1), spyware::CSpyWareDlg::WM_SPYWARE_IMPORT);
  window.SetStartPage(3);
  window.show();
  // The wait ends only after the start-up work and at least one import request, so the later count
  // of 1 shows the switches added none.
  ASSERT_TRUE(ServeEventsUntil([&] { return window.StartupWorkDone() && imports.Count() > 0; }));
  // Back and forth between the pages asks nothing more.
  window.PageButton(2)->click();
  window.PageButton(1)->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(imports.Count(), 1);
  EXPECT_EQ(window.CurrentPage(), 1);
}

TEST_F(MainWindow, PageButtonsSwitchPages) {
  auto window = OpenWindow(1);
  // Button ids paired with their pages. The last goes back to page 1, so every click leaves a
  // different page.
  const std::pair<int, int> buttons[] = {{1116, 2}, {1118, 4}, {1119, 6}, {1184, 8}, {1199, 9}, {1115, 1}};
  for (const auto& [buttonId, page] : buttons) {
    window->Control<QAbstractButton>(buttonId)->click();
    EXPECT_EQ(window->CurrentPage(), page);
    EXPECT_EQ(VisiblePages(*window), std::vector<int>{page});
    EXPECT_EQ(SelectedButtons(*window), std::vector<int>{page});
    EXPECT_EQ(window->PageWindow(page)->geometry(), PagePlace(*window));
  }
}

TEST_F(MainWindow, TheShownPagesButtonOnlyRepositionsIt) {
  auto window = OpenWindow(4);
  QWidget* page = window->PageWindow(4);
  // Moving the page away first makes the click's repositioning observable.
  page->setGeometry(0, 0, 10, 10);
  window->PageButton(4)->click();
  EXPECT_EQ(page->geometry(), PagePlace(*window));
  EXPECT_EQ(window->CurrentPage(), 4);
  EXPECT_EQ(VisiblePages(*window), std::vector<int>{4});
  EXPECT_EQ(SelectedButtons(*window), std::vector<int>{4});
}

TEST_F(MainWindow, CloseAndMinimiseButtonsArePosted) {
  auto window = OpenWindow(1);
  window->Control<QAbstractButton>(CRuvexDlg::IDC_MINIMIZE)->click();
  // Right after the click nothing has changed. The minimise takes effect only once the event loop
  // serves what was posted.
  EXPECT_FALSE(window->isMinimized());
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->isMinimized());
  window->showNormal();
  window->Control<QAbstractButton>(CRuvexDlg::IDC_CLOSE)->click();
  EXPECT_TRUE(window->isVisible());
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, VersionPanelsShowTheirPartOfTheVersionTexts) {
  struct Case {
    std::string progVer, engineVer, shownProgram, shownEngine;
  };
  const Case cases[] = {
      {"2.1.0/r5", "1.4.6/2026.12.01", "2.1.0", "2026.12.01"},
      {"2.1.0", "2026.12.01", "2.1.0", "2026.12.01"},
      {"2.1/a/b", "x/y/z", "2.1", "y/z"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    // The two settings are written as lines separated by CR LF.
    WriteEnvConf("PROG_VER = \"" + c.progVer + "\"\r\nENGINE_VER = \"" + c.engineVer + "\"");
    CEnvConfig::CreateInstance(kInstallDir, "env.conf");
    auto window = OpenWindow(1);
    auto* page = static_cast<common::CSkinnedDialog*>(window->PageWindow(1));
    EXPECT_EQ(page->Control<QLabel>(1134)->text().toStdString(), c.shownProgram);
    EXPECT_EQ(page->Control<QLabel>(1132)->text().toStdString(), c.shownEngine);
    // Each round destroys the configuration, so the next round's CreateInstance reads the newly
    // written file.
    CEnvConfig::DestroyInstance();
  }
}

TEST_F(MainWindow, VersionPanelsAreDrawnInTheirColourOnWhite) {
  WriteEnvConf("PROG_VER = \"2.1.0\"");
  CEnvConfig::CreateInstance(kInstallDir, "env.conf");
  auto window = OpenWindow(1);
  auto* label = static_cast<common::CSkinnedDialog*>(window->PageWindow(1))->Control<QLabel>(1134);
  const QImage drawn = label->grab().toImage();
  // A pixel two in from the right edge at mid height, away from the text, shows the white
  // background.
  EXPECT_EQ(drawn.pixelColor(drawn.width() - 2, drawn.height() / 2), QColor(Qt::white));
  // The text: its strokes reach its colour (within the smoothing of the glyph edges).
  const QColor textColour = common::ColorFromColorRef(0x16855E);
  bool textInItsColour = false;
  for (int x = 0; x < drawn.width(); ++x)
    for (int y = 0; y < drawn.height(); ++y) {
      const QColor pixel = drawn.pixelColor(x, y);
      // A pixel counts as the text's colour when its three channel differences add up to less than
      // 30.
      textInItsColour |= std::abs(pixel.red() - textColour.red()) + std::abs(pixel.green() - textColour.green()) +
                             std::abs(pixel.blue() - textColour.blue()) <
                         30;
    }
  EXPECT_TRUE(textInItsColour);
}

TEST_F(MainWindow, UpdateListShowsTheFiveLatestUpdates) {
  // Seven updates are stored. The list shows the five highest, newest first, as version, date and
  // comment, without the file column.
  CreateConfigurationWithUpdates(7);
  auto window = OpenWindow(1);
  auto* list = static_cast<common::CSkinnedDialog*>(window->PageWindow(1))->Control<QTreeWidget>(1131);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->columnCount(), 3);
  EXPECT_EQ(list->headerItem()->text(0).toStdString(), common::ResourceText(5069));
  EXPECT_EQ(list->headerItem()->text(1).toStdString(), common::ResourceText(5070));
  EXPECT_EQ(list->headerItem()->text(2).toStdString(), common::ResourceText(5072));
  EXPECT_EQ(list->columnWidth(0), 139);
  EXPECT_EQ(list->columnWidth(1), 90);
  EXPECT_EQ(list->columnWidth(2), 440);
  const std::vector<std::vector<std::string>> expected = {{"1.7", "2026-07-01", "comment 7"},
                                                          {"1.6", "2026-06-01", "comment 6"},
                                                          {"1.5", "2026-05-01", "comment 5"},
                                                          {"1.4", "2026-04-01", "comment 4"},
                                                          {"1.3", "2026-03-01", "comment 3"}};
  EXPECT_EQ(ListRows(*list), expected);
  // Reading the database shows no message box.
  EXPECT_TRUE(boxes.Boxes().empty());
  // The working copy is gone.
  const auto cache = platform::toHostPath(*common::InternetCacheFolder());
  // Any entry left in the cache folder fails the test and names the file.
  for (const auto& entry : apptest::fs::directory_iterator(*cache)) ADD_FAILURE() << entry.path();
}

// The lists of the pages as the user sees them: the columns fit without a horizontal scroll bar and
// every header is a real one, not a template's placeholder.
TEST_F(MainWindow, PageListsShowNoScrollBarOrPlaceholderHeader) {
  CreateConfigurationWithUpdates(5);
  for (const int page : kAllPages) {
    auto window = OpenWindow(page);
    for (const QTreeWidget* list : window->PageWindow(page)->findChildren<QTreeWidget*>()) {
      SCOPED_TRACE(testing::Message() << "page " << page << " " << list->objectName().toStdString());
      EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
      for (int column = 0; column < list->columnCount(); ++column)
        EXPECT_NE(list->headerItem()->text(column).toStdString(), "1");
    }
  }
}

TEST_F(MainWindow, WithoutAConfigurationDatabaseTheUpdateListStaysEmptySilently) {
  auto window = OpenWindow(1);
  auto* list = static_cast<common::CSkinnedDialog*>(window->PageWindow(1))->Control<QTreeWidget>(1131);
  // A missing database leaves the list empty and shows no box.
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MainWindow, OpeningRunsTheUpkeepBeforeReadingTheUpdates) {
  // A configuration database that was never migrated, its option flags, and a finished update.
  WriteConfigurationDatabase({"CREATE TABLE config(conf_no INTEGER, conf_value INTEGER);",
                              "INSERT INTO config VALUES(1, 1);", "INSERT INTO config VALUES(2, 0);",
                              "INSERT INTO config VALUES(3, 1);", "INSERT INTO config VALUES(5, 1);"});
  // The log's four CR LF lines (date, program, comment, version) become the one update row, in the
  // list's column order, and the log is then removed.
  writeFile(HostInstallDir() / "ProgLog.bin", "2026-12-24\r\ntunedesk.exe\r\nnew main window\r\n2.2.0\r\n");
  auto window = OpenWindow(1);
  // The table is the flags as the upkeep leaves them after reading config rows 1, 2, 3 and 5.
  EXPECT_EQ(app::Context().optionFlags, (app::OptionFlagTable{1, 0, 1, 1, 0, 0, 0, 0}));
  auto* list = static_cast<common::CSkinnedDialog*>(window->PageWindow(1))->Control<QTreeWidget>(1131);
  EXPECT_EQ(ListRows(*list), (std::vector<std::vector<std::string>>{{"2.2.0", "2026-12-24", "new main window"}}));
  EXPECT_FALSE(apptest::fs::exists(HostInstallDir() / "ProgLog.bin"));
}

TEST_F(MainWindow, CompanionButtonsStartTheirPrograms) {
  const std::pair<int, std::string> companions[] = {
      {1073, "surveyor.exe"}, {1067, "courier.exe"}, {1108, "gatekeeper.exe"}};
  // Each program is installed before the window opens. Its only expected argument is its own path
  // under C:\Teskarun.
  for (const auto& [id, program] : companions) InstallStandIn(program);
  auto window = OpenWindow(1);
  auto* page = static_cast<common::CSkinnedDialog*>(window->PageWindow(1));
  for (const auto& [id, program] : companions) {
    page->Control<QAbstractButton>(id)->click();
    EXPECT_EQ(StandInArguments(HostInstallDir() / program), std::vector<std::string>{"C:\\Teskarun\\" + program});
  }
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MainWindow, ACompanionThatCannotStartShowsItsMessage) {
  auto window = OpenWindow(1);
  // Button 1108's program is not installed here, so starting it fails and shows box 5073 under
  // caption 4997 with an information icon.
  static_cast<common::CSkinnedDialog*>(window->PageWindow(1))->Control<QAbstractButton>(1108)->click();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].textId, 5073);
  EXPECT_EQ(boxes.Boxes()[0].captionId, 4997);
  EXPECT_EQ(boxes.Boxes()[0].style, common::MB_OK | common::MB_ICONINFORMATION);
}

TEST_F(MainWindow, CleaningPageRunsEachCleanerModally) {
  auto window = OpenWindow(6);
  auto* page = static_cast<common::CSkinnedDialog*>(window->PageWindow(6));
  // Each cleaner button paired with the template of the dialog it opens.
  const std::pair<int, int> cleaners[] = {{1123, 112}, {1124, 122}, {1125, 118}};
  for (const auto& [buttonId, templateId] : cleaners) {
    int shownTemplate = 0;
    // The registry and disk cleaners scan as they open and refuse to close while busy: the closer
    // stops them first, then presses close until the dialog has gone.
    QTimer closer;
    closer.setInterval(50);
    // The timer fires inside the modal dialog's own event loop, because click() returns only once
    // the dialog has closed.
    QObject::connect(&closer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<common::CSkinnedDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      if (!shownTemplate) {
        // The template is recorded, and the stop button pressed, only the first time a modal
        // dialog is seen. Later ticks only press close.
        shownTemplate = dialog->TemplateId();
        auto* stop = dialog->Control<QAbstractButton>(1027);
        if (stop && stop->isVisible()) stop->click();
      }
      if (dialog->isVisible()) dialog->Control<QAbstractButton>(2)->click();  // its close button
    });
    closer.start();
    page->Control<QAbstractButton>(buttonId)->click();
    closer.stop();
    // A shownTemplate of 0 means no modal dialog was ever seen.
    EXPECT_EQ(shownTemplate, templateId) << buttonId;
  }
}

TEST_F(MainWindow, ScratchFilesGoAtStartAndExitExceptNtosbootOnes) {
  const path cache = *platform::toHostPath(*common::InternetCacheFolder());
  const path temporary = *platform::toHostPath(platform::getTempPath());
  writeFile(cache / "12345.gdb", "left over");
  writeFile(cache / "NtOsBoot1.gdb", "kept");
  // Construction alone, before any start-up work, already removes cache .gdb files except NtOsBoot
  // ones.
  auto window = std::make_unique<CRuvexDlg>(kInstallDir);
  EXPECT_FALSE(apptest::fs::exists(cache / "12345.gdb"));
  EXPECT_TRUE(apptest::fs::exists(cache / "NtOsBoot1.gdb"));

  const std::vector<path> removed = {HostInstallDir() / "temp" / "conf.gdb", HostInstallDir() / "temp" / "DelFile.Dat",
                                     HostInstallDir() / "db" / "conf.new", cache / "67890.gdb", temporary / "scan.tmp"};
  // Names containing ntosboot in any letter case survive. So do the settings database and the
  // unrelated note.txt.
  const std::vector<path> kept = {HostInstallDir() / "temp" / "ntosboot.dat",
                                  HostInstallDir() / "db" / "TeskarunConf.xdb", cache / "NtOsBoot1.gdb",
                                  temporary / "NTOSBOOT.tmp", temporary / "note.txt"};
  // The files are written only after the start-up work, so the checks below test what destroying
  // the window removes.
  ASSERT_TRUE(ServeEventsUntil([&] { return window->StartupWorkDone(); }));
  for (const path& file : removed) writeFile(file, "scratch");
  for (const path& file : kept) writeFile(file, "kept");
  window.reset();
  for (const path& file : removed) EXPECT_FALSE(apptest::fs::exists(file)) << file;
  for (const path& file : kept) EXPECT_TRUE(apptest::fs::exists(file)) << file;
}

TEST_F(MainWindow, ASecondTunedeskBringsTheFirstForwardAndEnds) {
  auto window = OpenWindow(1);
  window->showMinimized();
  ASSERT_TRUE(window->isMinimized());

  // The second tunedesk: a real process from an installation of its own on the same machine.
  const path secondInstallDir = prefix.onDriveC("Second");
  apptest::fs::create_directories(secondInstallDir);
  // The second installation gets its own program, language module and refresher.exe, so the last
  // check can see whether the updater was copied to the Windows folder.
  apptest::fs::copy_file(TUNEDESK_PROGRAM, secondInstallDir / "tunedesk.exe");
  apptest::fs::copy_file(HostInstallDir() / "kor.dll", secondInstallDir / "kor.dll");
  apptest::fs::copy_file(APP_STAND_IN, secondInstallDir / "refresher.exe");
  auto second = testsupport::startPeer((secondInstallDir / "tunedesk.exe").string(), "8");
  // waitForExit(0) only polls, so ServeEventsUntil keeps the first window answering. If the second
  // never ends, it is terminated so no process outlives the test.
  if (!ServeEventsUntil([&] { return second.waitForExit(0); })) {
    second.terminate(1);
    FAIL() << "the second tunedesk did not end";
  }
  EXPECT_EQ(second.exitCode(), 0u);
  // The second instance restores the minimised first window before it exits with 0.
  ASSERT_TRUE(ServeEventsUntil([&] { return !window->isMinimized(); }));
  // It did nothing else: the live updater was not copied.
  EXPECT_FALSE(apptest::fs::exists(HostWindowsDir() / "refresher.exe"));
}

// Watches for the scan window while the window thread serves the main window: what it showed, and
// it closes it once its scan has ended.
// Watches for the scan window, notes how it was opened and closes it once its scan has ended. The
// window runs its own event loop, where no test's wait can end: a window whose scan never ends is
// closed after the peers' patience, and said so.
class ScanWindowWatch : public QObject {
 public:
  ScanWindowWatch() {
    // Every 20 ms the timer looks for the scan window as the active modal widget. Other windows
    // are ignored.
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* scan = qobject_cast<virus::CVirusScanDlg*>(QApplication::activeModalWidget());
      if (!scan) return;
      // openedAt_ is set only at the first sighting, so the patience runs from when the window
      // appeared.
      if (!opened) openedAt_ = std::chrono::steady_clock::now();
      opened = true;
      scheduled = scan->IsScheduled();
      if (auto* phase = scan->Control<QLabel>(virus::IDC_VIRUS_PHASE); phase && !phase->text().isEmpty())
        phaseText = phase->toolTip().isEmpty() ? phase->text() : phase->toolTip();
      // Only an ended scan sets scanEnded. A window closed after kPeerPatience leaves it false, so
      // the tests' check of scanEnded fails.
      if (scan->LastScan() && !scan->IsBusy()) {
        scanEnded = true;
        scan->reject();
      } else if (std::chrono::steady_clock::now() - openedAt_ > testsupport::kPeerPatience) {
        scan->reject();
      }
    });
    timer_.start(20);
  }
  bool opened = false, scheduled = false, scanEnded = false;
  QString phaseText;

 private:
  QTimer timer_;
  std::chrono::steady_clock::time_point openedAt_;
};

// The agent opens the virus page for a scheduled scan ("tunedesk.exe 8 /schedule"): the page starts
// the scan of the drives by itself and says it was scheduled; opened for the user it waits. A
// tunedesk already open is told by the second one, which the agent started, and scans the same.
TEST_F(MainWindow, TheVirusPageOpenedForAScheduleStartsItsScan) {
  // A signature that can detect something: the page scans only with one.
  virus_tests::WriteAvDatabase(kInstallDir, 1, {virus_tests::BodyRow("Test.Detecting", virus_tests::kBodyMarkerHex)});
  // The saved-results database is copied from the build's installation into the test machine's db
  // folder.
  apptest::fs::copy_file(apptest::fs::path(TESKAR_INSTALL_DIR) / "db" / "TeskarunVirusSave.xdb",
                         HostInstallDir() / "db" / "TeskarunVirusSave.xdb");
  // A scheduled scan needs "8" first and then exactly "/schedule" in any letter case. Further
  // arguments are allowed, but another page, a missing page or a longer word is not.
  EXPECT_TRUE(app::ScheduledScanRequested({"8", "/schedule"}));
  EXPECT_TRUE(app::ScheduledScanRequested({"8", "/SCHEDULE", "more"}));
  EXPECT_FALSE(app::ScheduledScanRequested({"8"}));
  EXPECT_FALSE(app::ScheduledScanRequested({"1", "/schedule"}));
  EXPECT_FALSE(app::ScheduledScanRequested({"/schedule"}));
  EXPECT_FALSE(app::ScheduledScanRequested({"8", "/scheduled"}));

  for (const bool scheduled : {false, true}) {
    SCOPED_TRACE(scheduled ? "for the schedule" : "for the user");
    ScanWindowWatch watch;
    auto window = std::make_unique<CRuvexDlg>(kInstallDir);
    window->SetStartPage(8);
    if (scheduled) window->RequestScheduledScan();
    window->show();
    ASSERT_TRUE(ServeEventsUntil([&] { return window->StartupWorkDone() && window->CurrentPage() == 8; }));
    if (scheduled) {
      // The wait ends when the scan window has been seen and no modal window remains, meaning the
      // watch has closed it.
      ASSERT_TRUE(ServeEventsUntil([&] { return watch.opened && !QApplication::activeModalWidget(); }));
      EXPECT_TRUE(watch.scheduled);
      EXPECT_TRUE(watch.scanEnded);
      EXPECT_TRUE(watch.phaseText.startsWith(QString::fromUtf8("[예약 검사]"))) << watch.phaseText.toStdString();
    } else {
      // Opened for the user, the page must not open the scan window by itself within a second.
      QTest::qWait(1000);
      EXPECT_FALSE(watch.opened);
    }
  }

  // tunedesk is open on another page when the agent starts a second one for the schedule.
  ScanWindowWatch watch;
  auto window = OpenWindow(1);
  const path secondInstallDir = prefix.onDriveC("Second");
  apptest::fs::create_directories(secondInstallDir);
  apptest::fs::copy_file(TUNEDESK_PROGRAM, secondInstallDir / "tunedesk.exe");
  apptest::fs::copy_file(HostInstallDir() / "kor.dll", secondInstallDir / "kor.dll");
  apptest::fs::copy_file(APP_STAND_IN, secondInstallDir / "refresher.exe");
  // The first window is on page 1. The second instance passes the page and the schedule on to it,
  // and the first window then switches to page 8 and scans.
  auto second = testsupport::startPeer((secondInstallDir / "tunedesk.exe").string(), "8 /schedule");
  ASSERT_TRUE(
      ServeEventsUntil([&] { return second.waitForExit(0) && watch.opened && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(second.exitCode(), 0u);
  EXPECT_EQ(window->CurrentPage(), 8);
  EXPECT_TRUE(watch.scheduled);
  EXPECT_TRUE(watch.scanEnded);
}

}  // namespace
