#include "sentinel/ui/AlramDlg.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <QTreeView>
#include <stdexcept>

#include "common/message_box.h"
#include "common/protected_db/protected_db.h"
#include "common/resources/resource_module.h"
#include "platform/windows_path.h"
#include "sentinel/sentinel_ids.h"
#include "tunedesk/virus/virus.h"

namespace sentinel {

namespace {
constexpr int kOkButton = 1, kCancelButton = 2;
}  // namespace

AlramDlg::AlramDlg(std::string installDir, std::string caption, Quarantiner quarantine, QWidget* parent)
    : CSkinnedDialog(IDD_ALARM, Frame::FreeStanding, parent),
      historyPath_(virus::VirusHistoryPath(platform::withoutTrailingSeparator(installDir))),
      caption_(std::move(caption)),
      quarantine_(std::move(quarantine)) {
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowTitle(common::ResourceQText(IDS_SWITCH_CAPTION));
  list_ = Control<QTreeView>(IDC_ALARM_LIST);
  if (list_) common::SetUpListView(*list_, rows_, AlarmListModel::kColumns);
  if (auto* treat = Control<QAbstractButton>(kOkButton))
    connect(treat, &QAbstractButton::clicked, this, &AlramDlg::Treat);
  if (auto* close = Control<QAbstractButton>(kCancelButton))
    connect(close, &QAbstractButton::clicked, this, &AlramDlg::CloseAlarm);
}

AlramDlg::~AlramDlg() { treatment_.StopAndJoin(); }

void AlramDlg::setVisible(bool visible) {
  // Only a detection shows the dialog; any other show is refused.
  if (visible && !shown_) return;
  CSkinnedDialog::setVisible(visible);
}

QPoint AlramDlg::CornerPosition(const QRect& screen, const QRect& available, const QSize& size) {
  return {screen.x() + screen.width() - size.width(), available.y() + available.height() - size.height()};
}

void AlramDlg::AddDetection(const QString& virusName, const QString& path) {
  rows_.Append(virusName, path);
  shown_ = true;
  show();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(CornerPosition(screen->geometry(), screen->availableGeometry(), size()));
}

std::vector<AlramDlg::Treatable> AlramDlg::TickedRows() const {
  std::vector<Treatable> ticked;
  for (const AlarmRow& row : rows_.Entries())
    if (row.checked && !row.virusName.isEmpty() && !row.path.isEmpty())
      ticked.push_back({row.id, row.path.toStdString(), row.virusName.toStdString()});
  return ticked;
}

void AlramDlg::Treat() {
  if (treating_) return;
  std::vector<Treatable> ticked = TickedRows();
  if (ticked.empty()) {
    shown_ = false;
    hide();
    common::MessageBoxes().Show(common::ResourceText(IDS_TREATMENT_DONE), caption_,
                                common::MB_OK | common::MB_ICONINFORMATION);
    emit treatmentFinished();
    return;
  }
  StartRound(std::move(ticked));
}

void AlramDlg::StartRound(std::vector<Treatable> rows) {
  treating_ = true;
  treatment_.Start([this, rows = std::move(rows)](std::stop_token stop) {
    std::lock_guard lock(lock_);
    std::optional<std::string> databaseError;
    try {
      common::CProtectedDB history(historyPath_, true);
      // A history that cannot take the rows (unreadable, damaged) ends the treatment before any file moves.
      if (!history.Database().HasTable("scan_history") || !history.Database().HasTable("deleted_file"))
        throw std::runtime_error("the virus history cannot be read");
      const virus::HistoryWriteBack writeBack = virus::WriteBackOf(history);
      for (const Treatable& row : rows) {
        if (stop.stop_requested()) break;
        QMetaObject::invokeMethod(
            this, [this, id = row.id] { SelectRow(id); }, Qt::QueuedConnection);
        const bool quarantined =
            quarantine_(row.path, row.virusName, history.Database(), stop, writeBack) == QuarantineOutcome::Quarantined;
        QMetaObject::invokeMethod(
            this, [this, id = row.id, quarantined] { RowTreated(id, quarantined); }, Qt::QueuedConnection);
      }
      // Each file's rows reached the history's file before the file was deleted: nothing is left
      // to write.
      history.Discard();
    } catch (const std::exception& error) {
      // A database error (also one in use by another program of the suite) ends the treatment.
      databaseError = error.what();
    } catch (...) {
      databaseError = "unknown error";
    }
    QMetaObject::invokeMethod(
        this, [this, databaseError] { RoundFinished(databaseError); }, Qt::QueuedConnection);
  });
}

void AlramDlg::SelectRow(quint64 id) {
  const int row = rows_.RowOfId(id);
  if (row < 0 || !list_) return;
  list_->setCurrentIndex(rows_.index(row, 0));
  list_->viewport()->repaint();
}

void AlramDlg::RowTreated(quint64 id, bool quarantined) {
  const int row = rows_.RowOfId(id);
  // A file that stays infected where it was stays listed, unticked, so the user sees it.
  if (quarantined)
    rows_.RemoveRow(row);
  else
    rows_.Untick(row);
}

void AlramDlg::RoundFinished(const std::optional<std::string>& databaseError) {
  // The worker posted this as its last act: all that is left of it is its return.
  treatment_.Join();
  treating_ = false;
  if (databaseError) {
    // The files it did not reach are still where they were, still listed: the user must know.
    common::MessageBoxes().Show(std::string(kTreatmentFailedText) + "\n" + *databaseError, caption_,
                                common::MB_OK | common::MB_ICONERROR);
  } else {
    // Detections that came during the treatment are ticked too: the treatment goes on from the top,
    // unless a close is waiting for it.
    if (std::vector<Treatable> more = TickedRows(); !more.empty() && !closeAsked_) {
      StartRound(std::move(more));
      return;
    }
    if (rows_.Entries().empty()) {
      shown_ = false;
      hide();
    }
    common::MessageBoxes().Show(common::ResourceText(IDS_TREATMENT_DONE), caption_,
                                common::MB_OK | common::MB_ICONINFORMATION);
  }
  // The close asked for meanwhile comes after the treatment.
  if (closeAsked_) {
    closeAsked_ = false;
    CloseNow();
  }
  emit treatmentFinished();
}

void AlramDlg::CloseAlarm() {
  std::unique_lock lock(lock_, std::try_to_lock);
  if (!lock.owns_lock() || treating_) {
    closeAsked_ = true;  // done when the treatment ends
    return;
  }
  CloseNow();
}

void AlramDlg::CloseNow() {
  shown_ = false;
  hide();
  rows_.Clear();
}

}  // namespace sentinel
