#include "tunedesk/virus/ui/CVirusHistoryDlg.h"

#include <QAbstractButton>
#include <QTreeView>
#include <algorithm>

#include "common/messaging/window_message_event.h"
#include "common/protected_db/protected_db.h"
#include "common/skin/CBackGrdButton.h"
#include "tunedesk/virus/scan_session.h"
#include "tunedesk/virus/virus_ids.h"
#include "tunedesk/virus/ui/quarantine_history_model.h"

namespace virus {
namespace {

// Room left between a cell's text and its grid line.
constexpr int kTextAir = 8;

}  // namespace

CVirusHistoryDlg::CVirusHistoryDlg(std::string installDir, QWidget* parent)
    : CSkinnedDialog(kTemplateId, Frame::FreeStanding, parent),
      installDir_(std::move(installDir)),
      history_(new QuarantineHistoryModel(this)) {
  if (auto* list = Control<QTreeView>(IDC_HISTORY_LIST)) common::SetUpListView(*list, *history_, QuarantineHistoryModel::kColumns);
  ConnectButtons();
  common::PostWindowMessage(this, WM_VIRUS_START);
}

CVirusHistoryDlg::~CVirusHistoryDlg() = default;

void CVirusHistoryDlg::ConnectButtons() {
  // Beside the frame's close and cancel, button 1007 closes too.
  if (auto* close = Control<QAbstractButton>(IDC_CLOSE_BUTTON)) connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
  if (auto* toggle = Control<QAbstractButton>(IDC_SELECT_ALL)) connect(toggle, &QAbstractButton::clicked, this, &CVirusHistoryDlg::ToggleAll);
  if (auto* restore = Control<QAbstractButton>(IDC_RESTORE)) connect(restore, &QAbstractButton::clicked, this, &CVirusHistoryDlg::Restore);
}

void CVirusHistoryDlg::customEvent(QEvent* event) {
  if (common::WindowMessageEvent::MessageOf(event) == WM_VIRUS_START)
    Load();
  else
    CSkinnedDialog::customEvent(event);
}

void CVirusHistoryDlg::Load() {
  try {
    database_ = std::make_unique<common::CProtectedDB>(VirusHistoryPath(installDir_), true);
  } catch (const std::exception&) {
    // Without the database the list stays empty and nothing can be restored.
    return;
  }
  if (!database_->m_db.HasTable("scan_history") || !database_->m_db.HasTable("deleted_file")) {
    // Not the installation's database (or none at all): it is left as it was, not written back.
    database_->Discard();
    database_.reset();
    return;
  }
  history_->SetEntries(LoadQuarantineHistory(database_->m_db));
  // A scan time is read whole or not at all: its column grows to hold it.
  if (auto* list = Control<QTreeView>(IDC_HISTORY_LIST)) {
    const int column = QuarantineHistoryModel::kScanTimeColumn;
    list->resizeColumnToContents(column);
    list->setColumnWidth(column, std::max(QuarantineHistoryModel::kColumns[column].width, list->columnWidth(column) + kTextAir));
  }
}

void CVirusHistoryDlg::ToggleAll() {
  history_->SetAllChecked(checkAllNext_);
  if (auto* toggle = Control<common::CBackGrdButton>(IDC_SELECT_ALL)) {
    toggle->SetBitmapId(checkAllNext_ ? kClearAllFaceId : kCheckAllFaceId);
    toggle->ApplyTemplateFace(Module());
  }
  checkAllNext_ = !checkAllNext_;
}

void CVirusHistoryDlg::Restore() {
  if (database_) history_->RestoreChecked(database_->m_db);
}

}  // namespace virus
