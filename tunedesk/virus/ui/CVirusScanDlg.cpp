#include "tunedesk/virus/ui/CVirusScanDlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTreeView>

#include "common/message_box.h"
#include "common/messaging/window_message_event.h"
#include "common/resources/resource_module.h"
#include "common/skin/CBackGrdButton.h"
#include "tunedesk/virus/scan_rules.h"
#include "tunedesk/virus/scan_session.h"
#include "tunedesk/virus/virus_ids.h"
#include "tunedesk/virus/ui/folder_tree_model.h"
#include "tunedesk/virus/ui/scan_result_model.h"

namespace virus {

// The engine's reports, called on the workers, turned into queued events for the window thread.
// A report still queued when the window is gone is dropped with it. Message boxes are shown by the
// window; the worker does not wait for them (each of its boxes has an OK button only).
class CVirusScanDlg::WindowObserver final : public VirusScanObserver {
 public:
  explicit WindowObserver(CVirusScanDlg& window) : window_(window) {}

  void SetLabel(int controlId, const std::string& text) override {
    Queue([controlId, text = QString::fromStdString(text)](CVirusScanDlg& window) { window.ShowLabel(controlId, text); });
  }
  void SetLabelText(int controlId, int textId) override {
    // The scan thread shows this text right after it has taken the scanning state, which a stop
    // asked for earlier would not survive: the stop asked for while loading is passed on here.
    if (textId == IDS_VIRUS_SCANNING_PROCESSES && window_.stopWhileLoading_) window_.session_->Cancel();
    Queue([controlId, textId](CVirusScanDlg& window) { window.ShowLabel(controlId, common::ResourceQText(textId)); });
  }
  void ResultAdded(size_t index, const VirusScanResult& row) override {
    Queue([index, row](CVirusScanDlg& window) { window.results_->RowAdded(index, row); });
  }
  void ResultChanged(size_t index, const VirusScanResult& row) override {
    Queue([index, row](CVirusScanDlg& window) { window.results_->RowChanged(index, row); });
  }
  void PostMessage(int message) override { common::PostWindowMessage(&window_, uint32_t(message)); }
  int ShowMessage(int textId, unsigned style) override {
    Queue([textId, style](CVirusScanDlg& window) { window.ShowMessage(textId, style); });
    return common::IDOK;
  }
  void ScanFinished(const ScanSummary& summary) override {
    Queue([summary](CVirusScanDlg& window) { window.ScanEnded(summary); });
  }
  void TreatmentFinished() override {
    Queue([](CVirusScanDlg& window) { emit window.treatmentFinished(); });
  }
  void UnknownKind(const SignatureRow&) override {
    Queue([](CVirusScanDlg&) { common::MessageBoxes().Show(kUnknownAvdbFormatText, "", common::MB_OK); });
  }
  // A stop asked for while the engine loads ends the loading: the scan that follows stops at once.
  bool LoadingCancelled() override { return window_.stopWhileLoading_.load(); }

 private:
  template <class Work>
  void Queue(Work work) {
    CVirusScanDlg* window = &window_;
    QMetaObject::invokeMethod(window, [window, work = std::move(work)] { work(*window); }, Qt::QueuedConnection);
  }

  CVirusScanDlg& window_;
};

CVirusScanDlg::CVirusScanDlg(unsigned options, const CFolderTreeModel* folders, std::string installDir, QWidget* parent)
    : CSkinnedDialog(kTemplateId, Frame::FreeStanding, parent),
      options_(options),
      folders_(folders),
      installDir_(std::move(installDir)),
      observer_(std::make_unique<WindowObserver>(*this)),
      session_(std::make_unique<CVirusScanSession>(installDir_, options_, *observer_)) {
  results_ = new VirusResultModel(&session_->Results(), this);
  if (auto* list = Control<QTreeView>(IDC_VIRUS_RESULTS)) common::SetUpListView(*list, *results_, VirusResultModel::kColumns);
  for (const int label : {IDC_VIRUS_PHASE, IDC_VIRUS_FILE, IDC_VIRUS_ELAPSED}) ShowLabel(label, {});
  ConnectButtons();
  common::PostWindowMessage(this, WM_VIRUS_START);
}

CVirusScanDlg::~CVirusScanDlg() {
  // Only reached busy when the program ends under the window: the work is stopped and awaited,
  // so nothing outlives the engine and the history database.
  stopWhileLoading_ = true;
  if (loader_.joinable()) loader_.join();
  session_->Cancel();
  // Joined while the session is still reachable: its workers report through the window until they end.
  session_->WaitForWorkers();
}

void CVirusScanDlg::ConnectButtons() {
  if (auto* stopOrTreat = Control<QAbstractButton>(IDC_VIRUS_STOP_TREAT))
    connect(stopOrTreat, &QAbstractButton::clicked, this, &CVirusScanDlg::StopOrTreat);
}

int CVirusScanDlg::State() const {
  if (loading_) return stopWhileLoading_ ? kScanStopRequested : kScanScanning;
  return session_->State();
}

const ScanSummary* CVirusScanDlg::LastScan() const { return lastScan_.get(); }

void CVirusScanDlg::customEvent(QEvent* event) {
  switch (common::WindowMessageEvent::MessageOf(event)) {
    case WM_VIRUS_START:
      Start();
      break;
    case WM_VIRUS_REPAINT:
      update();
      break;
    default:
      CSkinnedDialog::customEvent(event);
  }
}

void CVirusScanDlg::Start() {
  // The tree is read here, on the window thread that owns it; the scan gets the paths.
  if (folders_ && !(options_ & kOptionDriveMode)) targets_ = folders_->ChosenTargets(options_ & kOptionTreeMode);
  loading_ = true;
  // Loading the signatures takes a while: it runs on a worker, and the scan starts when it is done.
  loader_ = std::thread([this] {
    session_->LoadEngine();
    QMetaObject::invokeMethod(this, [this] { EngineLoaded(); }, Qt::QueuedConnection);
  });
}

void CVirusScanDlg::EngineLoaded() {
  loader_.join();
  loading_ = false;
  if (!session_->StartScan(targets_)) {
    // The history database could not be read: no scan, and nothing to say.
    ShowLabel(IDC_VIRUS_PHASE, {});
  }
}

void CVirusScanDlg::StopOrTreat() {
  if (loading_) {
    stopWhileLoading_ = true;
    return;
  }
  session_->StopOrTreat();
}

void CVirusScanDlg::reject() {
  if (loading_) {
    stopWhileLoading_ = true;
    return;
  }
  if (session_->Cancel()) CSkinnedDialog::reject();
}

void CVirusScanDlg::CloseCommand() {
  if (IsBusy()) {
    ShowMessage(IDS_VIRUS_CLOSE_REFUSED, common::MB_OK);
    return;
  }
  CSkinnedDialog::reject();
}

void CVirusScanDlg::ShowLabel(int controlId, const QString& text) {
  auto* label = Control<QLabel>(controlId);
  if (!label) return;
  // Long paths keep their beginning and end; the whole text is in the tooltip.
  const QString shown = label->fontMetrics().elidedText(text, Qt::ElideMiddle, label->width());
  label->setText(shown);
  label->setToolTip(shown == text ? QString() : text);
}

void CVirusScanDlg::ShowMessage(int textId, unsigned style) {
  common::MessageBoxes().ShowResource(textId, IDS_MESSAGE_CAPTION, style);
}

void CVirusScanDlg::ScanEnded(const ScanSummary& summary) {
  lastScan_ = std::make_unique<ScanSummary>(summary);
  if (auto* button = Control<common::CBackGrdButton>(IDC_VIRUS_STOP_TREAT)) {
    button->SetBitmapId(kTreatFaceId);
    button->ApplyTemplateFace(Module());
  }
  emit scanFinished();
}

}  // namespace virus
