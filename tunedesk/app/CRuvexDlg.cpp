#include "tunedesk/app/CRuvexDlg.h"

#include <QApplication>
#include <memory>

#include "common/messaging/message_window_adapter.h"
#include "common/messaging/window_message_event.h"
#include "common/resources/resource_module.h"
#include "common/skin/CBackGrdButton.h"
#include "tunedesk/app/CCompanionPanels.h"
#include "tunedesk/app/secure_delete/ui/CCompleteDeleteFileDlg.h"
#include "tunedesk/app/settings/ui/CEnvDlg.h"
#include "tunedesk/app/tunedesk_context.h"
#include "tunedesk/app/update_history.h"
#include "tunedesk/cleaning/ui/CComDietDlg.h"
#include "tunedesk/optimization/ui/COptimizeDlg.h"
#include "tunedesk/spyware/ui/CSpyWareDlg.h"
#include "tunedesk/virus/ui/CVirusDlg.h"

namespace app {
namespace {

// The window class of dialogs: other programs look for the main window by its title only.
constexpr const char* kDialogWindowClass = "#32770";
// Texts 4998 and 4999: the statements that bring an older configuration database up to date.
constexpr int IDS_MIGRATION_LAYOUT_SQL = 4998;
constexpr int IDS_MIGRATION_MARKER_SQL = 4999;

}  // namespace

// What the worker hands the window when the start-up work is done.
struct CRuvexDlg::StartupWork {
  OptionFlagTable optionFlags{};
  std::vector<UpdateHistoryEntry> latestUpdates;
};

CRuvexDlg::CRuvexDlg(std::string installDir, QWidget* parent)
    : CSkinnedDialog(kTemplateId, Frame::FreeStanding, parent), installDir_(std::move(installDir)) {
  // Working copies left over by earlier runs.
  RemoveScratchFilesAtStart();

  setWindowTitle(common::ResourceQText(IDS_MAIN_WINDOW_TITLE));
  StartStartupWork();
  CreatePages();
  ConnectButtons();
  ListenForSecondInstances();
  // Nothing is claimed before the agent was looked for.
  ShowProtectionState(ProtectionState::AgentNotRunning);
  protectionWatch_ =
      std::make_unique<ProtectionWatch>([this](ProtectionState state, const platform::FilterWatchState& coverage) {
        // Queued to the window thread; the watch ends before the window goes.
        QMetaObject::invokeMethod(
            this, [this, state, coverage] { ShowProtectionState(state, coverage); }, Qt::QueuedConnection);
      });
  common::PostWindowMessage(this, WM_SHOW_START_PAGE);
}

CRuvexDlg::~CRuvexDlg() {
  protectionWatch_.reset();
  // The worker only reads and writes files: waiting for it keeps it from racing the clean-up.
  if (startupWorker_.joinable()) startupWorker_.join();
  messageWindow_.reset();
  RemoveScratchFilesAtExit(installDir_);
}

void CRuvexDlg::StartStartupWork() {
  const MigrationSql sql{common::ResourceText(IDS_MIGRATION_LAYOUT_SQL),
                         common::ResourceText(IDS_MIGRATION_MARKER_SQL)};
  startupWorker_ = std::thread([this, installDir = installDir_, sql] {
    auto work = std::make_shared<StartupWork>();
    try {
      CConfigurationUpkeep upkeep(installDir);
      work->optionFlags = upkeep.MigrateAndLoadFlags(sql).flags;
      upkeep.RecordUpdateHistory();
      work->latestUpdates = ReadLatestUpdates(installDir);
    } catch (...) {
      // The upkeep shows nothing: the window opens with what could be read.
    }
    // Queued to the window thread; dropped when the window is gone by then.
    QMetaObject::invokeMethod(
        this, [this, work] { FinishStartupWork(*work); }, Qt::QueuedConnection);
  });
}

void CRuvexDlg::FinishStartupWork(const StartupWork& work) {
  Context().optionFlags = work.optionFlags;
  if (companions_) companions_->ShowUpdates(work.latestUpdates);
  startupWorkDone_ = true;
  emit startupWorkFinished();
}

void CRuvexDlg::CreatePages() {
  auto* spywarePage = new spyware::CSpyWareDlg(installDir_, this);
  auto* settingsPage = new CEnvDlg(this);
  // The settings page reads the configuration database (and offers its save, which writes the
  // option flags) only once the start-up work has rewritten the one and loaded the other.
  connect(this, &CRuvexDlg::startupWorkFinished, settingsPage, &CEnvDlg::Load);
  pages_ = {{
      {kSpywarePage, 1115, spywarePage},
      {kOptimizationPage, 1116, new optimization::COptimizeDlg(this)},
      {kSettingsPage, 1118, settingsPage},
      {kCleaningPage, 1119, new cleaning::CComDietDlg(this)},
      {kVirusPage, 1184, new virus::CVirusDlg(installDir_, this)},
      {kSecureDeletePage, 1199, new CCompleteDeleteFileDlg(this)},
  }};
  for (const PageSlot& slot : pages_) slot.window->hide();
  companions_ = new CCompanionPanels(*spywarePage, installDir_);
}

void CRuvexDlg::ConnectButtons() {
  for (const PageSlot& slot : pages_)
    if (auto* button = Control<common::CBackGrdButton>(slot.buttonId))
      connect(button, &QAbstractButton::clicked, this, [this, page = slot.page] { SwitchToPage(page); });
}

void CRuvexDlg::CloseCommand() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

void CRuvexDlg::reject() {
  auto* wipePage = qobject_cast<CCompleteDeleteFileDlg*>(PageWindow(kSecureDeletePage));
  if (wipePage && !wipePage->MayClose()) return;
  CSkinnedDialog::reject();
}

void CRuvexDlg::ListenForSecondInstances() {
  messageWindow_ = common::MessageWindowAdapter::create(kDialogWindowClass, windowTitle().toStdString(), this);
  if (!messageWindow_) return;
  connect(messageWindow_.get(), &common::MessageWindowAdapter::bringToFrontRequested, this, &CRuvexDlg::ComeForward);
  connect(messageWindow_.get(), &common::MessageWindowAdapter::messageReceived, this, [this](quint32 message) {
    if (message == WM_START_SCHEDULED_SCAN) StartScheduledScan();
  });
}

void CRuvexDlg::StartScheduledScan() {
  // A window of the program open over the main window (a scan, a cleaner) is the user's work: the
  // scheduled scan does not come over it.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) return;
  SwitchToPage(kVirusPage);
  if (auto* virusPage = qobject_cast<virus::CVirusDlg*>(PageWindow(kVirusPage)))
    // Queued: the page shows before its scan window opens over it.
    QMetaObject::invokeMethod(virusPage, &virus::CVirusDlg::ScanForSchedule, Qt::QueuedConnection);
}

void CRuvexDlg::ComeForward() {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void CRuvexDlg::customEvent(QEvent* event) {
  if (common::WindowMessageEvent::MessageOf(event) == WM_SHOW_START_PAGE)
    ShowStartPage();
  else
    CSkinnedDialog::customEvent(event);
}

void CRuvexDlg::ShowStartPage() {
  const int page = currentPage_;
  currentPage_ = kNoPage;
  // Numbers without a page show nothing.
  if (scheduledScanAtStart_ && page == kVirusPage)
    StartScheduledScan();
  else if (Slot(page))
    SwitchToPage(page);
}

void CRuvexDlg::ShowProtectionState(ProtectionState state, const platform::FilterWatchState& coverage) {
  shownProtection_ = state;
  auto* card = Control<common::CBackGrdButton>(IDC_PROTECTION_CARD);
  if (!card) return;
  switch (state) {
    case ProtectionState::On: card->SetBitmapId(kProtectionOnFaceId); break;
    case ProtectionState::Off: card->SetBitmapId(kProtectionOffFaceId); break;
    case ProtectionState::AgentNotRunning: card->SetBitmapId(kAgentNotRunningFaceId); break;
    case ProtectionState::Partial: card->SetBitmapId(kProtectionPartialFaceId); break;
  }
  card->SetToolTipText(state == ProtectionState::Partial ? common::ResourceQText(IDS_WATCH_LIMIT_ADVICE)
                                                               .arg(coverage.watchLimit)
                                                               .arg(coverage.unwatchedFolders)
                                                               .arg(platform::suggestedWatchLimit(coverage))
                                                         : QString());
  card->ApplyTemplateFace(Module());
  card->update();
}

const CRuvexDlg::PageSlot* CRuvexDlg::Slot(int page) const {
  const Page shown = page == kSpywareImportPage ? kSpywarePage : Page(page);
  for (const PageSlot& slot : pages_)
    if (slot.page == shown && slot.window) return &slot;
  return nullptr;
}

QWidget* CRuvexDlg::PageWindow(int page) const {
  const PageSlot* slot = Slot(page);
  return slot ? slot->window.data() : nullptr;
}

common::CBackGrdButton* CRuvexDlg::PageButton(int page) const {
  const PageSlot* slot = Slot(page);
  return slot ? Control<common::CBackGrdButton>(slot->buttonId) : nullptr;
}

void CRuvexDlg::SwitchToPage(int page) {
  const PageSlot* slot = Slot(page);
  if (!slot) return;
  slot->window->setGeometry(kPageLeft, kPageTop, kPageRight - kPageLeft, height() - kPageTop);
  slot->window->update();
  if (page == currentPage_) return;

  if (const PageSlot* current = Slot(currentPage_)) current->window->hide();
  slot->window->show();
  currentPage_ = page;
  if (page == kSpywareImportPage) common::PostWindowMessage(slot->window, spyware::CSpyWareDlg::WM_SPYWARE_IMPORT);

  for (const PageSlot& other : pages_)
    if (auto* button = Control<common::CBackGrdButton>(other.buttonId)) button->ClearSelected();
  if (auto* button = PageButton(page)) button->SetSelected();
}

}  // namespace app
