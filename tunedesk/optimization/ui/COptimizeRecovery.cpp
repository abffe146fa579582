/*
 * Runs the restore in a progress window. The constructor sets the bar to 0–100, wraps the dialog's
 * own sink in a queued sink and schedules StartRestore after kStartDelayMs. StartRestore reads the
 * wallpaper values on the window thread and hands them to a worker, which runs the optimizer's
 * restore and reports through the queued sink, so Report and ShowMessage run on the window thread.
 * Finished arrives through the same queue: it joins the worker, clears busy_, shows the outcome
 * and closes the window. Until then, accept and reject refuse to close it.
 */
#include "tunedesk/optimization/ui/COptimizeRecovery.h"

#include <QAbstractButton>
#include <QTimer>

#include "common/env_config/EnvConfig.h"
#include "common/message_box.h"
#include "common/registry/registry_value.h"
#include "common/registry/well_known_keys.h"
#include "common/resources/resource_module.h"
#include "common/skin/CGradientProgressCtrl.h"
#include "tunedesk/optimization/ui/queued_optimizer_sink.h"

namespace optimization {

void PutBackWallpaper(const std::string& originalWallpaper, const std::string& wallpaper) {
  const std::string desktop = common::keys::kControlPanelDesktop;
  CRegTextValue original(desktop + "\\OriginalWallpaper", "", false, platform::HKEY_CURRENT_USER);
  CRegTextValue current(desktop + "\\Wallpaper", "", false, platform::HKEY_CURRENT_USER);
  original = originalWallpaper;  // written only when it differs
  current = wallpaper;
}

COptimizeRecovery::COptimizeRecovery(std::string installDir, CEnvConfig* config, OptimizerOptions options,
                                     QWidget* parent)
    : CSkinnedDialog(kTemplateId, Frame::FreeStanding, parent),
      installDir_(std::move(installDir)),
      config_(config),
      options_(std::move(options)) {
  if (auto* bar = Control<common::CGradientProgressCtrl>(IDC_PROGRESS)) bar->SetRange(0, 100);
  if (auto* close = Control<QAbstractButton>(IDC_OK_CLOSE))
    connect(close, &QAbstractButton::clicked, this, [this] { accept(); });
  // The static_cast picks the privately inherited sink base as the target. The queued sink exists
  // before the timer fires, so the worker always finds it.
  queued_ = std::make_unique<QueuedOptimizerSink>(this, static_cast<OptimizerSink&>(*this));
  // The short delay lets the window appear before the restore starts.
  QTimer::singleShot(kStartDelayMs, this, [this] { StartRestore(); });
}

// The job uses installDir_, options_ and queued_, so its thread must end before any of them is
// destroyed.
COptimizeRecovery::~COptimizeRecovery() { worker_.Join(); }

void COptimizeRecovery::StartRestore() {
  // A second call does nothing, so the restore runs at most once per window.
  if (started_) return;
  started_ = true;
  busy_ = true;
  // The configuration is read here, on the window thread; the worker gets the values.
  const std::string original = config_ ? config_->GetOriginalWallpaper() : std::string();
  const std::string wallpaper = config_ ? config_->GetWallpaper() : std::string();
  // Without a configuration there are no kept values, and the wallpaper settings are left
  // untouched.
  const bool putBackWallpaper = config_ != nullptr;
  worker_.Start([this, original, wallpaper, putBackWallpaper](std::stop_token stop) {
    // The optimizer gets no configuration on the worker; only the values copied above cross
    // threads.
    CSystemOptimizer optimizer(installDir_, nullptr, options_);
    // The queued Finished comes after the wallpaper, so the window speaks once everything is back.
    struct Holder : OptimizerSink {
      OptimizerSink& queued;
      OptimizerSummary summary;
      explicit Holder(OptimizerSink& target) : queued(target) {}
      void Report(const OptimizerReport& report) override { queued.Report(report); }
      void ShowPage(int page) override { queued.ShowPage(page); }
      void ShowMessage(int textId, int captionId) override { queued.ShowMessage(textId, captionId); }
      void Finished(const OptimizerSummary& result) override { summary = result; }
    } holder(*queued_);
    optimizer.Restore(stop, holder);
    // A cancelled restore leaves the desktop wallpaper values as they are.
    if (!holder.summary.cancelled && putBackWallpaper) PutBackWallpaper(original, wallpaper);
    // The summary goes out exactly once, through the queued sink, after any wallpaper write.
    queued_->Finished(holder.summary);
  });
}

void COptimizeRecovery::Report(const OptimizerReport& report) {
  // This window has no labels or log, so only a changed progress value matters.
  if (report.progress == kProgressUnchanged) return;
  if (auto* bar = Control<common::CGradientProgressCtrl>(IDC_PROGRESS)) bar->SetPos(report.progress);
}

void COptimizeRecovery::ShowMessage(int textId, int captionId) {
  common::MessageBoxes().ShowResource(textId, captionId, common::MB_OK | common::MB_ICONINFORMATION);
}

void COptimizeRecovery::Finished(const OptimizerSummary& summary) {
  summary_ = summary;
  worker_.Join();  // the job has returned; this only collects its thread
  busy_ = false;
  // A refusal text takes precedence over the done or cancelled box.
  if (!summary.refusal.empty())
    common::MessageBoxes().Show(summary.refusal, common::ResourceText(IDS_OPTIMIZE_CAPTION),
                                common::MB_OK | common::MB_ICONWARNING);
  else
    common::MessageBoxes().ShowResource(summary.cancelled ? IDS_RECOVERY_CANCELLED : IDS_RECOVERY_DONE,
                                        IDS_OPTIMIZE_CAPTION, common::MB_OK | common::MB_ICONINFORMATION);
  emit restoreFinished();
  // busy_ is already false here, so closing passes without a refusal.
  CSkinnedDialog::accept();
}

bool COptimizeRecovery::RefuseWhileBusy() {
  // When not busy, the caller goes on to close the window.
  if (!busy_) return false;
  // The refusal goes by itself when the restore ends, before the restore's own box comes.
  common::MessageBoxes().ShowResourceWhile(IDS_RECOVERY_CLOSE_REFUSED, IDS_OPTIMIZE_CAPTION,
                                           common::MB_OK | common::MB_ICONINFORMATION, [this] { return busy_; });
  return true;
}

void COptimizeRecovery::CloseCommand() { reject(); }

void COptimizeRecovery::reject() {
  // The close button, the close command and reject all pass through this check.
  if (!RefuseWhileBusy()) CSkinnedDialog::reject();
}

void COptimizeRecovery::accept() {
  if (!RefuseWhileBusy()) CSkinnedDialog::accept();
}

}  // namespace optimization
