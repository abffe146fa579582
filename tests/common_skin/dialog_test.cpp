#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>

#include "common/skin/CBackGrdButton.h"
#include "common/skin/CGradientProgressCtrl.h"
#include "common/skin/CSkinnedDialog.h"
#include "common/skin/qt_message_boxes.h"
#include "common/skin/skin_ui_loader.h"
#include "skin_fixture.h"

using common::CSkinnedDialog;

namespace {

using SkinnedDialog = SkinTest;

TEST_F(SkinnedDialog, IsBuiltFromItsTemplateWithFacesTitleAndBackground) {
  CSkinnedDialog dialog(134, CSkinnedDialog::Frame::FreeStanding);
  ASSERT_TRUE(dialog.IsBuilt());
  EXPECT_EQ(dialog.size(), QSize(640, 470));
  EXPECT_EQ(dialog.windowTitle().toStdString(), common::ResourceText(5288));
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  auto* minimise = dialog.Control<common::CBackGrdButton>(1004);
  ASSERT_TRUE(minimise);
  EXPECT_EQ(minimise->size(), QSize(24, 24));
  EXPECT_TRUE(dialog.Control<common::CBackGrdButton>(1188));
  EXPECT_TRUE(dialog.Control<QLabel>(1185));
  EXPECT_TRUE(dialog.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^DECO_"))).isEmpty());

  // The background picture lies unscaled at the origin.
  const QImage background = common::CurrentResourceModule()->Picture(2296, common::kBackgroundType);
  const QImage shown = dialog.grab().toImage();
  for (const QPoint point : {QPoint(3, 3), QPoint(200, 20), QPoint(600, 460)})
    EXPECT_EQ(shown.pixelColor(point), background.pixelColor(point)) << point.x() << "," << point.y();
}

// A window that keeps itself open on close while it has work, as busy windows do.
class BusyDialog : public CSkinnedDialog {
 public:
  BusyDialog() : CSkinnedDialog(134, Frame::FreeStanding) {}
  bool busy = true;
  int closeCommands = 0;

 protected:
  void CloseCommand() override {
    ++closeCommands;
    if (!busy) CSkinnedDialog::CloseCommand();
  }
};

TEST_F(SkinnedDialog, FrameButtonsMinimiseCloseAndCancelWithoutCodeInTheWindow) {
  struct Case {
    int buttonId;
    bool closes;
  };
  for (const Case c : {Case{common::IDC_CLOSE, true}, Case{common::IDC_CANCEL, true}}) {
    CSkinnedDialog dialog(134, CSkinnedDialog::Frame::FreeStanding);
    dialog.show();
    dialog.Control<QAbstractButton>(c.buttonId)->click();
    EXPECT_EQ(!dialog.isVisible(), c.closes) << c.buttonId;
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << c.buttonId;
  }
  // Minimise is posted: the window goes down after the click has returned.
  CSkinnedDialog dialog(134, CSkinnedDialog::Frame::FreeStanding);
  dialog.show();
  dialog.Control<QAbstractButton>(common::IDC_MINIMIZE)->click();
  EXPECT_FALSE(dialog.isMinimized());
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog.isMinimized());
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(SkinnedDialog, AWindowDecidesWhatItsCloseButtonDoes) {
  BusyDialog dialog;
  dialog.show();
  dialog.Control<QAbstractButton>(common::IDC_CLOSE)->click();
  EXPECT_EQ(dialog.closeCommands, 1);
  EXPECT_TRUE(dialog.isVisible());
  dialog.busy = false;
  dialog.Control<QAbstractButton>(common::IDC_CLOSE)->click();
  EXPECT_EQ(dialog.closeCommands, 2);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(SkinnedDialog, EnterAndEscapeNeverClose) {
  CSkinnedDialog dialog(134, CSkinnedDialog::Frame::FreeStanding);
  dialog.show();
  for (const int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(&dialog, Qt::Key(key));
    EXPECT_TRUE(dialog.isVisible()) << key;
  }
  // Nor when a button has the focus.
  auto* stop = dialog.Control<common::CBackGrdButton>(1188);
  stop->setFocus();
  bool clicked = false;
  QObject::connect(stop, &QAbstractButton::clicked, [&] { clicked = true; });
  QTest::keyClick(stop, Qt::Key_Return);
  EXPECT_FALSE(clicked);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);
}

TEST_F(SkinnedDialog, PagesAreChildrenWithoutFrame) {
  QWidget main;
  CSkinnedDialog page(124, CSkinnedDialog::Frame::Child, &main);
  ASSERT_TRUE(page.IsBuilt());
  EXPECT_FALSE(page.isWindow());
  EXPECT_EQ(page.size(), QSize(699, 527));
}

TEST_F(SkinnedDialog, MissingTemplateLeavesAnEmptyDialog) {
  CSkinnedDialog dialog(999, CSkinnedDialog::Frame::FreeStanding);
  EXPECT_FALSE(dialog.IsBuilt());
  EXPECT_EQ(dialog.Control(1004), nullptr);
}

TEST_F(SkinnedDialog, WindowsMayBuildTheirOwnControlClasses) {
  common::CSkinUiLoader loader;
  int built = 0;
  loader.RegisterWidgetClass(QStringLiteral("CFileDropList"), [&](QWidget* parent) {
    ++built;
    return new QTreeView(parent);
  });
  CSkinnedDialog page(136, CSkinnedDialog::Frame::Child, nullptr, &loader);
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(page.Control<QTreeView>(1201));
  EXPECT_TRUE(page.Control<common::CGradientProgressCtrl>(1203));
}

TEST(RoundedRegion, CornersAreCutByAnElevenPixelEllipse) {
  const QRegion region = common::RoundedWindowRegion(QSize(100, 50));
  EXPECT_EQ(region.boundingRect(), QRect(0, 0, 101, 51));
  for (const QPoint corner : {QPoint(0, 0), QPoint(100, 0), QPoint(0, 50), QPoint(100, 50), QPoint(1, 0), QPoint(0, 1)})
    EXPECT_FALSE(region.contains(corner)) << corner.x() << "," << corner.y();
  for (const QPoint inside : {QPoint(5, 0), QPoint(0, 5), QPoint(3, 3), QPoint(50, 25), QPoint(95, 50)})
    EXPECT_TRUE(region.contains(inside)) << inside.x() << "," << inside.y();
}

TEST_F(SkinnedDialog, QtMessageBoxesAnswerWithTheButtonChosen) {
  common::QtMessageBoxService service;
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text().toStdString(), common::ResourceText(5001));
    EXPECT_EQ(box->windowTitle().toStdString(), common::ResourceText(4997));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    box->button(QMessageBox::Cancel)->click();
  });
  EXPECT_EQ(service.ShowResource(5001, 4997, common::MB_OKCANCEL | common::MB_ICONINFORMATION), common::IDCANCEL);
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_TRUE(box);
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_EQ(service.Show("질문", "", common::MB_YESNO), common::IDYES);
}

// The box open now (on top of the modal stack).
QMessageBox* OpenBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

TEST_F(SkinnedDialog, ABoxBelongsToTheWindowThatAsksAndOpensCentredOnIt) {
  common::QtMessageBoxService service;
  CSkinnedDialog main(120, CSkinnedDialog::Frame::FreeStanding);
  main.move(40, 30);
  main.show();
  CSkinnedDialog asker(134, CSkinnedDialog::Frame::FreeStanding, &main);
  asker.move(300, 200);
  asker.setWindowModality(Qt::ApplicationModal);
  asker.show();
  // Neither is the active window: the user works in another program.
  QApplication::setActiveWindow(nullptr);
  std::vector<std::pair<QWidget*, QPoint>> seen;  // each box's owner and centre
  QTimer::singleShot(0, [&] {
    QMessageBox* busy = OpenBox();
    ASSERT_TRUE(busy);
    seen.emplace_back(busy->parentWidget(), busy->frameGeometry().center());
    // A second box asked while the first is open belongs to the window as well, not to the box.
    QTimer::singleShot(0, [&] {
      QMessageBox* done = OpenBox();
      ASSERT_TRUE(done);
      seen.emplace_back(done->parentWidget(), done->frameGeometry().center());
      done->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(service.Show("done", "", common::MB_OK), common::IDOK);
    busy->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(service.Show("busy", "", common::MB_OK), common::IDOK);
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& [owner, centre] : seen) {
    EXPECT_EQ(owner, &asker);
    EXPECT_LE((centre - asker.frameGeometry().center()).manhattanLength(), 1) << centre.x() << "," << centre.y();
  }
}

TEST_F(SkinnedDialog, ABoxThatHoldsWhileWorkRunsGoesByItselfWhenTheWorkEnds) {
  common::QtMessageBoxService service;
  CSkinnedDialog window(134, CSkinnedDialog::Frame::FreeStanding);
  window.show();
  struct Case {
    unsigned style;
    int dismissed;  // the answer of a box that went by itself
  };
  for (const Case c : {Case{common::MB_OK, common::IDOK}, Case{common::MB_OKCANCEL, common::IDCANCEL},
                       Case{common::MB_YESNO, common::IDNO}}) {
    bool busy = true;
    QPointer<QMessageBox> shown;
    QTimer::singleShot(0, [&] {
      shown = OpenBox();
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->text().toStdString(), common::ResourceText(5003));
      busy = false;  // the work ends; nobody touches the box
      // Only a bound, so that a box that stays cannot hold the test: it fails it.
      QTimer::singleShot(20000, shown, [&] {
        ADD_FAILURE() << "the box stayed after the work ended";
        shown->done(QMessageBox::Ok);
      });
    });
    EXPECT_EQ(service.ShowResourceWhile(5003, 4997, c.style, [&] { return busy; }), c.dismissed) << c.style;
    EXPECT_FALSE(shown);  // gone, not only hidden
    // While it holds, the user's answer counts as ever.
    QTimer::singleShot(0, [] { OpenBox()->buttons().first()->click(); });
    bool holds = true;
    EXPECT_NE(service.ShowResourceWhile(5003, 4997, c.style, [&] { return holds; }), 0);
  }
  // A box whose condition no longer holds when it is asked for is never shown.
  QTimer::singleShot(0, [] { EXPECT_FALSE(OpenBox()); });
  EXPECT_EQ(service.ShowResourceWhile(5003, 4997, common::MB_OK, [] { return false; }), common::IDOK);
  QApplication::processEvents();
}

TEST_F(SkinnedDialog, TimesShowMorningAndAfternoonInKoreanWhateverTheHostsLocale) {
  const QLocale host;
  for (const char* hostLocale : {"C", "en_US", "de_DE", "ko_KR"}) {
    SCOPED_TRACE(hostLocale);
    QLocale::setDefault(QLocale(QString::fromLatin1(hostLocale)));
    // The settings page's template holds a time picker in the "AP hh:mm" format.
    CSkinnedDialog page(119, CSkinnedDialog::Frame::Child);
    auto* picker = page.Control<QTimeEdit>(1103);
    ASSERT_TRUE(picker);
    picker->setTime(QTime(9, 5));
    EXPECT_EQ(picker->text(), QStringLiteral("오전 09:05"));
    picker->setTime(QTime(21, 30));
    EXPECT_EQ(picker->text(), QStringLiteral("오후 09:30"));
    // Controls a window adds itself follow it too.
    QTimeEdit own(&page);
    own.setDisplayFormat(QStringLiteral("AP h:mm"));
    own.setTime(QTime(13, 0));
    EXPECT_EQ(own.text(), QStringLiteral("오후 1:00"));
  }
  QLocale::setDefault(host);
}

}  // namespace

namespace {

TEST_F(SkinnedDialog, AnotherModuleGivesItsOwnPicturesAndFaces) {
  const std::unique_ptr<common::ResourceModule> tray =
      common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/tray_kor.dll");
  ASSERT_TRUE(tray);
  CSkinnedDialog alarm(140, CSkinnedDialog::Frame::FreeStanding, nullptr, nullptr, tray.get());
  ASSERT_TRUE(alarm.IsBuilt());
  EXPECT_EQ(alarm.Module(), tray.get());
  auto* treat = alarm.Control<common::CBackGrdButton>(1);
  ASSERT_TRUE(treat);
  EXPECT_EQ(treat->size(), QSize(98, 30));
  EXPECT_FALSE(alarm.Background().IsNull());
  EXPECT_EQ(alarm.windowTitle().toStdString(), tray->Text(5171));
  EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace

namespace {

void SendMouse(QWidget* target, QEvent::Type type, const QPoint& local, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

TEST_F(SkinnedDialog, DragsFromAnywhereInItsClientArea) {
  CSkinnedDialog dialog(134, CSkinnedDialog::Frame::FreeStanding);
  dialog.move(100, 100);
  dialog.show();
  const QPoint start = dialog.pos();
  // A press on an empty part of the window, then a move with the button held.
  SendMouse(&dialog, QEvent::MouseButtonPress, QPoint(300, 160), Qt::LeftButton);
  SendMouse(&dialog, QEvent::MouseMove, QPoint(330, 180), Qt::LeftButton);
  SendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(330, 180), Qt::NoButton);
  // The window places itself as it follows the mouse.
  EXPECT_EQ(dialog.pos(), start + QPoint(30, 20));
}

TEST_F(SkinnedDialog, ADragStartsFromWhereThePressSaysTheWindowIs) {
  CSkinnedDialog dialog(134, CSkinnedDialog::Frame::FreeStanding);
  dialog.move(100, 100);
  dialog.show();
  // The window system put the window at 500,400 and the toolkit has not heard of it yet: the press
  // says where it truly is. The window moves by the distance dragged from there, never jumping.
  const auto send = [&](QEvent::Type type, QPoint local, QPoint global, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(local), QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &event);
  };
  send(QEvent::MouseButtonPress, QPoint(300, 160), QPoint(800, 560), Qt::LeftButton);
  send(QEvent::MouseMove, QPoint(400, 160), QPoint(900, 560), Qt::LeftButton);
  EXPECT_EQ(dialog.pos(), QPoint(600, 400));
  send(QEvent::MouseButtonRelease, QPoint(300, 160), QPoint(900, 560), Qt::NoButton);
  // Moves without the button held after the release are not a drag.
  send(QEvent::MouseMove, QPoint(10, 10), QPoint(610, 410), Qt::NoButton);
  EXPECT_EQ(dialog.pos(), QPoint(600, 400));
}

TEST_F(SkinnedDialog, PagesDoNotDrag) {
  QWidget main;
  main.resize(900, 700);
  CSkinnedDialog page(124, CSkinnedDialog::Frame::Child, &main);
  page.move(26, 73);
  main.show();
  SendMouse(&page, QEvent::MouseButtonPress, QPoint(300, 10), Qt::LeftButton);
  SendMouse(&page, QEvent::MouseMove, QPoint(340, 40), Qt::LeftButton);
  EXPECT_EQ(page.pos(), QPoint(26, 73));
}

}  // namespace
