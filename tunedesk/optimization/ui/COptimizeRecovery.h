#pragma once
// The progress window of the restore (dialog template 114). A moment after it opens, the restore runs
// on a worker; the window then says whether the machine was put back (and puts the wallpaper values
// kept at the first run back too) and closes itself. It refuses to close while the restore runs.
#include <string>

#include "common/jobs/job.h"
#include "common/skin/CSkinnedDialog.h"
#include "tunedesk/optimization/optimization.h"

class CEnvConfig;

namespace optimization {

class COptimizeRecovery : public common::CSkinnedDialog, private OptimizerSink {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 114;
  static constexpr int IDC_PROGRESS = 1040;
  static constexpr int IDC_OK_CLOSE = 1007;
  static constexpr int kStartDelayMs = 100;

  COptimizeRecovery(std::string installDir, CEnvConfig* config, OptimizerOptions options = {},
                    QWidget* parent = nullptr);
  ~COptimizeRecovery() override;

  bool Busy() const { return busy_; }
  const OptimizerSummary& Summary() const { return summary_; }

 signals:
  void restoreFinished();

 protected:
  void CloseCommand() override;
  void reject() override;
  void accept() override;

 private:
  void StartRestore();
  bool RefuseWhileBusy();
  void Report(const OptimizerReport& report) override;
  void ShowMessage(int textId, int captionId) override;
  void Finished(const OptimizerSummary& summary) override;

  std::string installDir_;
  CEnvConfig* config_;
  OptimizerOptions options_;
  bool busy_ = false;
  bool started_ = false;
  OptimizerSummary summary_;
  std::unique_ptr<OptimizerSink> queued_;
  common::JobWorker worker_;  // last: joined before the members it reports to go
};

// Writes the wallpaper values kept in the configuration back to the user's desktop settings, each
// only when it differs from what is stored.
void PutBackWallpaper(const std::string& originalWallpaper, const std::string& wallpaper);

}  // namespace optimization
