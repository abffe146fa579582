/*
 * The optimization page of the window: a list of three tickable clean-up steps and buttons for
 * optimizing, restoring and starting the startup manager. Optimize refuses server systems, asks
 * for options through a hook or COptimizeOptionDlg, refuses a domain logon choice, then disables
 * the buttons and runs the network check on a worker. The worker posts its answer back to
 * NetworkChecked on the page's thread, which saves the rewritten OPTION, builds the run record and
 * shows the progress dialog. busy_ blocks a second optimize or restore from the moment a run
 * starts until NetworkChecked ends.
 */
#include "tunedesk/optimization/ui/COptimizeDlg.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QPointer>
#include <QTreeWidget>

#include "common/env_config/EnvConfig.h"
#include "common/message_box.h"
#include "common/resources/dialog_template.h"
#include "common/resources/resource_module.h"
#include "common/resources/shared_ids.h"
#include "common/skin/check_list.h"
#include "common/system/net_card_info.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/windows_path.h"
#include "tunedesk/optimization/ui/COptimizeOptionDlg.h"
#include "tunedesk/optimization/ui/COptimizeRecovery.h"
#include "tunedesk/optimization/ui/COptimizeRepairDlg.h"

namespace optimization {

namespace {

// One row of the clean-up list: the text ids of its item and description, and whether it starts
// ticked.
struct CleanupRow {
  int item;
  int description;
  bool ticked;
};
// Steps 8 (temporary folder), 9 (recycle bin) and 10 (startup programs and prefetch files).
constexpr CleanupRow kCleanupRows[] = {
    {IDS_CLEANUP_TEMP, IDS_CLEANUP_TEMP_DESCRIPTION, true},
    {IDS_CLEANUP_RECYCLE_BIN, IDS_CLEANUP_RECYCLE_BIN_DESCRIPTION, true},
    {IDS_CLEANUP_STARTUP, IDS_CLEANUP_STARTUP_DESCRIPTION, false},
};
// Widths of the check-box, item and description columns, in that order; FillCleanupList sizes
// exactly these three.
constexpr int kColumnWidths[] = {20, 273, 278};
constexpr unsigned kInformation = common::MB_OK | common::MB_ICONINFORMATION;

// Null when no process-wide configuration exists; the page then neither reads nor saves OPTION.
CEnvConfig* ProcessConfig() { return CEnvConfig::HasInstance() ? &CEnvConfig::Instance() : nullptr; }

}  // namespace

COptimizeDlg::COptimizeDlg(QWidget* parent) : COptimizeDlg(platform::installDir(), ProcessConfig(), parent) {}

COptimizeDlg::COptimizeDlg(std::string installDir, CEnvConfig* config, QWidget* parent)
    : CSkinnedDialog(kTemplateId, Frame::Child, parent), installDir_(std::move(installDir)), config_(config) {
  FillCleanupList();
  // A button absent from the dialog template is skipped silently, so its action simply cannot be
  // triggered.
  const auto onClick = [this](int id, void (COptimizeDlg::*action)()) {
    if (auto* button = Control<QAbstractButton>(id)) connect(button, &QAbstractButton::clicked, this, action);
  };
  onClick(IDC_OPTIMIZE, &COptimizeDlg::Optimize);
  onClick(IDC_RESTORE, &COptimizeDlg::Restore);
  onClick(IDC_STARTUP_PROGRAMS, &COptimizeDlg::StartStartupManager);
}

// The worker's lambda ignores its stop token, so this waits until a running network check returns
// before the page goes away.
COptimizeDlg::~COptimizeDlg() { worker_.StopAndJoin(); }

QTreeWidget* COptimizeDlg::CleanupList() const { return findChild<QTreeWidget*>(common::kListControlName); }

void COptimizeDlg::FillCleanupList() {
  QTreeWidget* list = CleanupList();
  if (!list) return;
  list->clear();
  list->setHeaderLabels({QString(), common::ResourceQText(IDS_CLEANUP_COLUMN_ITEM),
                         common::ResourceQText(IDS_CLEANUP_COLUMN_DESCRIPTION)});
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Check boxes centred in their narrow column, rows with the grid lines of the other lists.
  list->setItemDelegate(new common::ListCellDelegate(list));
  for (int column = 0; column < 3; ++column) list->header()->resizeSection(column, kColumnWidths[column]);
  for (const CleanupRow& row : kCleanupRows) {
    auto* item = new QTreeWidgetItem(list);
    item->setCheckState(0, row.ticked ? Qt::Checked : Qt::Unchecked);
    item->setTextAlignment(0, Qt::AlignCenter);
    item->setText(1, common::ResourceQText(row.item));
    item->setText(2, common::ResourceQText(row.description));
  }
}

// Rows are read in list order (temporary folder, recycle bin, startup). Rows missing from the list
// count as unticked, so an absent or empty list gives StepText(false, false, false).
std::string COptimizeDlg::StepTextOfList() const {
  bool ticks[3] = {};
  if (QTreeWidget* list = CleanupList()) {
    for (int row = 0; row < 3 && row < list->topLevelItemCount(); ++row)
      ticks[row] = list->topLevelItem(row)->checkState(0) == Qt::Checked;
  }
  return StepText(ticks[0], ticks[1], ticks[2]);
}

void COptimizeDlg::SetButtonsEnabled(bool enabled) {
  for (const int id : {IDC_OPTIMIZE, IDC_RESTORE, IDC_STARTUP_PROGRAMS})
    if (auto* button = Control<QAbstractButton>(id)) button->setEnabled(enabled);
}

// The program path is quoted so that an install folder containing spaces stays a single argument;
// it runs in the install folder.
void COptimizeDlg::StartStartupManager() {
  const std::string program = platform::joinPath(installDir_, kStartupManagerProgram);
  if (!platform::startProcess("\"" + program + "\"", installDir_))
    common::MessageBoxes().ShowResource(IDS_PROGRAM_NOT_STARTED, common::IDS_MESSAGE_CAPTION, kInformation);
}

void COptimizeDlg::Restore() {
  if (busy_) return;
  if (common::MessageBoxes().ShowResource(IDS_OPTIMIZE_ASK_RESTORE, IDS_OPTIMIZE_CAPTION,
                                          common::MB_YESNO | common::MB_ICONQUESTION) != common::IDYES)
    return;
  // When a runRestore hook is set, it replaces the recovery dialog entirely.
  if (hooks_.runRestore) {
    hooks_.runRestore();
    return;
  }
  COptimizeRecovery recovery(installDir_, config_, hooks_.engineOptions, this);
  recovery.exec();
}

void COptimizeDlg::Optimize() {
  if (busy_) return;
  // Server systems are refused before any options are asked. Every early exit still emits
  // optimizeEnded, so the listener always sees the attempt end.
  if (IsServerSystem()) {
    common::MessageBoxes().ShowResource(IDS_OPTIMIZE_SERVER_REFUSED, IDS_OPTIMIZE_CAPTION, kInformation);
    emit optimizeEnded();
    return;
  }
  const std::string option = config_ ? config_->GetOption() : std::string();
  std::optional<std::string> result;
  if (hooks_.askOptions) {
    result = hooks_.askOptions(option);
  } else {
    COptimizeOptionDlg options(option, this);
    options.exec();
    result = options.Result();
  }
  // No result means the option dialog was dismissed; nothing is saved.
  if (!result) {
    emit optimizeEnded();
    return;
  }
  // A computer that logs on to a domain is never optimized; OPTION is not saved either.
  if (DomainLogonChosen(*result)) {
    common::MessageBoxes().ShowResource(IDS_OPTIMIZE_DOMAIN_REFUSED, IDS_OPTIMIZE_CAPTION, kInformation);
    emit optimizeEnded();
    return;
  }

  busy_ = true;
  SetButtonsEnabled(false);
  // The guarded pointer turns null if the page is destroyed before the worker's reply arrives, and
  // the posted lambda then does nothing.
  QPointer<COptimizeDlg> page(this);
  const std::string dialogResult = *result;
  // The adapters are read here (the test hook lives on this thread); the network is asked on the worker.
  platform::AdapterList adapters = hooks_.adapters ? hooks_.adapters() : platform::AdapterList{};
  // The worker captures copies only, never this, so it cannot touch the page; its answer reaches
  // the page through a queued call on the page's thread.
  worker_.Start([page, dialogResult, adapters = std::move(adapters)](std::stop_token) {
    common::CxNetCardInfo card;
    card.Read(adapters);
    const NetworkCheckSettings settings = ReadNetworkCheckSettings();
    const WhoisClient whois(settings.whoisServer, settings.whoisPort);
    // The whois lookup is handed over as a callback, leaving DecideNetworkPrefix to decide whether
    // to query.
    const std::string prefix = DecideNetworkPrefix(
        card.Record().ipAddresses, card.Record().dhcpServer, settings.providerDomain,
        [&](const std::string& address) { return whois.Query(address); }, DefaultDialupConnection());
    const char mail = MailAccountCharacter();
    QMetaObject::invokeMethod(
        page,
        [page, dialogResult, prefix, mail] {
          if (page) page->NetworkChecked(dialogResult, prefix, mail);
        },
        Qt::QueuedConnection);
  });
}

void COptimizeDlg::NetworkChecked(const std::string& dialogResult, const std::string& prefix, char mailCharacter) {
  worker_.Join();  // the check has returned; this only collects its thread
  const std::string option = RewriteOption(prefix, dialogResult);
  if (config_) {
    config_->SetOption(option);
    config_->Save();
  }
  // Mode 1. The steps are read from the ticks as they stand now, after the check, not when
  // Optimize was clicked.
  const OptimizeRunRecord record{1, StepTextOfList(), ServiceText(option, mailCharacter)};
  if (hooks_.runOptimization) {
    hooks_.runOptimization(record);
  } else {
    COptimizeRepairDlg progress(installDir_, config_, record, hooks_.engineOptions, this);
    progress.exec();
  }
  // The progress dialog is modal, so the buttons come back only after the run has ended.
  busy_ = false;
  SetButtonsEnabled(true);
  emit optimizeEnded();
}

}  // namespace optimization
