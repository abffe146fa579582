#include "tunedesk/virus/ui/CVirusScanDlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTreeView>

#include "common/message_box.h"
#include "common/messaging/window_message_event.h"
#include "common/resources/resource_module.h"
#include "common/skin/CBackGrdButton.h"
#include "tunedesk/virus/scan_rules.h"
#include "tunedesk/virus/ui/folder_tree_model.h"
#include "tunedesk/virus/ui/queued_scan_sink.h"
#include "tunedesk/virus/ui/scan_result_model.h"
#include "tunedesk/virus/virus_ids.h"

namespace virus {

// The session's reports, on the window thread: each mapped to the window's controls and messages.
class CVirusScanDlg::WindowSink final : public VirusScanSink {
 public:
  explicit WindowSink(CVirusScanDlg& window) : window_(window) {}

  void Phase(int textId, const std::string& text) override {
    const QString phase = textId ? common::ResourceQText(textId) : QString::fromStdString(text);
    // A scan the schedule started says so in every phase.
    window_.ShowLabel(IDC_VIRUS_PHASE,
                      window_.scheduled_ ? common::ResourceQText(IDS_VIRUS_SCHEDULED_PHASE).arg(phase) : phase);
  }
  void CurrentItem(const std::string& item) override {
    window_.ShowLabel(IDC_VIRUS_FILE, QString::fromStdString(item));
  }
  void CountersChanged(const ScanCounters& counters) override {
    window_.ShowLabel(IDC_VIRUS_ELAPSED, QString::fromStdString(counters.elapsed));
    common::PostWindowMessage(&window_, WM_VIRUS_REPAINT);
  }
  void RowAdded(size_t index, const VirusScanResult& row) override { window_.results_->RowAdded(index, row); }
  void RowChanged(size_t index, const VirusScanResult& row) override {
    window_.results_->RowChanged(index, row);
    common::PostWindowMessage(&window_, WM_VIRUS_REPAINT);
  }
  void Finished(const ScanSummary& summary) override { window_.ScanEnded(summary); }
  int ShowMessage(int textId, unsigned style) override {
    window_.ShowMessage(textId, style);
    return common::IDOK;
  }
  void TreatmentFinished() override { emit window_.treatmentFinished(); }
  void UnknownKind(const SignatureRow&) override {
    common::MessageBoxes().Show(kUnknownAvdbFormatText, "", common::MB_OK);
  }

 private:
  CVirusScanDlg& window_;
};

CVirusScanDlg::CVirusScanDlg(unsigned options, const CFolderTreeModel* folders, std::string installDir, QWidget* parent)
    : CVirusScanDlg(
          options, folders,
          [installDir = std::move(installDir), options](VirusScanSink& sink) -> std::unique_ptr<ScanSession> {
            return std::make_unique<CVirusScanSession>(installDir, options, sink);
          },
          parent) {}

CVirusScanDlg::CVirusScanDlg(unsigned options, const CFolderTreeModel* folders, const ScanSessionFactory& makeSession,
                             QWidget* parent)
    : CSkinnedDialog(kTemplateId, Frame::FreeStanding, parent),
      options_(options),
      folders_(folders),
      sink_(std::make_unique<WindowSink>(*this)),
      queuedSink_(std::make_unique<QueuedScanSink>(this, *sink_)),
      session_(makeSession(*queuedSink_)) {
  results_ = new VirusResultModel(&session_->Results(), this);
  if (auto* list = Control<QTreeView>(IDC_VIRUS_RESULTS))
    common::SetUpListView(*list, *results_, VirusResultModel::kColumns);
  for (const int label : {IDC_VIRUS_PHASE, IDC_VIRUS_FILE, IDC_VIRUS_ELAPSED}) ShowLabel(label, {});
  if (auto* stopOrTreat = Control<QAbstractButton>(IDC_VIRUS_STOP_TREAT))
    connect(stopOrTreat, &QAbstractButton::clicked, this, &CVirusScanDlg::StopOrTreat);
  common::PostWindowMessage(this, WM_VIRUS_START);
}

// The session goes first (its members are declared last): a window destroyed while busy, only at the
// end of the program, stops the work and waits for it, so nothing outlives the engine and the
// history database; its last reports are dropped with the window.
CVirusScanDlg::~CVirusScanDlg() { session_.reset(); }

void CVirusScanDlg::customEvent(QEvent* event) {
  switch (common::WindowMessageEvent::MessageOf(event)) {
    case WM_VIRUS_START: Start(); break;
    case WM_VIRUS_REPAINT: update(); break;
    default: CSkinnedDialog::customEvent(event);
  }
}

void CVirusScanDlg::Start() {
  // The tree is read here, on the window thread that owns it; the session gets the paths.
  std::vector<std::string> targets;
  if (folders_ && !(options_ & kOptionDriveMode)) targets = folders_->ChosenTargets(options_ & kOptionTreeMode);
  session_->Start(std::move(targets));
}

void CVirusScanDlg::StopOrTreat() { session_->StopOrTreat(); }

void CVirusScanDlg::reject() {
  if (session_->Cancel()) CSkinnedDialog::reject();
}

void CVirusScanDlg::CloseCommand() {
  if (IsBusy()) {
    // The refusal holds only while the work runs: it goes by itself when the work ends.
    common::MessageBoxes().ShowResourceWhile(IDS_VIRUS_CLOSE_REFUSED, IDS_MESSAGE_CAPTION, common::MB_OK,
                                             [this] { return IsBusy(); });
    return;
  }
  CSkinnedDialog::reject();
}

void CVirusScanDlg::ShowLabel(int controlId, const QString& text) {
  common::ShowFittedText(Control<QLabel>(controlId), text);
}

void CVirusScanDlg::ShowMessage(int textId, unsigned style) {
  common::MessageBoxes().ShowResource(textId, IDS_MESSAGE_CAPTION, style);
}

void CVirusScanDlg::ScanEnded(const ScanSummary& summary) {
  common::PostWindowMessage(this, WM_VIRUS_REPAINT);
  // A scan that could not open its history never ran: nothing to treat, nothing to say.
  if (!summary.started) return;
  lastScan_ = std::make_unique<ScanSummary>(summary);
  if (auto* button = Control<common::CBackGrdButton>(IDC_VIRUS_STOP_TREAT)) {
    button->SetBitmapId(kTreatFaceId);
    button->ApplyTemplateFace(Module());
  }
  emit scanFinished();
}

}  // namespace virus
