/*
 * Runs one optimization in a progress window. The constructor prepares the labels and bar, shows
 * the start page and schedules StartRun. StartRun clears the display and starts a worker that runs
 * the optimizer with the kept record. The worker's reports reach Report, ShowPage and ShowMessage
 * on the window thread through the queued sink. Finished joins the worker, marks the window
 * finished and shows the outcome. Unlike the restore window, this one stays open afterwards, and
 * it refuses to close while busy_ is set.
 */
#include "tunedesk/optimization/ui/COptimizeRepairDlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include "common/env_config/EnvConfig.h"
#include "common/message_box.h"
#include "common/resources/resource_module.h"
#include "common/resources/shared_ids.h"
#include "common/skin/CGradientProgressCtrl.h"
#include "platform/paths.h"
#include "tunedesk/optimization/ui/queued_optimizer_sink.h"

namespace optimization {

QString ShowProgressPage(QTextBrowser* view, const std::string& installDir, int page) {
  if (!view) return {};
  // The optimizer is built only to resolve the page's path; it runs nothing.
  CSystemOptimizer pages(installDir, nullptr);
  const auto host = platform::toHostPath(pages.ProgressPagePath(page));
  // A path with no host form leaves the view as it is and yields an empty string.
  if (!host) return {};
  const QString path = QString::fromStdString(host->string());
  const QUrl url = QUrl::fromLocalFile(path);
  // The view reads the file anew even when it showed the same page before (05.htm is rewritten).
  if (view->source() == url)
    view->reload();
  else
    view->setSource(url);
  return path;
}

COptimizeRepairDlg::COptimizeRepairDlg(std::string installDir, CEnvConfig* config, OptimizeRunRecord record,
                                       OptimizerOptions options, QWidget* parent)
    : CSkinnedDialog(kTemplateId, Frame::FreeStanding, parent),
      installDir_(std::move(installDir)),
      config_(config),
      record_(std::move(record)),
      options_(std::move(options)) {
  // The three phase labels get a solid white background.
  for (const int label : {IDC_LABEL_1, IDC_LABEL_2, IDC_LABEL_3}) {
    if (auto* control = Control<QLabel>(label)) {
      control->setAutoFillBackground(true);
      control->setStyleSheet(QStringLiteral("background: #FFFFFF;"));
    }
  }
  if (auto* bar = Control<common::CGradientProgressCtrl>(IDC_PROGRESS)) bar->SetRange(0, 100);
  if (auto* close = Control<QAbstractButton>(IDC_OK_CLOSE))
    connect(close, &QAbstractButton::clicked, this, [this] { accept(); });
  // The start page is visible before the run begins.
  shownPage_ = ShowProgressPage(Control<QTextBrowser>(IDC_PAGE), installDir_, kPageStart);
  queued_ = std::make_unique<QueuedOptimizerSink>(this, static_cast<OptimizerSink&>(*this));
  // The one-second delay lets the window and its start page appear before the worker starts.
  QTimer::singleShot(kStartDelayMs, this, [this] { StartRun(); });
}

COptimizeRepairDlg::~COptimizeRepairDlg() { worker_.Join(); }

void COptimizeRepairDlg::StartRun() {
  // finished_ ensures the run happens at most once per window, even if StartRun were triggered
  // again.
  if (busy_ || finished_) return;
  busy_ = true;
  // Labels, log, bar and stored log text are all reset before the worker starts.
  for (const int label : {IDC_LABEL_1, IDC_LABEL_2, IDC_LABEL_3})
    if (auto* control = Control<QLabel>(label)) control->clear();
  log_.clear();
  if (auto* logBox = Control<QPlainTextEdit>(IDC_LOG)) logBox->clear();
  if (auto* bar = Control<common::CGradientProgressCtrl>(IDC_PROGRESS)) bar->SetPos(0);
  worker_.Start([this](std::stop_token stop) {
    // record_, options_ and installDir_ belong to the dialog; the destructor joins the worker
    // before they go.
    CSystemOptimizer optimizer(installDir_, config_, options_);
    // The run's Finished reaches this window through queued_, after its earlier queued reports.
    optimizer.Run(record_, stop, *queued_);
  });
}

void COptimizeRepairDlg::Report(const OptimizerReport& report) {
  if (report.progress != kProgressUnchanged)
    if (auto* bar = Control<common::CGradientProgressCtrl>(IDC_PROGRESS)) bar->SetPos(report.progress);
  switch (report.kind) {
    case kReportLabel1:
    case kReportLabel2:
    case kReportLabel3: {
      // Only one phase label is visible at a time: all three are hidden and disabled, then the one
      // for this report's kind is shown.
      const int labels[] = {IDC_LABEL_1, IDC_LABEL_2, IDC_LABEL_3};
      for (const int label : labels) {
        if (auto* control = Control<QLabel>(label)) {
          control->hide();
          control->setEnabled(false);
        }
      }
      if (auto* shown = Control<QLabel>(labels[report.kind - 1])) {
        // Kept clear of the next step's circle; the whole text in the tooltip.
        common::ShowFittedText(shown, common::ResourceQText(report.textId), Qt::ElideRight);
        shown->setEnabled(true);
        shown->show();
      }
      break;
    }
    case kReportLog:
      // The whole log is kept and written back into the box, which is then scrolled to its end so
      // the newest line is visible.
      log_ += common::ResourceQText(report.textId) + QStringLiteral("\r\n");
      if (auto* logBox = Control<QPlainTextEdit>(IDC_LOG)) {
        logBox->setPlainText(log_);
        logBox->verticalScrollBar()->setValue(logBox->verticalScrollBar()->maximum());
      }
      break;
    default: break;
  }
}

void COptimizeRepairDlg::ShowPage(int page) {
  // shownPage_ becomes empty when the page could not be shown.
  shownPage_ = ShowProgressPage(Control<QTextBrowser>(IDC_PAGE), installDir_, page);
}

void COptimizeRepairDlg::ShowMessage(int textId, int captionId) {
  common::MessageBoxes().ShowResource(textId, captionId, common::MB_OK | common::MB_ICONINFORMATION);
}

void COptimizeRepairDlg::Finished(const OptimizerSummary& summary) {
  summary_ = summary;
  worker_.Join();  // the job has returned; this only collects its thread
  busy_ = false;
  finished_ = true;
  // A refusal text takes precedence; otherwise a result of 0 shows the done box and any other
  // result the stopped box.
  if (!summary.refusal.empty())
    common::MessageBoxes().Show(summary.refusal, common::ResourceText(IDS_OPTIMIZE_CAPTION),
                                common::MB_OK | common::MB_ICONWARNING);
  else
    common::MessageBoxes().ShowResource(summary.result == 0 ? IDS_OPTIMIZE_DONE : IDS_OPTIMIZE_STOPPED,
                                        IDS_OPTIMIZE_CAPTION, common::MB_OK | common::MB_ICONINFORMATION);
  // The window stays open; the close button now passes the busy check.
  emit runFinished();
}

bool COptimizeRepairDlg::RefuseWhileBusy() {
  if (!busy_) return false;
  // The refusal goes by itself when the run ends, before the run's own box comes.
  common::MessageBoxes().ShowResourceWhile(IDS_OPTIMIZE_CLOSE_REFUSED, IDS_OPTIMIZE_CAPTION,
                                           common::MB_OK | common::MB_ICONINFORMATION, [this] { return busy_; });
  return true;
}

void COptimizeRepairDlg::CloseCommand() { reject(); }

void COptimizeRepairDlg::reject() {
  if (!RefuseWhileBusy()) CSkinnedDialog::reject();
}

void COptimizeRepairDlg::accept() {
  if (!RefuseWhileBusy()) CSkinnedDialog::accept();
}

}  // namespace optimization
