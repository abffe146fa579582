/*
 * Runs the registry cleaner's dialog: the constructor wires the list, buttons and bar and calls
 * StartScan, whose worker backs up the registry and reports entries. RepairCommand checks the
 * backup, asks for confirmation, applies the machine-change check, then queues a repair of a
 * snapshot of the rows. Reports travel through a queued sink to WindowSink, which feeds the entry
 * model, Render and Ended. repairing_ picks the counters Render shows, and cancelled_ together
 * with the summary's stopped flag picks the final status.
 */
#include "tunedesk/cleaning/ui/CRegCleanDlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTreeView>

#include "common/jobs_ui/queued_progress_sink.h"
#include "common/message_box.h"
#include "common/resources/resource_module.h"
#include "common/skin/CGradientProgressCtrl.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "tunedesk/cleaning/ui/cleaner_lists.h"

namespace cleaning {

// The engine's reports, on the window thread (the queued sink carries them here).
class CRegCleanDlg::WindowSink final : public RegistrySink {
 public:
  explicit WindowSink(CRegCleanDlg& window) : window_(window) {}
  void Phase(int textId, const std::string& text) override {
    window_.ShowLabel(IDC_CLEAN_STATUS, common::ResourceQText(textId));
  }
  void CurrentItem(const std::string& item) override {
    window_.ShowLabel(IDC_CLEAN_CURRENT, QString::fromStdString(item));
  }
  void RowAdded(size_t index, const RegistryEntry& row) override { window_.entries_->RowAdded(index, row); }
  void CountersChanged(const RegistryCounters& counters) override { window_.Render(counters); }
  void Finished(const RegistrySummary& summary) override { window_.Ended(summary); }

 private:
  CRegCleanDlg& window_;
};

CRegCleanDlg::CRegCleanDlg(RegistryCleaner& engine, QWidget* parent)
    : CleanerWindow(kTemplateId, IDS_CLOSE_REFUSED_RUNNING, parent),
      engine_(engine),
      entries_(new RegistryEntryModel(this)),
      sink_(std::make_unique<WindowSink>(*this)),
      queued_(std::make_unique<common::QueuedProgressSink<RegistryEntry, RegistrySummary, RegistryCounters>>(this,
                                                                                                             *sink_)) {
  if (auto* list = findChild<QTreeView*>(common::kListControlName))
    common::SetUpListView(*list, *entries_, RegistryEntryModel::kColumns);
  if (auto* progress = findChild<common::CGradientProgressCtrl*>(common::kProgressControlName))
    progress->SetRange(0, 8);
  for (const int label : {IDC_CLEAN_STATUS, IDC_CLEAN_CURRENT, IDC_CLEAN_FIRST_COUNT, IDC_CLEAN_SECOND_COUNT})
    ShowLabel(label, {});
  ShowVisible(IDC_CLEAN_RUN, false);
  ShowVisible(IDC_CLEAN_STOP, true);
  if (auto* repair = Button(IDC_CLEAN_RUN))
    connect(repair, &QAbstractButton::clicked, this, &CRegCleanDlg::RepairCommand);
  if (auto* stop = Button(IDC_CLEAN_STOP)) connect(stop, &QAbstractButton::clicked, this, &CRegCleanDlg::StopCommand);
  if (!engine_.ApplicationDataKnown()) Ask(IDS_FOLDER_UNKNOWN, common::MB_OK | common::MB_ICONINFORMATION);
  StartScan();
}

CRegCleanDlg::~CRegCleanDlg() { EndWorker(); }

void CRegCleanDlg::StartScan() {
  // Reset so Render shows the scan's counters for this scan.
  repairing_ = false;
  // While a wineserver runs, the hive files may not hold its latest changes: the user is told
  // beside the list that is read from them.
  if (auto* line = Control<QLabel>(IDC_REG_STALE)) {
    const bool stale = platform::RegistryMayBeStale();
    line->setText(
        stale ? common::ResourceQText(IDS_REG_STALE).arg(QString::fromStdString(platform::prefixRoot().string()))
              : QString());
    line->setVisible(stale);
  }
  StartSoon([this](std::stop_token stop) { engine_.BackupAndScan(stop, *queued_); });
}

void CRegCleanDlg::RepairCommand() {
  if (!IsIdle()) return;
  // Reset so the status after this repair is not forced to the stopped text by an earlier cancel.
  cancelled_ = false;
  // Without the whole-registry backup nothing is removed: say so at once.
  if (!engine_.HasCompleteBackup()) {
    ShowLabel(IDC_CLEAN_STATUS, common::ResourceQText(IDS_REG_NO_BACKUP));
    Ask(IDS_REG_NO_BACKUP, common::MB_OK | common::MB_ICONWARNING);
    return;
  }
  const QString question = common::ResourceQText(IDS_REG_CONFIRM_REPAIR) + "\n\n" +
                           common::ResourceQText(IDS_CLEAN_SELECTED_ITEMS).arg(entries_->TickedCount());
  // Declining counts as a stop: cancelled_ is set and the stopped text shown, with the list
  // untouched.
  if (Ask(question, common::MB_OKCANCEL | common::MB_ICONQUESTION) != common::IDOK) {
    cancelled_ = true;
    ShowLabel(IDC_CLEAN_STATUS, common::ResourceQText(IDS_REG_STOPPED));
    return;
  }
  // A nonempty refusal text blocks the repair; the user sees it, and the buttons stay as they
  // were.
  if (const std::string refusal = MachineChangeRefusal(); !refusal.empty()) {
    Ask(QString::fromStdString(refusal), common::MB_OK | common::MB_ICONWARNING);
    return;
  }
  repairing_ = true;
  // The bar's range becomes the row count, e.g. 0 to 12 for twelve listed entries, until Render
  // receives a nonzero range.
  if (auto* progress = findChild<common::CGradientProgressCtrl*>(common::kProgressControlName))
    progress->SetRange(0, int(entries_->Rows().size()));
  ShowVisible(IDC_CLEAN_RUN, false);
  ShowVisible(IDC_CLEAN_STOP, true);
  // The rows, ticks included, are copied into the lambda, so clicks on boxes after this point do
  // not change what is repaired.
  StartSoon([this, rows = entries_->Rows()](std::stop_token stop) { engine_.Repair(rows, stop, *queued_); });
}

void CRegCleanDlg::StopCommand() {
  ShowVisible(IDC_CLEAN_RUN, true);
  ShowVisible(IDC_CLEAN_STOP, false);
  cancelled_ = true;
  // With a worker running, only a stop is requested and the dialog stays open.
  if (WorkerStarted()) {
    RequestStop();
    return;
  }
  // Nothing began yet: nothing will, and the page closes.
  SetIdle();
  // The reject is posted rather than called, so the dialog closes from the event loop after this
  // handler returns.
  QMetaObject::invokeMethod(
      this, [this] { reject(); }, Qt::QueuedConnection);
}

// Override called through CleanerWindow; shows the stopped status and brings back the repair
// button.
void CRegCleanDlg::StartCancelled() {
  ShowLabel(IDC_CLEAN_STATUS, common::ResourceQText(IDS_REG_STOPPED));
  ShowVisible(IDC_CLEAN_RUN, true);
  ShowVisible(IDC_CLEAN_STOP, false);
}

void CRegCleanDlg::Render(const RegistryCounters& counters) {
  if (auto* progress = findChild<common::CGradientProgressCtrl*>(common::kProgressControlName)) {
    // A zero range leaves the bar's range as it is; e.g. a range of 250 on a bar set to 0..8
    // resets it to 0..250 before the position is applied.
    if (progress->GetUpper() != int(counters.range) && counters.range) progress->SetRange(0, int(counters.range));
    progress->SetPos(int(counters.position));
  }
  // A repair shows finished entries in the second field; a scan shows scanned entries in the first
  // and listed ones in the second.
  if (repairing_) {
    ShowNumber(IDC_CLEAN_SECOND_COUNT, counters.done);
  } else {
    ShowNumber(IDC_CLEAN_FIRST_COUNT, counters.scanned);
    ShowNumber(IDC_CLEAN_SECOND_COUNT, counters.listed);
  }
}

void CRegCleanDlg::Ended(const RegistrySummary& summary) {
  // A repair refused for lack of a backup leaves the scan's counts in place.
  if (summary.run == RegistrySummary::Run::Repair && summary.statusTextId != IDS_REG_NO_BACKUP) {
    ShowNumber(IDC_CLEAN_SECOND_COUNT, summary.repaired);
    ShowNumber(IDC_CLEAN_FIRST_COUNT, summary.rows);
  }
  // A stop by the user or one reported by the engine both show the stopped text instead of the
  // engine's status.
  const int status = cancelled_ || summary.stopped ? IDS_REG_STOPPED : summary.statusTextId;
  ShowLabel(IDC_CLEAN_STATUS, common::ResourceQText(status));
  ShowVisible(IDC_CLEAN_RUN, true);
  ShowVisible(IDC_CLEAN_STOP, false);
  RunEnded();
}

}  // namespace cleaning
