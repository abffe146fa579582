#pragma once
// The progress window of one optimization run (dialog template 113): the progress pages in a light
// HTML view, three phase labels, the progress bar and the log. A second after it opens, the run starts
// on a worker; the window shows its reports and, at the end, whether it completed. It refuses to close
// while the run goes on: a run cannot be cancelled once started.
#include <QString>
#include <string>

#include "common/jobs/job.h"
#include "common/skin/CSkinnedDialog.h"
#include "tunedesk/optimization/optimization.h"

class CEnvConfig;
class QTextBrowser;

namespace optimization {

class COptimizeRepairDlg : public common::CSkinnedDialog, private OptimizerSink {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 113;
  static constexpr int IDC_LABEL_1 = 1037, IDC_LABEL_2 = 1038, IDC_LABEL_3 = 1039;
  static constexpr int IDC_PROGRESS = 1040;
  static constexpr int IDC_PAGE = 1041;
  static constexpr int IDC_LOG = 1044;
  static constexpr int IDC_OK_CLOSE = 1007;
  static constexpr int kStartDelayMs = 1000;

  COptimizeRepairDlg(std::string installDir, CEnvConfig* config, OptimizeRunRecord record,
                     OptimizerOptions options = {}, QWidget* parent = nullptr);
  ~COptimizeRepairDlg() override;

  bool Busy() const { return busy_; }
  bool Finished() const { return finished_; }
  const OptimizerSummary& Summary() const { return summary_; }
  // The page shown in the view (a host path), for tests and pictures.
  const QString& ShownPage() const { return shownPage_; }

 signals:
  void runFinished();

 protected:
  void CloseCommand() override;
  void reject() override;
  void accept() override;

 private:
  void StartRun();
  bool RefuseWhileBusy();
  // The sink, on the window thread.
  void Report(const OptimizerReport& report) override;
  void ShowPage(int page) override;
  void ShowMessage(int textId, int captionId) override;
  void Finished(const OptimizerSummary& summary) override;

  std::string installDir_;
  CEnvConfig* config_;
  OptimizeRunRecord record_;
  OptimizerOptions options_;
  bool busy_ = false;
  bool finished_ = false;
  OptimizerSummary summary_;
  QString log_;
  QString shownPage_;
  std::unique_ptr<OptimizerSink> queued_;
  common::JobWorker worker_;  // last: joined before the members it reports to go
};

// Shows ProgressPage\NN.htm of InstallDir in the view; the host path shown ("" when none).
QString ShowProgressPage(QTextBrowser* view, const std::string& installDir, int page);

}  // namespace optimization
