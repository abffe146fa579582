/*
 * Runs the disk cleaner's dialog: the constructor wires the controls and queues the scan,
 * CleanCommand queues removal of a snapshot of the rows, and StopCommand cancels. Both runs report
 * through a queued sink that brings the engine's calls onto the window thread and passes them to
 * WindowSink, which feeds rows to the file model and counters and the summary to Render and Ended.
 * cleaning_ chooses which counters Render shows, and cancelled_ chooses whether the closing status
 * reads as cancelled.
 */
#include "tunedesk/cleaning/ui/CHDDCleanDlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QTreeView>

#include "common/jobs_ui/queued_progress_sink.h"
#include "common/message_box.h"
#include "common/resources/resource_module.h"
#include "common/skin/CGradientProgressCtrl.h"
#include "tunedesk/cleaning/ui/cleaner_lists.h"

namespace cleaning {

namespace {

// Sizes are shown as a plain decimal count, e.g. 2048 gives "2048 Byte".
QString ByteText(uint64_t bytes) { return QString::number(bytes) + " Byte"; }

}  // namespace

// The engine's reports, on the window thread (the queued sink carries them here).
class CHDDCleanDlg::WindowSink final : public DiskSink {
 public:
  explicit WindowSink(CHDDCleanDlg& window) : window_(window) {}
  void Phase(int textId, const std::string& text) override {
    // A nonzero textId names a resource text; zero means the engine supplied the text itself.
    window_.ShowLabel(IDC_CLEAN_STATUS, textId ? common::ResourceQText(textId) : QString::fromStdString(text));
  }
  void CurrentItem(const std::string& item) override {
    window_.ShowLabel(IDC_CLEAN_CURRENT, QString::fromStdString(item));
  }
  void RowAdded(size_t index, const DiskFile& row) override { window_.files_->RowAdded(index, row); }
  void CountersChanged(const DiskCounters& counters) override { window_.Render(counters); }
  void Finished(const DiskSummary& summary) override { window_.Ended(summary); }

 private:
  CHDDCleanDlg& window_;
};

// queued_ is built from *sink_, so sink_ must be initialised first, as the members' declaration
// order ensures.
CHDDCleanDlg::CHDDCleanDlg(DiskCleaner& engine, QWidget* parent)
    : CleanerWindow(kTemplateId, IDS_CLOSE_REFUSED_BUSY, parent),
      engine_(engine),
      files_(new DiskFileModel(this)),
      sink_(std::make_unique<WindowSink>(*this)),
      queued_(std::make_unique<common::QueuedProgressSink<DiskFile, DiskSummary, DiskCounters>>(this, *sink_)) {
  if (auto* list = findChild<QTreeView*>(common::kListControlName))
    common::SetUpListView(*list, *files_, DiskFileModel::kColumns);
  if (auto* progress = Control<common::CGradientProgressCtrl>(IDC_DISK_PROGRESS)) progress->SetRange(0, 8);
  for (const int label :
       {IDC_CLEAN_STATUS, IDC_CLEAN_CURRENT, IDC_CLEAN_FIRST_COUNT, IDC_CLEAN_SECOND_COUNT, IDC_CLEAN_THIRD_COUNT})
    ShowLabel(label, {});
  ShowVisible(IDC_DISK_PROGRESS, false);
  ShowVisible(IDC_CLEAN_RUN, false);
  ShowVisible(IDC_CLEAN_STOP, true);
  if (auto* recycle = Control<QCheckBox>(IDC_DISK_RECYCLE)) {
    recycle->setText(common::ResourceQText(IDS_DISK_RECYCLE_SETTING));
    recycle->setChecked(RecycleSettingOn());
    // Toggling the box stores the setting at once, so the next dialog reads the same choice back
    // through RecycleSettingOn.
    connect(recycle, &QCheckBox::toggled, this, [](bool on) { SetRecycleSetting(on); });
  }
  if (auto* clean = Button(IDC_CLEAN_RUN)) connect(clean, &QAbstractButton::clicked, this, &CHDDCleanDlg::CleanCommand);
  if (auto* stop = Button(IDC_CLEAN_STOP)) connect(stop, &QAbstractButton::clicked, this, &CHDDCleanDlg::StopCommand);
  if (engine_.Folders().anyUnknown) Ask(IDS_FOLDER_UNKNOWN, common::MB_OK | common::MB_ICONINFORMATION);
  StartSoon([this](std::stop_token stop) { engine_.Scan(stop, *queued_); });
}

// EndWorker runs in the destructor body, before the members the worker lambdas use (queued_, the
// model) are destroyed.
CHDDCleanDlg::~CHDDCleanDlg() { EndWorker(); }

void CHDDCleanDlg::CleanCommand() {
  if (!IsIdle()) return;
  // Reset so that a clean following an earlier cancel reports its own status in Ended.
  cancelled_ = false;
  const QString question = common::ResourceQText(IDS_DISK_CONFIRM_CLEAN) + "\n\n" +
                           common::ResourceQText(IDS_DISK_SELECTED_FILES)
                               .arg(files_->TickedCount())
                               .arg(QString::number(files_->TickedBytes()));
  if (Ask(question, common::MB_OKCANCEL | common::MB_ICONQUESTION) != common::IDOK) {
    cancelled_ = true;
    ShowLabel(IDC_CLEAN_STATUS, common::ResourceQText(IDS_DISK_CANCELLED));
    return;
  }
  cleaning_ = true;
  auto* recycle = Control<QCheckBox>(IDC_DISK_RECYCLE);
  const bool toRecycleBin = recycle ? recycle->isChecked() : RecycleSettingOn();
  // The bar now counts rows: with 40 listed files its range is 0 to 40, and Render moves it by
  // counters.position.
  if (auto* progress = Control<common::CGradientProgressCtrl>(IDC_DISK_PROGRESS))
    progress->SetRange(0, int(files_->Rows().size()));
  ShowVisible(IDC_DISK_PROGRESS, true);
  ShowVisible(IDC_CLEAN_RUN, false);
  ShowVisible(IDC_CLEAN_STOP, true);
  // The rows are copied into the lambda, so the worker cleans the ticks as they stood at
  // confirmation, even if boxes change meanwhile.
  StartSoon([this, rows = files_->Rows(), toRecycleBin](std::stop_token stop) {
    engine_.Clean(rows, toRecycleBin, stop, *queued_);
  });
}

void CHDDCleanDlg::StopCommand() {
  ShowVisible(IDC_CLEAN_RUN, true);
  ShowVisible(IDC_CLEAN_STOP, false);
  cancelled_ = true;
  // With a worker running, only a stop is requested and the dialog stays open.
  if (WorkerStarted()) {
    RequestStop();
    return;
  }
  // With no worker yet, the window goes idle and the reject is posted, so it runs from the event
  // loop after this handler returns.
  SetIdle();
  QMetaObject::invokeMethod(
      this, [this] { reject(); }, Qt::QueuedConnection);
}

// Override called through CleanerWindow; shows the cancelled status and brings back the clean
// button.
void CHDDCleanDlg::StartCancelled() {
  ShowLabel(IDC_CLEAN_STATUS, common::ResourceQText(IDS_DISK_CANCELLED));
  ShowVisible(IDC_CLEAN_RUN, true);
  ShowVisible(IDC_CLEAN_STOP, false);
}

void CHDDCleanDlg::Render(const DiskCounters& counters) {
  // During a clean only the position moves, shown on the bar and in the second count; a scan fills
  // all three fields instead.
  if (cleaning_) {
    if (auto* progress = Control<common::CGradientProgressCtrl>(IDC_DISK_PROGRESS))
      progress->SetPos(int(counters.position));
    ShowNumber(IDC_CLEAN_SECOND_COUNT, counters.position);
    return;
  }
  ShowNumber(IDC_CLEAN_FIRST_COUNT, counters.examined);
  ShowNumber(IDC_CLEAN_SECOND_COUNT, counters.listed);
  ShowLabel(IDC_CLEAN_THIRD_COUNT, ByteText(counters.totalBytes));
}

void CHDDCleanDlg::Ended(const DiskSummary& summary) {
  // Only a clean's summary clears cleaning_ and shows the removed counts, plus how many files were
  // kept for lack of a backup when there were any.
  if (summary.run == DiskSummary::Run::Clean) {
    ShowNumber(IDC_CLEAN_FIRST_COUNT, summary.removed);
    ShowNumber(IDC_CLEAN_SECOND_COUNT, summary.removed);
    ShowLabel(IDC_CLEAN_CURRENT,
              summary.keptWithoutBackup
                  ? common::ResourceQText(IDS_DISK_KEPT_WITHOUT_BACKUP).arg(summary.keptWithoutBackup)
                  : QString());
    cleaning_ = false;
  }
  // A stop or a declined confirmation outranks the engine's own status text.
  ShowLabel(IDC_CLEAN_STATUS, common::ResourceQText(cancelled_ ? IDS_DISK_CANCELLED : summary.statusTextId));
  ShowVisible(IDC_CLEAN_RUN, true);
  ShowVisible(IDC_CLEAN_STOP, false);
  RunEnded();
  // Folders skipped as outside the machine are reported after the buttons are restored; an empty
  // text means none were skipped.
  if (const std::string outside = OutsideMachineText(summary.skippedFolders); !outside.empty())
    Ask(QString::fromStdString(outside), common::MB_OK | common::MB_ICONINFORMATION);
}

}  // namespace cleaning
