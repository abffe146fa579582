/*
 * Runs a spyware detection (a scan, or an import of a scheduled run's results) and then the
 * removal of the checked traces through a RepairSession. Found programs appear as groups of
 * checked rows in a tree. The queued sinks carry the worker's reports to DetectionReports and
 * RemovalReports, which call the window's handlers on its thread. Each tree item stores its group
 * and row index as item data, and groupItems_ is indexed like hits_'s groups, which is how
 * CheckedTree and RemovalRowChanged reach the right items. job_ allows one job at a time; a reject
 * during a job stops it, and JobEnded closes the window once the job reports its end.
 */
#include "tunedesk/spyware/ui/CSpywareRepairDlg.h"

#include <QAbstractButton>
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTreeWidget>

#include "common/message_box.h"
#include "common/messaging/window_message_event.h"
#include "common/resources/resource_module.h"
#include "common/skin/CGradientProgressCtrl.h"
#include "common/skin/check_list.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "tunedesk/spyware/spyware_ids.h"
#include "tunedesk/spyware/ui/queued_spyware_sinks.h"

namespace spyware {

namespace {

// The progress bar runs from 0 to this value, so ShowProgress sets a percentage.
constexpr int kProgressEnd = 100;
// A removed trace's row is written in grey: it has nothing left to do.
const QColor kRemovedTextColor(0x94, 0xA3, 0xB8);

// A checked row of the tree with room for its check box, as the check-box lists of the suite have.
void MakeCheckRow(QTreeWidgetItem* item) {
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Checked);
  item->setSizeHint(0, QSize(0, common::ListCellDelegate::kRowHeight));
}

}  // namespace

// The detection's reports, on the window thread.
class CSpywareRepairDlg::DetectionReports final : public DetectionSink {
 public:
  explicit DetectionReports(CSpywareRepairDlg& window) : window_(window) {}
  // The row index is ignored: ProgramReported finds the program's group by its name.
  void RowAdded(size_t, const ProgramResult& result) override { window_.ProgramReported(result); }
  void CountersChanged(const common::JobCounters& counters) override { window_.ShowProgress(counters); }
  void DatabaseError(const std::string&) override { window_.DatabaseError(); }
  void Finished(const DetectionSummary& summary) override { window_.DetectionEnded(summary); }

 private:
  CSpywareRepairDlg& window_;
};

// The removal's reports, on the window thread.
class CSpywareRepairDlg::RemovalReports final : public RemovalSink {
 public:
  explicit RemovalReports(CSpywareRepairDlg& window) : window_(window) {}
  void Working(const std::string& program, const std::string& type) override { window_.RemovalWorking(program, type); }
  void RowChanged(size_t, const RemovalRow& row) override { window_.RemovalRowChanged(row); }
  void CountersChanged(const common::JobCounters& counters) override { window_.ShowProgress(counters); }
  void Finished(const RemovalSummary& summary) override { window_.RemovalEnded(summary); }

 private:
  CSpywareRepairDlg& window_;
};

CSpywareRepairDlg::CSpywareRepairDlg(RepairMode mode, std::string installDir, QWidget* parent)
    : CSpywareRepairDlg(mode, MakeRepairSession(std::move(installDir)), parent) {}

// Members initialize in declaration order, so each report object exists before the queued sink
// that wraps it.
CSpywareRepairDlg::CSpywareRepairDlg(RepairMode mode, std::unique_ptr<RepairSession> session, QWidget* parent)
    : CSkinnedDialog(kTemplateId, Frame::FreeStanding, parent),
      mode_(mode),
      detectionReports_(std::make_unique<DetectionReports>(*this)),
      queuedDetection_(std::make_unique<QueuedDetectionSink>(this, *detectionReports_)),
      removalReports_(std::make_unique<RemovalReports>(*this)),
      queuedRemoval_(std::make_unique<QueuedRemovalSink>(this, *removalReports_)),
      session_(std::move(session)) {
  if (QTreeWidget* tree = Tree()) {
    tree->setColumnCount(1);
    tree->header()->hide();
    tree->setColumnWidth(0, kTreeColumnWidth);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // itemChanged fires for any item, including the window's own edits; GroupCheckChanged acts
    // only on top-level items.
    connect(tree, &QTreeWidget::itemChanged, this, &CSpywareRepairDlg::GroupCheckChanged);
  }
  if (auto* progress = findChild<common::CGradientProgressCtrl*>(common::kProgressControlName))
    progress->SetRange(0, kProgressEnd);
  if (auto* stop = Control<QAbstractButton>(IDC_SPYWARE_STOP))
    connect(stop, &QAbstractButton::clicked, this, &CSpywareRepairDlg::StopCommand);
  if (auto* remove = Control<QAbstractButton>(IDC_SPYWARE_REMOVE)) {
    // Hidden until DetectionEnded shows it, so no removal can be asked for during a detection.
    remove->hide();
    connect(remove, &QAbstractButton::clicked, this, &CSpywareRepairDlg::RemoveCommand);
  }
  ClearLabelsAndProgress();
  // Posted so that Start runs from the event loop after construction has finished.
  common::PostWindowMessage(this, WM_SPYWARE_START);
}

// The session goes first: it stops its job and waits for it while the reports still exist.
CSpywareRepairDlg::~CSpywareRepairDlg() { session_.reset(); }

QTreeWidget* CSpywareRepairDlg::Tree() const { return findChild<QTreeWidget*>(common::kTreeControlName); }

void CSpywareRepairDlg::customEvent(QEvent* event) {
  if (common::WindowMessageEvent::MessageOf(event) == WM_SPYWARE_START)
    Start();
  else
    CSkinnedDialog::customEvent(event);
}

// ---- detection ---------------------------------------------------------------------------------

void CSpywareRepairDlg::Start() {
  ShowLabel(IDC_SPYWARE_PROGRAM, common::ResourceQText(IDS_SPYWARE_LOADING));
  ShowLabel(IDC_SPYWARE_TYPE, {});
  if (auto* progress = findChild<common::CGradientProgressCtrl*>(common::kProgressControlName)) progress->SetPos(0);
  // A new run starts from an empty hit tree, an empty tree widget and a fresh once-per-run error
  // flag.
  hits_.Clear();
  groupItems_.clear();
  if (QTreeWidget* tree = Tree()) tree->clear();
  errorShown_ = false;
  // A scan reads the registry from the hive files, which lack what a running Wine has not saved
  // yet: the user is told so beside the traces it lists. The results of a scheduled run were read
  // when that run was made.
  if (auto* line = Control<QLabel>(IDC_SPYWARE_REG_STALE)) {
    const bool stale = mode_ == RepairMode::Scan && platform::RegistryMayBeStale();
    line->setText(
        stale
            ? common::ResourceQText(IDS_SPYWARE_REG_STALE).arg(QString::fromStdString(platform::prefixRoot().string()))
            : QString());
    line->setVisible(stale);
  }
  // job_ changes only when the session really started, so a refused start leaves the window idle.
  if (session_->Start(mode_, *queuedDetection_)) job_ = Job::Detection;
}

void CSpywareRepairDlg::ProgramReported(const ProgramResult& result) {
  ShowLabel(IDC_SPYWARE_PROGRAM, QString::fromStdString(result.name));
  ShowLabel(IDC_SPYWARE_TYPE, QString::fromStdString(result.type));
  if (!result.found) return;
  // The group is the program's existing group, or the count of groups when it has none yet, which
  // AddRows takes as a new group. For a program that already has 3 rows and gets 2 more, firstRow
  // is 3, so only rows 3 and 4 become new items.
  size_t group = 0;
  while (group < hits_.Groups().size() && hits_.Groups()[group].program != result.name) ++group;
  const size_t firstRow = group < hits_.Groups().size() ? hits_.Groups()[group].rows.size() : 0;
  hits_.Add(result);
  AddRows(group, firstRow);
}

void CSpywareRepairDlg::AddRows(size_t group, size_t firstRow) {
  QTreeWidget* tree = Tree();
  if (!tree) return;
  // The check boxes are the user's: the window's own changes do not count as a click on a group.
  const QSignalBlocker quiet(tree);
  const HitGroup& hits = hits_.Groups()[group];
  // A group item is made only when the index is one past the last, keeping groupItems_ in step
  // with hits_'s groups.
  if (group == groupItems_.size()) {
    auto* item = new QTreeWidgetItem(tree, {QString::fromStdString(hits.program)});
    MakeCheckRow(item);
    item->setData(0, kGroupRole, static_cast<qulonglong>(group));
    item->setData(0, kRowRole, -1);
    item->setExpanded(true);
    groupItems_.push_back(item);
  }
  QTreeWidgetItem* parent = groupItems_[group];
  for (size_t row = firstRow; row < hits.rows.size(); ++row) {
    auto* item = new QTreeWidgetItem(parent, {QString::fromStdString(hits.rows[row].Title())});
    MakeCheckRow(item);
    item->setData(0, kGroupRole, static_cast<qulonglong>(group));
    item->setData(0, kRowRole, static_cast<qulonglong>(row));
  }
}

void CSpywareRepairDlg::GroupCheckChanged(QTreeWidgetItem* item) {
  if (!item || item->parent()) return;
  // A group's check box sets those of its traces.
  const QSignalBlocker quiet(item->treeWidget());
  // Disabled items are removed traces and keep their state, so a group's box never rechecks them.
  for (int child = 0; child < item->childCount(); ++child)
    if (item->child(child)->flags() & Qt::ItemIsEnabled) item->child(child)->setCheckState(0, item->checkState(0));
}

void CSpywareRepairDlg::ShowProgress(const common::JobCounters& counters) {
  auto* progress = findChild<common::CGradientProgressCtrl*>(common::kProgressControlName);
  if (!progress) return;
  // For example, 3 done of 8 gives 300 / 8 = 37. A done count above the total is capped at 100,
  // and a total of 0 shows 0.
  const uint64_t percent =
      counters.total ? std::min<uint64_t>(counters.done * kProgressEnd / counters.total, kProgressEnd) : 0;
  progress->SetPos(static_cast<int>(percent));
}

void CSpywareRepairDlg::DatabaseError() {
  // Every database error report asks the run to stop, but errorShown_ limits the message to one
  // box per run.
  session_->Stop();
  if (errorShown_) return;
  errorShown_ = true;
  common::MessageBoxes().ShowResource(IDS_SPYWARE_ERROR, common::IDS_MESSAGE_CAPTION, common::MB_ICONINFORMATION);
}

void CSpywareRepairDlg::DetectionEnded(const DetectionSummary& summary) {
  job_ = Job::None;
  ClearLabelsAndProgress();
  // A stopped detection ends with a negative outcome and gets no count box; none appears either
  // while the window is closing.
  if (summary.Outcome() >= 0 && !closeWhenDone_)
    ShowCountBox(IDS_SPYWARE_ALL, hits_.HitCount(), IDS_SPYWARE_FOUND, common::MB_ICONINFORMATION);
  // Stop and remove swap places whatever the outcome, so a stopped run's partial results can still
  // be removed.
  if (auto* stop = Control<QAbstractButton>(IDC_SPYWARE_STOP)) stop->hide();
  if (auto* remove = Control<QAbstractButton>(IDC_SPYWARE_REMOVE)) remove->show();
  emit detectionFinished();
  JobEnded();
}

void CSpywareRepairDlg::StopCommand() {
  if (job_ == Job::Detection) session_->Stop();
}

// ---- removal -----------------------------------------------------------------------------------

HitTree CSpywareRepairDlg::CheckedTree() const {
  // The copy keeps hits_'s marks, and each checked flag comes from the item's own box. The item is
  // found by the indexes stored in its data, not by its place in the tree.
  HitTree tree = hits_;
  for (QTreeWidgetItem* group : groupItems_) {
    for (int child = 0; child < group->childCount(); ++child) {
      const QTreeWidgetItem* item = group->child(child);
      tree.Row({item->data(0, kGroupRole).toULongLong(), item->data(0, kRowRole).toULongLong()}).checked =
          item->checkState(0) == Qt::Checked;
    }
  }
  return tree;
}

void CSpywareRepairDlg::RemoveCommand() {
  if (job_ != Job::None) return;  // one removal at a time
  // With nothing found, no confirmation is asked and no job starts.
  if (hits_.Groups().empty()) {
    common::MessageBoxes().ShowResource(IDS_SPYWARE_NOTHING_TO_REMOVE, common::IDS_MESSAGE_CAPTION,
                                        common::MB_ICONINFORMATION);
    return;
  }
  if (common::MessageBoxes().ShowResource(IDS_SPYWARE_CONFIRM_REMOVE, common::IDS_MESSAGE_CAPTION,
                                          common::MB_OKCANCEL | common::MB_ICONINFORMATION) != common::IDOK)
    return;
  ClearLabelsAndProgress();
  // The removal works on the checked copy; hits_ only changes through the row reports.
  if (session_->StartRemoval(CheckedTree(), *queuedRemoval_)) job_ = Job::Removal;
}

void CSpywareRepairDlg::RemovalWorking(const std::string& program, const std::string& type) {
  ShowLabel(IDC_SPYWARE_PROGRAM, QString::fromStdString(program));
  ShowLabel(IDC_SPYWARE_TYPE, QString::fromStdString(type));
}

void CSpywareRepairDlg::RemovalRowChanged(const RemovalRow& row) {
  // The pending mark is stored for every reported row; only rows no longer pending get greyed.
  hits_.Row(row.at).pending = row.pending;
  if (row.pending || row.at.group >= groupItems_.size()) return;
  QTreeWidgetItem* item = groupItems_[row.at.group]->child(static_cast<int>(row.at.row));
  if (!item) return;
  // A removed trace has nothing left to do: later passes and runs pass it over, and it shows so.
  const QSignalBlocker quiet(item->treeWidget());
  // With ItemIsEnabled cleared, the user cannot toggle the row, and GroupCheckChanged skips it.
  item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
  item->setForeground(0, kRemovedTextColor);
}

void CSpywareRepairDlg::RemovalEnded(const RemovalSummary& summary) {
  job_ = Job::None;
  ClearLabelsAndProgress();
  // No box is shown while the window is closing after a requested stop.
  if (!closeWhenDone_) {
    // The refusal's own text is shown, whereas an error is replaced by the fixed resource text.
    if (!summary.refusal.empty())
      common::MessageBoxes().Show(summary.refusal, common::ResourceText(common::IDS_MESSAGE_CAPTION),
                                  common::MB_OK | common::MB_ICONWARNING);
    if (!summary.error.empty())
      common::MessageBoxes().ShowResource(IDS_SPYWARE_ERROR, common::IDS_MESSAGE_CAPTION, common::MB_ICONINFORMATION);
    // The count says what was removed, not what was tried: a trace that stayed is still checked.
    if (summary.handled > 0) ShowCountBox(IDS_SPYWARE_ALL, summary.removed, IDS_SPYWARE_REMOVED, common::MB_OK);
  }
  emit removalFinished();
  JobEnded();
}

// ---- closing ------------------------------------------------------------------------------------

void CSpywareRepairDlg::reject() {
  // While a job runs, the window stops it and stays open; JobEnded closes it when the job reports
  // its end.
  if (job_ != Job::None) {
    closeWhenDone_ = true;
    session_->Stop();
    return;
  }
  CSkinnedDialog::reject();
}

// The frame's close command follows the same busy rule as Cancel.
void CSpywareRepairDlg::CloseCommand() { reject(); }

void CSpywareRepairDlg::JobEnded() {
  // Both job-end handlers call this last, after their signal, so a pending close happens only once
  // the job's results have been handled.
  if (closeWhenDone_) CSkinnedDialog::reject();
}

// ---- controls -----------------------------------------------------------------------------------

void CSpywareRepairDlg::ShowLabel(int controlId, const QString& text) {
  common::ShowFittedText(Control<QLabel>(controlId), text);
}

void CSpywareRepairDlg::ClearLabelsAndProgress() {
  ShowLabel(IDC_SPYWARE_PROGRAM, {});
  ShowLabel(IDC_SPYWARE_TYPE, {});
  if (auto* progress = findChild<common::CGradientProgressCtrl*>(common::kProgressControlName)) progress->SetPos(0);
}

void CSpywareRepairDlg::ShowCountBox(int beforeId, size_t count, int afterId, unsigned style) {
  // The text is the two resource strings joined around the decimal count with nothing added
  // between, for example the first string, then "12", then the second.
  common::MessageBoxes().Show(common::ResourceText(beforeId) + std::to_string(count) + common::ResourceText(afterId),
                              common::ResourceText(common::IDS_MESSAGE_CAPTION), style);
}

}  // namespace spyware
