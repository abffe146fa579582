#pragma once
// Page 2 of the main window: system optimization (dialog template 116). The list of three clean-ups
// to run with the optimization; the optimize button (options, the network check, then the progress
// window), the restore button and the startup-program manager.
//
// The network check (the adapter, the whois query, the dial-up value and the mail accounts) runs on a
// worker: it may wait on the network. The page's buttons rest meanwhile.
#include <functional>
#include <memory>
#include <string>

#include "common/jobs/job.h"
#include "common/skin/CSkinnedDialog.h"
#include "platform/network.h"
#include "tunedesk/optimization/optimization.h"

class CEnvConfig;
class QTreeWidget;

namespace optimization {

class COptimizeDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 116;
  static constexpr int IDC_OPTIMIZE = 1065;
  static constexpr int IDC_RESTORE = 1070;
  static constexpr int IDC_STARTUP_PROGRAMS = 1071;
  static constexpr const char* kStartupManagerProgram = "bootlist.exe";

  // The main window's page: InstallDir is the program's folder, the configuration the process's one.
  explicit COptimizeDlg(QWidget* parent = nullptr);
  COptimizeDlg(std::string installDir, CEnvConfig* config, QWidget* parent = nullptr);
  ~COptimizeDlg() override;

  // What the page uses besides the machine's own, for tests: the adapter list, the engine's options,
  // and the windows it opens (a test answers them instead of showing them). The hooks run on the
  // window thread.
  struct Hooks {
    std::function<platform::AdapterList()> adapters = platform::listNetworkAdapters;
    OptimizerOptions engineOptions;
    // The option dialog: given OPTION, the seven characters chosen or nullopt for cancel.
    std::function<std::optional<std::string>(const std::string& option)> askOptions;
    std::function<void(const OptimizeRunRecord& record)> runOptimization;
    std::function<void()> runRestore;
  };
  Hooks& TestHooks() { return hooks_; }

  QTreeWidget* CleanupList() const;
  // The step text A of the list as ticked now.
  std::string StepTextOfList() const;
  bool Busy() const { return busy_; }

  void Optimize();
  void Restore();
  void StartStartupManager();

 signals:
  // The optimize command ended (refused, cancelled, or its progress window closed).
  void optimizeEnded();

 private:
  void FillCleanupList();
  void NetworkChecked(const std::string& dialogResult, const std::string& prefix, char mailCharacter);
  void SetButtonsEnabled(bool enabled);

  std::string installDir_;
  CEnvConfig* config_;
  Hooks hooks_;
  bool busy_ = false;
  common::JobWorker worker_;  // last: joined before the members it reports to go
};

}  // namespace optimization
