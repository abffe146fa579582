// The windows as a Korean user meets them on a real desktop with a window manager, on a temporary
// machine: the main window that will not close while a wipe runs, the optimizer's result page with
// the bar widths it asks for, and the toolkit's own words (box buttons, the file dialog) in Korean,
// the file dialog over the machine's drives only. Each saves a picture in tests/pictures.
#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>

#include "common/skin/CSkinnedDialog.h"
#include "common/skin/machine_file_dialog.h"
#include "common/skin/qt_message_boxes.h"
#include "common/skin/qt_translations.h"
#include "platform/paths.h"
#include "tests/desktop_windows/desktop_fixture.h"
#include "tests/secure_delete_windows/gated_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"
#include "tunedesk/app/CRuvexDlg.h"
#include "tunedesk/app/secure_delete/ui/CCompleteDeleteFileDlg.h"
#include "tunedesk/app/secure_delete/ui/CFileDropList.h"
#include "tunedesk/app/secure_delete/ui/secure_delete_ids.h"
#include "tunedesk/app/tunedesk_context.h"
#include "tunedesk/optimization/system_optimizer.h"
#include "tunedesk/optimization/ui/COptimizeRepairDlg.h"

namespace desktoptest {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

constexpr const char* kInstallDir = "C:\\Teskarun";

// A box as the user saw it against the window it belongs to.
struct BoxSeen {
  QString text;
  QStringList buttons;
  ScreenPlace box, boxClient, window;
};

class KoreanDesktopTest : public DesktopWindowTest {
 protected:
  void SetUp() override {
    DesktopWindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(common::InstallQtTranslations())
        << "the toolkit's Korean words are not installed (qt6-translations-l10n)";
    fs::create_directories(machine.onDriveC("Teskarun/temp"));
    app::Context() = {.installDir = kInstallDir, .commonCaption = common::ResourceText(common::IDS_MESSAGE_CAPTION)};
    common::SetMessageBoxService(&realBoxes);
    unanswered = std::make_unique<UnansweredBoxes>();
  }
  void TearDown() override {
    unanswered.reset();
    common::SetMessageBoxService(nullptr);
    DesktopWindowTest::TearDown();
  }

  static BoxSeen See(QMessageBox& box, QWidget& window, const char* picture = nullptr) {
    BoxSeen seen{box.text(), {}, {}, {}, {}};
    for (QAbstractButton* button : box.buttons()) seen.buttons << button->text();
    if (auto place = PlaceOf(box)) seen.box = *place;
    if (auto place = ClientPlaceOf(box)) seen.boxClient = *place;
    if (auto place = PlaceOf(window)) seen.window = *place;
    if (picture) EXPECT_TRUE(SavePictureOf(box, picture));
    return seen;
  }
  // Centred on the window, up to the frame the manager puts around the box.
  static void ExpectCentredOn(const BoxSeen& seen) {
    const int frameWidth = seen.box.width - seen.boxClient.width;
    const int frameHeight = seen.box.height - seen.boxClient.height;
    EXPECT_LE(std::abs(seen.box.CentreX() - seen.window.CentreX()), frameWidth + 1)
        << seen.text.toStdString() << ": box at " << seen.box.x << "," << seen.box.y << " " << seen.box.width << "x"
        << seen.box.height << ", window at " << seen.window.x << "," << seen.window.y << " " << seen.window.width << "x"
        << seen.window.height;
    EXPECT_LE(std::abs(seen.box.CentreY() - seen.window.CentreY()), frameHeight + 1) << seen.text.toStdString();
  }
  // A click with the real pointer on a control of a window (the control may lie in a page of it).
  static bool ClickOn(QWidget& window, QWidget& control) {
    return ClickAt(window, control.mapTo(&window, control.rect().center()));
  }
  static void Click(QMessageBox& box, QMessageBox::StandardButton which) {
    QAbstractButton* button = box.button(which);
    ASSERT_TRUE(button);
    button->click();
  }

  testsupport::TemporaryPrefix machine;
  common::QtMessageBoxService realBoxes;
  std::unique_ptr<UnansweredBoxes> unanswered;
};

// While the secure-deletion page wipes, the main window's close button is refused with text 5003,
// in a box centred on the window that goes by itself when the wipe ends; the file is then wiped
// whole and gone, and the window closes.
TEST_F(KoreanDesktopTest, TheMainWindowStaysOpenWhileAWipeRunsAndSaysWhy) {
  const fs::path secret = machine.onDriveC("wipe/비밀 문서.bin");
  fs::create_directories(secret.parent_path());
  writeFile(secret, std::string(3 * 8192 + 5, 'S'));
  writeFile(machine.onDriveC("Teskarun/temp/DelFile.Dat"), "C:\\wipe\\비밀 문서.bin\r\n");

  app::CRuvexDlg window(kInstallDir);
  window.SetStartPage(9);
  window.show();
  ASSERT_TRUE(WaitUntilShown(window));
  ASSERT_TRUE(WaitFor([&] { return window.CurrentPage() == 9; }));
  auto* page = qobject_cast<app::CCompleteDeleteFileDlg*>(window.PageWindow(9));
  ASSERT_TRUE(page);
  auto gate = std::make_shared<secure_delete_tests::GatedFiles>();
  struct OpenAtEnd {
    std::shared_ptr<secure_delete_tests::GatedFiles> gate;
    ~OpenAtEnd() { gate->Open(); }  // a failing test never leaves the worker waiting
  } openAtEnd{gate};
  page->SetFiles(gate);

  std::optional<BoxSeen> confirmation;
  NextBox confirm([&](QMessageBox& box) {
    confirmation = See(box, window);
    Click(box, QMessageBox::Ok);
  });
  auto* destroy = page->Control<QAbstractButton>(app::secure_delete_ids::IDC_DESTROY);
  ASSERT_TRUE(destroy);
  destroy->click();
  ASSERT_TRUE(WaitFor([&] { return gate->Reached(); }));
  ASSERT_TRUE(confirmation);
  EXPECT_EQ(confirmation->buttons, (QStringList{QString::fromUtf8("확인"), QString::fromUtf8("취소")}));
  ExpectCentredOn(*confirmation);

  // The close button: the refusal comes, centred on the window; the wipe then goes on to its end
  // while the box is open, and the box goes by itself.
  std::optional<BoxSeen> refusal;
  NextBox refused([&](QMessageBox& box) {
    refusal = See(box, window, "desktop_main_window_refuses_close_during_wipe.png");
    gate->Open();
  });
  auto* closeButton = window.Control<QWidget>(common::IDC_CLOSE);
  ASSERT_TRUE(closeButton);
  ASSERT_TRUE(ClickOn(window, *closeButton));
  ASSERT_TRUE(WaitFor([&] { return refused.Handled() && !page->IsRunning() && NextBox::OpenBoxes().isEmpty(); }));
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->text, common::ResourceQText(app::secure_delete_ids::IDS_CLOSE_REFUSED_BUSY));
  EXPECT_EQ(refusal->buttons, QStringList{QString::fromUtf8("확인")});
  ExpectCentredOn(*refusal);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(fs::exists(secret)) << "the file was wiped whole and deleted";
  EXPECT_EQ(page->LastRun().rowsDestroyed, 1u);

  // Idle again, the window closes.
  auto* close = window.Control<QWidget>(common::IDC_CLOSE);
  ASSERT_TRUE(ClickOn(window, *close));
  EXPECT_TRUE(WaitFor([&] { return !window.isVisible(); }));
}

// The result page's bars are as long as the page asks, in the measure of the bar column; a bar of
// nothing shows nothing.
TEST_F(KoreanDesktopTest, TheOptimizersResultPageDrawsTheBarWidthsItAsksFor) {
  // AB 20, x 0, S 10, y 4; the bars ask 48, 61, 40, 0, 20 and 8 per cent, top to bottom.
  const std::array<int, 12> arguments{100, 125, 20, 0, 10, 4, 48, 61, 40, 0, 20, 8};
  const std::vector<int> asked{48, 61, 40, 0, 20, 8};
  const fs::path page = machine.onDriveC("Teskarun/ProgressPage/05.htm");
  fs::create_directories(page.parent_path());
  writeFile(page, optimization::FillResultPage(
                      readFile(fs::path(TESKAR_SOURCE_DIR) / "tunedesk/optimization/progress_pages/result_base.htm"),
                      arguments));

  common::CSkinnedDialog window(optimization::COptimizeRepairDlg::kTemplateId,
                                common::CSkinnedDialog::Frame::FreeStanding);
  auto* view = window.Control<QTextBrowser>(optimization::COptimizeRepairDlg::IDC_PAGE);
  ASSERT_TRUE(view);
  view->setSource(QUrl::fromLocalFile(QString::fromStdString(page.string())));
  window.show();
  ASSERT_TRUE(WaitUntilShown(window));
  EXPECT_TRUE(SavePictureOf(window, "desktop_optimizer_result_page.png"));

  // The bars as the view lays the whole page out at its width: runs of the two bar colours, one
  // group of rows per bar.
  QTextDocument* document = view->document();
  ASSERT_TRUE(WaitFor([&] { return !document->isEmpty(); }));
  QImage drawn(view->viewport()->width(), int(document->size().height()) + 1, QImage::Format_RGB32);
  drawn.fill(Qt::white);
  {
    QPainter painter(&drawn);
    document->drawContents(&painter);
  }
  // A bar is a rectangle of one of the two colours: rows whose longest run of it starts and ends
  // at the same place (the heading's letters share the first colour but are no rectangle).
  const QColor barColours[] = {QColor(0x0f, 0x8a, 0x8a), QColor(0x9a, 0xa7, 0xb4)};
  struct Run {
    int start = 0, length = 0;
    bool operator==(const Run&) const = default;
  };
  std::vector<int> bars;
  Run previous;
  int rowsAlike = 0;
  const auto closeBar = [&] {
    if (previous.length > 2 && rowsAlike >= 5) bars.push_back(previous.length);
  };
  for (int y = 0; y < drawn.height(); ++y) {
    Run longest;
    for (int x = 0, run = 0; x < drawn.width(); ++x) {
      const QColor pixel = drawn.pixelColor(x, y);
      run = (pixel == barColours[0] || pixel == barColours[1]) ? run + 1 : 0;
      if (run > longest.length) longest = {x - run + 1, run};
    }
    if (longest == previous) {
      ++rowsAlike;
      continue;
    }
    closeBar();
    previous = longest;
    rowsAlike = 1;
  }
  closeBar();
  // A bar of nothing draws nothing, or a hairline.
  std::vector<int> askedBars;
  for (const int percent : asked)
    if (percent > 0) askedBars.push_back(percent);
  ASSERT_EQ(bars.size(), askedBars.size()) << "one bar per row that asks for one";
  const double column = bars[1] / 0.61;  // the bar of 61 per cent gives the column's width
  EXPECT_GT(column, 150.0) << "the bars have room";
  for (size_t bar = 0; bar < bars.size(); ++bar)
    EXPECT_NEAR(bars[bar], column * askedBars[bar] / 100.0, 3.0)
        << "bar " << bar << " asks for " << askedBars[bar] << "%";
}

// The toolkit's own words are Korean: box buttons, and the file dialog, which opens on drive C of
// the machine under its Windows name, offers only the machine's drives and never goes above a
// drive's root; a file chosen there comes back by its Windows path.
TEST_F(KoreanDesktopTest, BoxButtonsAndTheFileDialogSpeakKoreanAndStayInTheMachine) {
  common::CSkinnedDialog owner(136, common::CSkinnedDialog::Frame::FreeStanding);
  owner.show();
  ASSERT_TRUE(WaitUntilShown(owner));
  const struct {
    unsigned style;
    QStringList buttons;
    const char* picture;
  } boxes[] = {
      {common::MB_OKCANCEL, {QString::fromUtf8("확인"), QString::fromUtf8("취소")}, "desktop_box_korean_ok_cancel.png"},
      {common::MB_YESNO,
       {QString::fromUtf8("예(&Y)"), QString::fromUtf8("아니요(&N)")},
       "desktop_box_korean_yes_no.png"},
      {common::MB_OK, {QString::fromUtf8("확인")}, nullptr},
  };
  for (const auto& test : boxes) {
    std::optional<BoxSeen> seen;
    NextBox answer([&](QMessageBox& box) {
      seen = See(box, owner, test.picture);
      box.done(QMessageBox::Cancel);
    });
    common::MessageBoxes().Show("한글 단추", "Teskarun", test.style | common::MB_ICONQUESTION);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->buttons, test.buttons);
  }

  // Files of the machine, one with a name Windows forbids (shown by its Windows name).
  fs::create_directories(machine.onDriveC("자료"));
  writeFile(machine.onDriveC("자료/보고서.txt"), "보고서");
  writeFile(machine.onDriveC("자료/a:b.txt"), "colon");
  common::MachineFileDialog dialog(common::MachineFileDialog::Choice::Files, &owner);
  dialog.show();
  ASSERT_TRUE(WaitUntilShown(dialog));
  EXPECT_EQ(dialog.Folder(), "C:\\");
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("열기"));
  auto* places = dialog.findChild<QComboBox*>();
  ASSERT_TRUE(places);
  QStringList placeTexts;
  for (int index = 0; index < places->count(); ++index) placeTexts << places->itemText(index);
  EXPECT_EQ(places->currentText(), QStringLiteral("C:\\"));
  for (const QString& place : placeTexts) {
    EXPECT_FALSE(place.contains(QLatin1Char('/'))) << place.toStdString() << ": a host path";
    EXPECT_FALSE(place.startsWith(QStringLiteral("Z:"))) << "the host's root is no drive of the machine";
  }
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_TRUE(buttons);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text(), QString::fromUtf8("열기"));
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("취소"));
  auto* up = dialog.findChild<QToolButton*>();
  ASSERT_TRUE(up);
  EXPECT_FALSE(up->isEnabled()) << "nothing above the drive's root";
  EXPECT_FALSE(dialog.ShowFolder("Z:\\tmp")) << "the host's folders are not the machine's";
  EXPECT_FALSE(dialog.ShowFolder("C:\\..\\..")) << "nothing above the drive's root";

  ASSERT_TRUE(dialog.ShowFolder("C:\\자료"));
  EXPECT_TRUE(up->isEnabled());
  auto* files = dialog.findChild<QTreeView*>();
  ASSERT_TRUE(files);
  auto* model = qobject_cast<QFileSystemModel*>(files->model());
  ASSERT_TRUE(model);
  ASSERT_TRUE(WaitFor([&] { return model->rowCount(files->rootIndex()) == 2; }));
  const QModelIndex report = model->index(QString::fromStdString(machine.onDriveC("자료/보고서.txt").string()));
  EXPECT_EQ(model->index(report.row(), 2, report.parent()).data().toString(), QString::fromUtf8("일반 텍스트 문서"))
      << "the type column speaks Korean";
  EXPECT_TRUE(SavePictureOf(dialog, "desktop_file_dialog_machine_drives.png"));

  files->selectionModel()->select(
      QItemSelection(model->index(0, 0, files->rootIndex()), model->index(1, 0, files->rootIndex())),
      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  dialog.accept();
  std::vector<std::string> chosen = dialog.ChosenFiles();
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(chosen, (std::vector<std::string>{"C:\\자료\\a\xEF\x80\xBA"
                                              "b.txt",
                                              "C:\\자료\\보고서.txt"}));
}

}  // namespace
}  // namespace desktoptest
