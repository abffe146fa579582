/*
 * Shows the startup entries in a checkbox tree and lets the user switch ticked ones off or put
 * back everything recorded. The entries come from a model wrapped in a colouring proxy, and a
 * checkbox header stays in step with whether every row is ticked. Listing, switching off and
 * putting back all run as jobs on one worker, started through StartJob. Each job posts its result,
 * then JobEnded, back to the window thread as queued calls guarded by a QPointer. While a job
 * runs, busy_ makes new jobs do nothing, and accept or reject is recorded and carried out by
 * JobEnded.
 */
#include "bootlist/ui/CStartProgDlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QTreeView>

#include "bootlist/ui/startup_list_model.h"
#include "common/message_box.h"
#include "common/resources/resource_module.h"
#include "common/resources/shared_ids.h"
#include "common/skin/check_list.h"
#include "platform/prefix.h"
#include "platform/registry.h"

namespace bootlist {

using optimization::CStartProgram;
using optimization::StartProgramFlavour;
using optimization::StartupListRow;

namespace {
// Flag sets for the three kinds of message boxes used below.
constexpr unsigned kQuestion = common::MB_YESNO | common::MB_ICONINFORMATION;
constexpr unsigned kInformation = common::MB_OK | common::MB_ICONINFORMATION;
constexpr unsigned kWarning = common::MB_OK | common::MB_ICONWARNING;
}  // namespace

CStartProgDlg::CStartProgDlg(std::string programFolder, QWidget* parent)
    : CSkinnedDialog(kTemplateId, Frame::FreeStanding, parent), programFolder_(std::move(programFolder)) {
  QTreeView* list = List();
  // Given the list's width, or 0 when the template has no list control.
  model_ = new StartupListModel(list ? list->width() : 0, this);
  shown_ = new ColouredRowsModel(this);
  shown_->setSourceModel(model_);
  if (list) {
    header_ = new CheckBoxHeader(list);
    list->setHeader(header_);
    common::SetUpListView(*list, *shown_, model_->Columns());
    header_->setSectionsClickable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A click on the header checkbox ticks or unticks every row.
    connect(header_, &CheckBoxHeader::headerClicked, this, [this](bool checked) { checked ? TickAll() : UntickAll(); });
  }
  // Beside a running Wine the hive files may lack its latest changes: the list makes room, inside
  // its card, for the line that says so.
  if (auto* line = Control<QLabel>(IDC_REG_STALE); line && platform::RegistryMayBeStale()) {
    line->setText(common::ResourceQText(IDS_REG_STALE).arg(QString::fromStdString(platform::prefixRoot().string())));
    line->show();
    // Shrinks the list so it ends 4 pixels above the line: a list at y = 40 with the line at y =
    // 300 gets height 256.
    if (list && line->y() > list->y()) list->resize(list->width(), line->y() - 4 - list->y());
  }
  connect(model_, &StartupListModel::ticksChanged, this, &CStartProgDlg::RefreshHeader);
  // Connects only buttons the template actually has.
  const auto onClick = [this](int id, void (CStartProgDlg::*action)()) {
    if (auto* button = Control<QAbstractButton>(id)) connect(button, &QAbstractButton::clicked, this, action);
  };
  onClick(IDC_TICK_ALL, &CStartProgDlg::TickAll);
  onClick(IDC_UNTICK_ALL, &CStartProgDlg::UntickAll);
  onClick(IDC_SWITCH_OFF, &CStartProgDlg::SwitchOff);
  onClick(IDC_PUT_BACK, &CStartProgDlg::PutBack);
  onClick(IDC_OK_CLOSE, &CStartProgDlg::accept);

  // The first listing runs as a job, so the dialog stays busy and any close is deferred until the
  // rows arrive. The folder is copied into the job, so the worker never reads the dialog.
  StartJob([folder = programFolder_, window = QPointer<CStartProgDlg>(this)](std::stop_token) {
    std::vector<StartupListRow> rows = CStartProgram(folder, StartProgramFlavour::StartupManager).ListEntries();
    QMetaObject::invokeMethod(
        window,
        [window, rows = std::move(rows)]() mutable {
          if (window) window->ShowRows(std::move(rows));
        },
        Qt::QueuedConnection);
  });
}

// Stops and joins the worker before the members are destroyed.
CStartProgDlg::~CStartProgDlg() { worker_.StopAndJoin(); }

QTreeView* CStartProgDlg::List() const { return Control<QTreeView>(IDC_LIST); }

void CStartProgDlg::TickAll() { model_->SetAllChecked(true); }

void CStartProgDlg::UntickAll() { model_->SetAllChecked(false); }

void CStartProgDlg::RefreshHeader() {
  if (header_) header_->SetChecked(model_->AllTicked());
}

void CStartProgDlg::ShowRows(std::vector<StartupListRow> rows) { model_->SetRows(std::move(rows)); }

void CStartProgDlg::SetCloseEnabled(bool enabled) {
  if (auto* close = Control<QAbstractButton>(common::IDC_CLOSE)) close->setEnabled(enabled);
}

// Sets busy_ before the worker starts. The job's own result call is queued before JobEnded from
// the same thread, so rows are shown before busy_ is cleared.
void CStartProgDlg::StartJob(std::function<void(std::stop_token)> work) {
  busy_ = true;
  QPointer<CStartProgDlg> window(this);
  worker_.Start([work = std::move(work), window](std::stop_token stop) {
    work(stop);
    QMetaObject::invokeMethod(
        window,
        [window] {
          if (window) window->JobEnded();
        },
        Qt::QueuedConnection);
  });
}

void CStartProgDlg::JobEnded() {
  busy_ = false;
  SetCloseEnabled(true);
  emit jobFinished();
  // -1 means no close is pending. exchange resets it, so done runs once, with the Accepted or
  // Rejected result that was recorded.
  if (pendingClose_ >= 0) done(std::exchange(pendingClose_, -1));
}

void CStartProgDlg::SwitchOff() {
  if (busy_) return;  // one switch-off at a time
  if (common::MessageBoxes().ShowResource(optimization::IDS_STARTUP_ASK_SWITCH_OFF, optimization::IDS_STARTUP_CAPTION,
                                          kQuestion) != common::IDYES)
    return;
  // The ticks are read here, on the window thread; the worker gets the rows as they are now.
  std::vector<StartupListRow> rows = model_->Rows();
  // With no rows there is nothing to do, so the close button is not disabled and no job starts.
  if (rows.empty()) return;
  // Kept disabled until JobEnded runs.
  SetCloseEnabled(false);
  StartJob(
      [folder = programFolder_, rows = std::move(rows), window = QPointer<CStartProgDlg>(this)](std::stop_token stop) {
        CStartProgram manager(folder, StartProgramFlavour::StartupManager);
        // The stop token lets StopAndJoin cut a long switch-off short.
        manager.SwitchOff(rows, stop);
        // Relisted after the change, so the window shows what is now registered.
        std::vector<StartupListRow> listed = manager.ListEntries();
        QMetaObject::invokeMethod(
            window,
            [window, listed = std::move(listed), refusal = manager.Refusal()]() mutable {
              if (!window) return;
              window->ShowRows(std::move(listed));
              if (!refusal.empty()) window->ShowRefusal(refusal);
            },
            Qt::QueuedConnection);
      });
}

void CStartProgDlg::PutBack() {
  if (busy_) return;
  if (common::MessageBoxes().ShowResource(optimization::IDS_STARTUP_ASK_PUT_BACK, optimization::IDS_STARTUP_CAPTION,
                                          kQuestion) != common::IDYES)
    return;
  SetCloseEnabled(false);
  StartJob([folder = programFolder_, window = QPointer<CStartProgDlg>(this)](std::stop_token) {
    CStartProgram manager(folder, StartProgramFlavour::StartupManager);
    // Nothing recorded: nothing at all is put back, not even the backed-up shortcuts.
    const bool restored = manager.RestoreAll();
    std::vector<StartupListRow> listed;
    // When nothing was restored, listed stays empty and the shown rows are left as they are.
    if (restored) listed = manager.ListEntries();
    QMetaObject::invokeMethod(
        window,
        [window, restored, listed = std::move(listed), refusal = manager.Refusal()]() mutable {
          if (!window) return;
          // A refusal replaces both the new rows and the information message.
          if (!refusal.empty()) return window->ShowRefusal(refusal);
          if (restored) window->ShowRows(std::move(listed));
          common::MessageBoxes().ShowResource(
              restored ? optimization::IDS_STARTUP_PUT_BACK : optimization::IDS_STARTUP_NOTHING_TO_PUT_BACK,
              optimization::IDS_STARTUP_CAPTION, kInformation);
        },
        Qt::QueuedConnection);
  });
}

void CStartProgDlg::ShowRefusal(const std::string& refusal) {
  common::MessageBoxes().Show(refusal, common::ResourceText(optimization::IDS_STARTUP_CAPTION), kWarning);
}

// Goes through reject, so a close during a job is deferred too.
void CStartProgDlg::CloseCommand() { reject(); }

void CStartProgDlg::reject() {
  // Records the request instead of closing. A later accept during the same job overwrites it, so
  // JobEnded carries out the last request.
  if (busy_) {
    pendingClose_ = QDialog::Rejected;
    return;
  }
  CSkinnedDialog::reject();
}

void CStartProgDlg::accept() {
  if (busy_) {
    pendingClose_ = QDialog::Accepted;
    return;
  }
  CSkinnedDialog::accept();
}

}  // namespace bootlist
