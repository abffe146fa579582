/*
 * Gives the never-shown owner dialog its notifier. The constructor creates, styles and starts the
 * notifier, and the notifier's finished() ends the dialog. customEvent turns the notifier's posted
 * click messages into Clicked, which ends the dialog on the close mark, starts the live updater on
 * the message, and ignores any other spot.
 */
#include "herald/ui/notifier_owner.h"

#include <QThread>

#include "common/message_box.h"
#include "common/messaging/window_message_event.h"
#include "common/program_copies/refresher_refresh.h"
#include "common/resources/resource_module.h"
#include "herald/herald_ids.h"

namespace herald {
namespace {

constexpr int kFontSizeTenths = 90;
constexpr QColor kSkinTransparentColor{255, 0, 255};
// QRect's point form takes an inclusive bottom right, hence the minus ones: 192 wide and 74 high.
constexpr QRect kTextRect{QPoint(14, 73), QPoint(206 - 1, 147 - 1)};  // left 14, top 73, right 206, bottom 147
constexpr int kPauseBeforeClosingMs = 100;

}  // namespace

NotifierOwnerDlg::NotifierOwnerDlg(std::string installDir, NotifierTimes times,
                                   CTaskbarNotifier::ScreenAreaSource screenArea)
    : CSkinnedDialog(IDD_NOTIFIER_OWNER, Frame::FreeStanding), installDir_(std::move(installDir)) {
  // Never seen: the dialog only owns the notifier and keeps the program running.
  setAttribute(Qt::WA_DontShowOnScreen);
  setGeometry(0, 0, 0, 0);
  hide();

  notifier_ = new CTaskbarNotifier(this);
  notifier_->SetScreenAreaSource(std::move(screenArea));
  notifier_->SetSkin(IDB_NOTIFIER_SKIN, kSkinTransparentColor);
  notifier_->SetTextFont(common::ResourceQText(IDS_FONT_FACE), kFontSizeTenths, 0, CTaskbarNotifier::kUnderline);
  notifier_->SetTextColor(Qt::black, Qt::black);
  notifier_->SetTextRect(kTextRect);
  notifier_->Show(common::ResourceQText(IDS_NOTIFIER_MESSAGE), times.showMs, times.stayMs, times.hideMs, 1);
  // Connected after Show, which is safe: finished can only come from the hide timer, later in the
  // event loop.
  connect(notifier_, &CTaskbarNotifier::finished, this, [this] { done(0); });
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void NotifierOwnerDlg::customEvent(QEvent* event) {
  if (common::WindowMessageEvent::MessageOf(event) != WM_NOTIFIER_CLICKED) return CSkinnedDialog::customEvent(event);
  const int64_t position = static_cast<const common::WindowMessageEvent*>(event)->LParam();
  // The int16_t casts give each 16-bit half its sign back, so 0xFFFF becomes -1, as in a Win32
  // lParam.
  Clicked(static_cast<int16_t>(position & 0xFFFF), static_cast<int16_t>((position >> 16) & 0xFFFF));
}

void NotifierOwnerDlg::Clicked(int x, int y) {
  if (kCloseMark.Contains(x, y)) {
    notifier_->Hide();
    done(0);
    return;
  }
  // A click outside both areas does nothing; the slide goes on.
  if (!kMessageArea.Contains(x, y)) return;
  const common::RefresherStart start = common::RefreshAndStartRefresher(installDir_);
  // Kept even when the start failed, so UpdaterCommandLine reports the attempt.
  updaterCommandLine_ = start.commandLine;
  if (!start.started)
    common::MessageBoxes().ShowResource(IDS_CANNOT_START, common::IDS_MESSAGE_CAPTION,
                                        common::MB_OK | common::MB_ICONINFORMATION);
  // Blocks the window thread for 100 ms, with no timer or painting running, before the notifier is
  // hidden.
  QThread::msleep(kPauseBeforeClosingMs);
  notifier_->Hide();
  done(0);
}

}  // namespace herald
