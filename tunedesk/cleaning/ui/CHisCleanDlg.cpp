/*
 * Runs the history cleaner's dialog in two worker steps: RunCommand marks the window busy and
 * counts on a worker what the ticked categories would remove, PreviewReady asks for confirmation
 * on the window thread, and a second worker runs the engine. The engine's reports come through a
 * queued sink to WindowSink, which updates the status lines and hands counters to Render and the
 * summary to Ended, where RunEnded closes the run.
 */
#include "tunedesk/cleaning/ui/CHisCleanDlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>

#include "common/jobs_ui/queued_progress_sink.h"
#include "common/message_box.h"
#include "common/resources/resource_module.h"
#include "common/skin/CGradientProgressCtrl.h"

namespace cleaning {

// The engine's reports, on the window thread (the queued sink carries them here).
class CHisCleanDlg::WindowSink final : public HistorySink {
 public:
  explicit WindowSink(CHisCleanDlg& window) : window_(window) {}
  void Phase(int textId, const std::string& text) override {
    // A category's status text follows the prefix "erasing: "; the closing text stands alone.
    const QString status = common::ResourceQText(textId);
    window_.ShowLabel(IDC_CLEAN_STATUS,
                      textId == IDS_HISTORY_DONE ? status : common::ResourceQText(IDS_HISTORY_STATUS_PREFIX) + status);
  }
  void CurrentItem(const std::string& item) override {
    window_.ShowLabel(IDC_CLEAN_CURRENT, QString::fromStdString(item));
  }
  void CountersChanged(const HistoryCounters& counters) override { window_.Render(counters); }
  void Finished(const HistorySummary& summary) override { window_.Ended(summary); }

 private:
  CHisCleanDlg& window_;
};

CHisCleanDlg::CHisCleanDlg(HistoryCleaner& engine, QWidget* parent)
    : CleanerWindow(kTemplateId, IDS_CLOSE_REFUSED_RUNNING, parent),
      engine_(engine),
      sink_(std::make_unique<WindowSink>(*this)),
      queued_(
          std::make_unique<common::QueuedProgressSink<HistoryItem, HistorySummary, HistoryCounters>>(this, *sink_)) {
  const HistorySelection ticked = DefaultHistorySelection();
  // Check boxes and labels sit at consecutive ids, one per category: category 2 uses
  // IDC_HISTORY_FIRST_CHECK + 2 and the label text IDS_HISTORY_FIRST_LABEL + 2.
  for (int category = 0; category < kHistoryCategories; ++category) {
    if (auto* box = Control<QCheckBox>(IDC_HISTORY_FIRST_CHECK + category)) box->setChecked(ticked[category]);
    if (auto* label = Control<QLabel>(IDC_HISTORY_FIRST_LABEL + category))
      label->setText(common::ResourceQText(IDS_HISTORY_FIRST_LABEL + category));
  }
  // The bar's range has one unit per category.
  if (auto* progress = findChild<common::CGradientProgressCtrl*>(common::kProgressControlName))
    progress->SetRange(0, kHistoryCategories);
  for (const int label : {IDC_CLEAN_STATUS, IDC_CLEAN_CURRENT, IDC_CLEAN_SECOND_COUNT}) ShowLabel(label, {});
  if (auto* run = Button(IDC_CLEAN_RUN)) connect(run, &QAbstractButton::clicked, this, &CHisCleanDlg::RunCommand);
}

CHisCleanDlg::~CHisCleanDlg() { EndWorker(); }

HistorySelection CHisCleanDlg::Selection() const {
  // Value-initialised, so a category whose box is absent reads as unticked.
  HistorySelection selection{};
  for (int category = 0; category < kHistoryCategories; ++category)
    if (auto* box = Control<QCheckBox>(IDC_HISTORY_FIRST_CHECK + category)) selection[category] = box->isChecked();
  return selection;
}

void CHisCleanDlg::RunCommand() {
  if (!IsIdle()) return;
  cancelled_ = false;
  const HistorySelection selection = Selection();
  // What the run would remove is counted on the worker; the confirmation waits for the number.
  SetBusy();
  StartSoon(
      [this, selection](std::stop_token stop) {
        const size_t items = engine_.Preview(selection, stop).size();
        // The count is posted back to the window thread, where the confirmation box can be shown.
        QMetaObject::invokeMethod(
            this, [this, selection, items] { PreviewReady(selection, items); }, Qt::QueuedConnection);
      },
      0);
}

// The selection is the one captured at the click; boxes changed while counting are not read again.
void CHisCleanDlg::PreviewReady(const HistorySelection& selection, size_t items) {
  const QString question =
      common::ResourceQText(IDS_HISTORY_CONFIRM) + "\n\n" + common::ResourceQText(IDS_CLEAN_SELECTED_ITEMS).arg(items);
  // Both a decline and a refusal end the run through RunEnded without starting the engine.
  if (Ask(question, common::MB_OKCANCEL | common::MB_ICONQUESTION) != common::IDOK) {
    RunEnded();
    return;
  }
  if (const std::string refusal = MachineChangeRefusal(); !refusal.empty()) {
    Ask(QString::fromStdString(refusal), common::MB_OK | common::MB_ICONWARNING);
    RunEnded();
    return;
  }
  // Category 1 is never treated: its box reads unticked from now on.
  if (auto* box = Control<QCheckBox>(IDC_HISTORY_FIRST_CHECK + kTemporaryInternetFiles)) box->setChecked(false);
  // This copy, with the category cleared, is what the engine receives, whatever the box showed at
  // the click.
  HistorySelection chosen = selection;
  chosen[kTemporaryInternetFiles] = false;
  StartSoon([this, chosen](std::stop_token stop) { engine_.Run(chosen, stop, *queued_); }, 0);
}

void CHisCleanDlg::Render(const HistoryCounters& counters) {
  ShowNumber(IDC_CLEAN_SECOND_COUNT, counters.treated);
  if (auto* progress = findChild<common::CGradientProgressCtrl*>(common::kProgressControlName))
    progress->SetPos(int(counters.position));
}

void CHisCleanDlg::Ended(const HistorySummary& summary) {
  // The engine's status id is shown unchanged.
  ShowLabel(IDC_CLEAN_STATUS, common::ResourceQText(summary.statusTextId));
  RunEnded();
  // An empty text means no folder was skipped as outside the machine.
  if (const std::string outside = OutsideMachineText(summary.skippedFolders); !outside.empty())
    Ask(QString::fromStdString(outside), common::MB_OK | common::MB_ICONINFORMATION);
}

}  // namespace cleaning
