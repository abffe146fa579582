/*
 * Shows the spyware backup history as a check-box tree and restores the checked groups through a
 * HistorySession, whose worker reports back through queued sinks. The constructor posts a load
 * message, and customEvent turns it into Load. The groups arrive in Loaded on the window thread,
 * via queuedLoad_ and LoadReports. Restore hands the session a copy of groups_ with each group's
 * checked flag taken from the tree, and Restored then prunes the tree and groups_ at the positions
 * the summary returns. busy_ allows one job at a time, and a reject during a job only stops it,
 * leaving Loaded or Restored to close the window.
 */
#include "tunedesk/spyware/ui/CSpywareHistoryDlg.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <algorithm>

#include "common/jobs_ui/queued_progress_sink.h"
#include "common/message_box.h"
#include "common/messaging/window_message_event.h"
#include "common/resources/resource_module.h"
#include "common/skin/CBackGrdButton.h"
#include "common/skin/check_list.h"
#include "tunedesk/spyware/spyware_ids.h"

namespace spyware {

namespace {

// An unchecked row of the tree with room for its check box, as the check-box lists of the suite have.
QTreeWidgetItem* AddCheckRow(QTreeWidgetItem* item) {
  // The flag lets a click toggle the box, and the size hint gives the row the height of the
  // suite's list rows.
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Unchecked);
  item->setSizeHint(0, QSize(0, common::ListCellDelegate::kRowHeight));
  return item;
}

}  // namespace

// Passes the load's summary to Loaded; the window hands the session queuedLoad_, which wraps this
// object, so Finished reaches the window on its own thread.
class CSpywareHistoryDlg::LoadReports final : public HistoryLoadSink {
 public:
  explicit LoadReports(CSpywareHistoryDlg& window) : window_(window) {}
  void Finished(const std::vector<HistoryGroup>& groups) override { window_.Loaded(groups); }

 private:
  CSpywareHistoryDlg& window_;
};

// Passes the restore's summary to Restored, wrapped by queuedRestore_ in the same way.
class CSpywareHistoryDlg::RestoreReports final : public RestoreSink {
 public:
  explicit RestoreReports(CSpywareHistoryDlg& window) : window_(window) {}
  void Finished(const RestoreSummary& summary) override { window_.Restored(summary); }

 private:
  CSpywareHistoryDlg& window_;
};

CSpywareHistoryDlg::CSpywareHistoryDlg(std::string installDir, QWidget* parent)
    : CSpywareHistoryDlg(MakeHistorySession(std::move(installDir)), parent) {}

// Members initialize in declaration order, so each report object exists before the queued sink
// that is given a reference to it.
CSpywareHistoryDlg::CSpywareHistoryDlg(std::unique_ptr<HistorySession> session, QWidget* parent)
    : CSkinnedDialog(kTemplateId, Frame::FreeStanding, parent),
      loadReports_(std::make_unique<LoadReports>(*this)),
      queuedLoad_(
          std::make_unique<common::QueuedProgressSink<HistoryGroup, std::vector<HistoryGroup>>>(this, *loadReports_)),
      restoreReports_(std::make_unique<RestoreReports>(*this)),
      queuedRestore_(std::make_unique<common::QueuedProgressSink<HitPosition, RestoreSummary>>(this, *restoreReports_)),
      session_(std::move(session)) {
  if (QTreeWidget* tree = Tree()) {
    tree->setColumnCount(1);
    tree->header()->hide();
    tree->setColumnWidth(0, kTreeColumnWidth);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
  }
  // Beside the frame's close and cancel, button 1007 closes too.
  if (auto* close = Control<QAbstractButton>(IDC_HISTORY_CLOSE))
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
  if (auto* toggle = Control<QAbstractButton>(IDC_HISTORY_SELECT_ALL))
    connect(toggle, &QAbstractButton::clicked, this, &CSpywareHistoryDlg::ToggleAll);
  if (auto* restore = Control<QAbstractButton>(IDC_HISTORY_RESTORE))
    connect(restore, &QAbstractButton::clicked, this, &CSpywareHistoryDlg::Restore);
  // Posted, not called: the load starts from the event loop after construction, when customEvent
  // receives the message.
  common::PostWindowMessage(this, WM_SPYWARE_HISTORY_LOAD);
}

// The session goes first: a restore still at work stops before its next item and is waited for.
CSpywareHistoryDlg::~CSpywareHistoryDlg() { session_.reset(); }

QTreeWidget* CSpywareHistoryDlg::Tree() const { return findChild<QTreeWidget*>(common::kTreeControlName); }

void CSpywareHistoryDlg::customEvent(QEvent* event) {
  if (common::WindowMessageEvent::MessageOf(event) == WM_SPYWARE_HISTORY_LOAD)
    Load();
  else
    CSkinnedDialog::customEvent(event);
}

void CSpywareHistoryDlg::Load() {
  // A second load message during a job is ignored, and busy_ becomes true only when the session
  // really started the job.
  if (busy_) return;
  busy_ = session_->StartLoad(*queuedLoad_);
}

void CSpywareHistoryDlg::Loaded(const std::vector<HistoryGroup>& groups) {
  busy_ = false;
  // groups_ is replaced whole and groupItems_ rebuilt beside it, so index i of both names the same
  // group; Restore and Restored depend on that pairing.
  groups_ = groups;
  groupItems_.clear();
  if (QTreeWidget* tree = Tree()) {
    tree->clear();
    for (const HistoryGroup& group : groups_) {
      QTreeWidgetItem* groupItem = AddCheckRow(new QTreeWidgetItem(tree, {QString::fromStdString(group.title)}));
      for (const HistoryItem& saved : group.items)
        AddCheckRow(new QTreeWidgetItem(groupItem, {QString::fromStdString(saved.title)}));
      groupItem->setExpanded(true);
      groupItems_.push_back(groupItem);
    }
  }
  emit loadFinished();
  // A close asked for during the load happens now, through the base class's reject.
  if (closeWhenDone_) CSkinnedDialog::reject();
}

void CSpywareHistoryDlg::ToggleAll() {
  // checkAllNext_ starts true, so the first press checks every group and item, and the second
  // clears them.
  const Qt::CheckState state = checkAllNext_ ? Qt::Checked : Qt::Unchecked;
  for (QTreeWidgetItem* group : groupItems_) {
    group->setCheckState(0, state);
    for (int child = 0; child < group->childCount(); ++child) group->child(child)->setCheckState(0, state);
  }
  if (auto* toggle = Control<common::CBackGrdButton>(IDC_HISTORY_SELECT_ALL)) {
    // After checking all, the button shows the clear-all face, and after clearing, the check-all
    // face.
    toggle->SetBitmapId(checkAllNext_ ? kClearAllFaceId : kCheckAllFaceId);
    toggle->ApplyTemplateFace(Module());
  }
  checkAllNext_ = !checkAllNext_;
}

void CSpywareHistoryDlg::Restore() {
  if (busy_) return;
  // A copy, so groups_ keeps matching the tree until Restored removes what came back.
  std::vector<HistoryGroup> chosen = groups_;
  bool any = false;
  for (size_t group = 0; group < chosen.size(); ++group) {
    // Only a group's own check box counts; every item below it comes back.
    chosen[group].checked = groupItems_[group]->checkState(0) == Qt::Checked;
    any = any || chosen[group].checked;
  }
  // With no group checked, no job starts and busy_ stays false.
  if (!any) return;
  busy_ = session_->StartRestore(std::move(chosen), *queuedRestore_);
}

void CSpywareHistoryDlg::Restored(const RestoreSummary& summary) {
  busy_ = false;
  // The restored items leave the tree, and the groups that have nothing left go with them; the
  // indexes come from the tree as the restore saw it, so rows go from the last to the first.
  std::vector<HitPosition> restored = summary.restored;
  // Descending by group, then by row: taking row 3 of a group before row 1 leaves row 1 at its
  // index, whereas taking row 1 first would shift old row 3 to index 2.
  std::sort(restored.begin(), restored.end(), [](const HitPosition& a, const HitPosition& b) {
    return a.group != b.group ? a.group > b.group : a.row > b.row;
  });
  for (const HitPosition& at : restored) {
    delete groupItems_[at.group]->takeChild(static_cast<int>(at.row));
    auto& items = groups_[at.group].items;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(at.row));
  }
  std::vector<size_t> emptied = summary.emptiedGroups;
  // Groups are deleted from the highest index down, for the same reason, in both groupItems_ and
  // groups_.
  std::sort(emptied.rbegin(), emptied.rend());
  for (const size_t group : emptied) {
    delete groupItems_[group];
    groupItems_.erase(groupItems_.begin() + static_cast<std::ptrdiff_t>(group));
    groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(group));
  }
  // Each non-empty message gets its own box, refusal first, and none appears while the window is
  // closing.
  for (const std::string& problem : {summary.refusal, summary.databaseError}) {
    if (!problem.empty() && !closeWhenDone_)
      common::MessageBoxes().Show(problem, common::ResourceText(common::IDS_MESSAGE_CAPTION), common::MB_OK);
  }
  emit restoreFinished();
  if (closeWhenDone_) CSkinnedDialog::reject();
}

void CSpywareHistoryDlg::reject() {
  // While a job runs, the window asks it to stop and stays open; Loaded or Restored closes it when
  // the job reports its end.
  if (busy_) {
    closeWhenDone_ = true;
    session_->Stop();
    return;
  }
  CSkinnedDialog::reject();
}

// The frame's close command follows the same busy rule as Cancel.
void CSpywareHistoryDlg::CloseCommand() { reject(); }

}  // namespace spyware
