// The scan window's boxes on a real desktop with a window manager, over a real scan and treatment
// on a temporary machine: each box opens centred on the scan window, whichever window has the
// focus when it comes, and the box that refused the close while the treatment ran goes when the
// treatment ends.
#include <QAbstractButton>
#include <QPointer>
#include <condition_variable>
#include <mutex>

#include "common/skin/CBackGrdButton.h"
#include "common/skin/CSkinnedDialog.h"
#include "common/skin/qt_message_boxes.h"
#include "tests/desktop_windows/desktop_fixture.h"
#include "tests/virus_windows/held_treatment_sink.h"
#include "tests/virus_windows/window_fixture.h"
#include "tunedesk/virus/scan_rules.h"
#include "tunedesk/virus/ui/CVirusScanDlg.h"
#include "tunedesk/virus/ui/folder_tree_model.h"

namespace desktoptest {
namespace {

using virus::CVirusScanDlg;

// The main window's side card and its face for "the agent is not running".
constexpr int kSideCardId = 1220, kAgentNotRunningFaceId = 2305;

// Passes every report on to the window and holds the worker before one box until the test lets it
// go, so the test can change the desktop while the scan is not yet over.
class HeldBoxSink final : public virus::VirusScanSink {
 public:
  explicit HeldBoxSink(int heldTextId) : heldTextId_(heldTextId) {}
  ~HeldBoxSink() override { Release(); }

  void PassTo(virus::VirusScanSink& target) { target_ = &target; }
  bool Reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  int ShowMessage(int textId, unsigned style) override {
    if (textId == heldTextId_) {
      std::unique_lock lock(mutex_);
      reached_ = true;
      // Bounded only so that a failed test cannot hang; the test releases it.
      changed_.wait_for(lock, std::chrono::milliseconds(kDesktopPatienceMs), [this] { return released_; });
    }
    return target_->ShowMessage(textId, style);
  }
  void Phase(int textId, const std::string& text) override { target_->Phase(textId, text); }
  void CurrentItem(const std::string& item) override { target_->CurrentItem(item); }
  void RowAdded(size_t index, const virus::VirusScanResult& row) override { target_->RowAdded(index, row); }
  void RowChanged(size_t index, const virus::VirusScanResult& row) override { target_->RowChanged(index, row); }
  void CountersChanged(const virus::ScanCounters& counters) override { target_->CountersChanged(counters); }
  void Finished(const virus::ScanSummary& summary) override { target_->Finished(summary); }
  void TreatmentFinished() override { target_->TreatmentFinished(); }
  void UnknownKind(const virus::SignatureRow& row) override { target_->UnknownKind(row); }
  void RowRejected(const virus::SignatureRow& row, virus::SignatureKind kind) override {
    target_->RowRejected(row, kind);
  }
  bool LoadingCancelled() override { return target_->LoadingCancelled(); }

 private:
  int heldTextId_;
  virus::VirusScanSink* target_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
};

// Where a box stood against the window it belongs to, and what it said.
struct BoxSeen {
  std::string text;
  ScreenPlace box, boxClient, window;
  QWidget* parent = nullptr;
};

class ScanWindowBoxesTest : public virus_tests::VirusWindowTest, protected OnDesktop {
 protected:
  using OnDesktop::WaitFor;

  void SetUp() override {
    REQUIRE_DESKTOP();
    VirusWindowTest::SetUp();
    // Real boxes on the screen, instead of the fixture's recorder.
    common::SetMessageBoxService(&realBoxes);
    unanswered = std::make_unique<UnansweredBoxes>();
    folders = std::make_unique<virus::CFolderTreeModel>();
    mainWindow = std::make_unique<common::CSkinnedDialog>(120, common::CSkinnedDialog::Frame::FreeStanding);
    // The bare template's side card says protection is on; no agent runs here.
    if (auto* card = mainWindow->Control<common::CBackGrdButton>(kSideCardId)) {
      card->SetBitmapId(kAgentNotRunningFaceId);
      card->ApplyTemplateFace();
    }
    mainWindow->show();
    ASSERT_TRUE(WaitUntilShown(*mainWindow));
  }
  void TearDown() override {
    mainWindow.reset();
    folders.reset();
    unanswered.reset();
    common::SetMessageBoxService(nullptr);
    VirusWindowTest::TearDown();
  }

  // The folder checked in the virus page's tree.
  void Choose(const std::string& folder) {
    const QModelIndex item = folders->IndexOf(folder);
    ASSERT_TRUE(item.isValid()) << folder;
    folders->setData(item, Qt::Checked, Qt::CheckStateRole);
  }

  // Opens the scan window over the main window, away from its middle, modal as the virus page
  // opens it.
  void Open(CVirusScanDlg& window) {
    window.move(24, 24);
    window.setWindowModality(Qt::ApplicationModal);
    window.show();
    ASSERT_TRUE(WaitUntilShown(window));
  }

  // Records the box against the window and saves a picture when asked.
  static BoxSeen See(QMessageBox& box, QWidget& window, const char* picture = nullptr) {
    BoxSeen seen{box.text().toStdString(), {}, {}, {}, box.parentWidget()};
    if (auto place = PlaceOf(box)) seen.box = *place;
    if (auto place = ClientPlaceOf(box)) seen.boxClient = *place;
    if (auto place = PlaceOf(window)) seen.window = *place;
    if (picture) {
      EXPECT_TRUE(SavePictureOf(box, picture));
    }
    return seen;
  }
  // Centred on the window, up to the frame the manager puts around the box (placed before the
  // manager tells its size).
  static void ExpectCentredOn(const BoxSeen& seen, QWidget& window) {
    EXPECT_EQ(seen.parent, &window) << seen.text;
    const int frameWidth = seen.box.width - seen.boxClient.width;
    const int frameHeight = seen.box.height - seen.boxClient.height;
    EXPECT_LE(std::abs(seen.box.CentreX() - seen.window.CentreX()), frameWidth + 1)
        << seen.text << ": box " << seen.box.x << "," << seen.box.y << " " << seen.box.width << "x" << seen.box.height
        << ", window " << seen.window.x << "," << seen.window.y << " " << seen.window.width << "x"
        << seen.window.height;
    EXPECT_LE(std::abs(seen.box.CentreY() - seen.window.CentreY()), frameHeight + 1) << seen.text;
  }
  static void Click(QMessageBox& box, QMessageBox::StandardButton button) {
    QAbstractButton* target = box.button(button);
    ASSERT_TRUE(target);
    target->click();
  }

  common::QtMessageBoxService realBoxes;
  // Made once the desktop is known to be there.
  std::unique_ptr<UnansweredBoxes> unanswered;
  std::unique_ptr<common::CSkinnedDialog> mainWindow;  // the main window the virus page lies in
  std::unique_ptr<virus::CFolderTreeModel> folders;
};

TEST_F(ScanWindowBoxesTest, TheDoneBoxOpensCentredOnTheScanWindowWhicheverWindowHasTheFocus) {
  struct Case {
    const char* what;
    bool otherProgramFocused;
    const char* picture;
  };
  const Case cases[] = {
      {"the scan window has the focus", false, "desktop_box_over_scan_window.png"},
      {"another program has the focus", true, nullptr},
  };
  Infected("C:\\scan\\setup.exe");
  Choose("C:\\scan");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldBoxSink held(virus::IDS_VIRUS_SCAN_DONE);
    CVirusScanDlg window(
        virus::kOptionTypeFilter, folders.get(),
        [&](virus::VirusScanSink& windowSink) {
          held.PassTo(windowSink);
          return std::make_unique<virus::CVirusScanSession>(machine.installDir(), virus::kOptionTypeFilter, held);
        },
        mainWindow.get());
    Open(window);
    ASSERT_TRUE(WaitFor([&] { return held.Reached(); }));

    std::string other;
    if (c.otherProgramFocused) {
      other = Desktop().StartProgram("xmessage -title other-program -geometry +620+420 'another program'");
      ASSERT_FALSE(other.empty());
      ASSERT_TRUE(Desktop().Input("search --sync --name other-program windowactivate --sync"));
      ASSERT_TRUE(WaitFor([] { return QApplication::activeWindow() == nullptr; }));
    }

    std::optional<BoxSeen> seen;
    NextBox done([&](QMessageBox& box) {
      seen = See(box, window, c.picture);
      Click(box, QMessageBox::Ok);
    });
    held.Release();
    ASSERT_TRUE(WaitFor([&] { return done.Handled() && !window.IsBusy(); }));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->text, common::ResourceText(virus::IDS_VIRUS_SCAN_DONE));
    ExpectCentredOn(*seen, window);
    window.reject();
    Desktop().EndProgram(other);
  }
}

TEST_F(ScanWindowBoxesTest, TheBusyBoxGoesWhenTheTreatmentEndsAndTheDoneBoxComesOverTheScanWindow) {
  Infected("C:\\scan\\bad.exe");
  Infected("C:\\scan\\worse.exe");
  Choose("C:\\scan");
  virus_tests::HeldTreatmentSink held("worse.exe");
  CVirusScanDlg window(
      virus::kOptionTypeFilter, folders.get(),
      [&](virus::VirusScanSink& windowSink) {
        held.PassTo(windowSink);
        return std::make_unique<virus::CVirusScanSession>(machine.installDir(), virus::kOptionTypeFilter, held);
      },
      mainWindow.get());
  virus_tests::ReleaseAtEnd release(held);
  NextBox scanDone([](QMessageBox& box) { Click(box, QMessageBox::Ok); });
  Open(window);
  ASSERT_TRUE(WaitFor([&] { return scanDone.Handled() && window.LastScan() && !window.IsBusy(); }));

  // The treatment runs and holds at one file: the window is busy.
  Press(window, virus::IDC_VIRUS_STOP_TREAT);
  ASSERT_TRUE(WaitFor([&] { return window.State() == virus::kScanTreating; }));

  // The user presses the close button: the refusal comes. The treatment then ends while it is open.
  QPointer<QMessageBox> busyBox;
  std::optional<BoxSeen> busySeen, doneSeen;
  bool busyGoneBeforeDoneClosed = false;
  std::unique_ptr<NextBox> treatmentDone;
  NextBox refusal([&](QMessageBox& box) {
    busyBox = &box;
    busySeen = See(box, window);
    treatmentDone = std::make_unique<NextBox>([&](QMessageBox& done) {
      doneSeen = See(done, window, "desktop_treatment_done_over_scan_window.png");
      busyGoneBeforeDoneClosed = WaitFor([&] { return !busyBox || !busyBox->isVisible(); });
      Click(done, QMessageBox::Ok);
      if (busyBox && busyBox->isVisible()) Click(*busyBox, QMessageBox::Ok);  // so a failing test ends
    });
    held.Release();
  });
  auto* close = window.Control<QWidget>(common::IDC_CLOSE);
  ASSERT_TRUE(close);
  ASSERT_TRUE(ClickAt(window, close->geometry().center()));
  ASSERT_TRUE(WaitFor([&] { return refusal.Handled() && treatmentDone && treatmentDone->Handled(); }));

  ASSERT_TRUE(busySeen);
  EXPECT_EQ(busySeen->text, common::ResourceText(virus::IDS_VIRUS_CLOSE_REFUSED));
  ExpectCentredOn(*busySeen, window);
  ASSERT_TRUE(doneSeen);
  EXPECT_EQ(doneSeen->text, common::ResourceText(virus::IDS_VIRUS_TREAT_DONE));
  ExpectCentredOn(*doneSeen, window);
  EXPECT_TRUE(busyGoneBeforeDoneClosed) << "the refusal stayed open after the treatment ended";
  // No box is left, and the window, idle again, closes.
  EXPECT_TRUE(WaitFor([] {
    for (QWidget* other : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(other) && other->isVisible()) return false;
    return true;
  }));
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.IsBusy());
  ASSERT_TRUE(ClickAt(window, close->geometry().center()));
  EXPECT_TRUE(WaitFor([&] { return !window.isVisible(); }));
}

}  // namespace
}  // namespace desktoptest
