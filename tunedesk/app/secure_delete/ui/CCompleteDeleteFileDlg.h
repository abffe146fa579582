#pragma once
// Page 9 of the main window: secure file deletion (dialog template 136). Files and folders come to
// the list from a file dialog, by dropping them from the desktop, or from the hand-over list
// InstallDir\temp\DelFile.Dat; the destroy command runs the seven-pass wipe over the rows on one
// worker, which reports through queued calls: the item in work, both bars, and each row's result.
// The page keeps one run at a time; while it runs the destroy command does nothing, and the window
// that holds the page may not close (a wipe stopped halfway leaves a file neither whole nor gone).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/jobs/job.h"
#include "common/jobs_ui/queued_progress_sink.h"
#include "common/skin/CSkinnedDialog.h"
#include "tunedesk/app/secure_delete/secure_delete.h"

namespace common {
class CGradientProgressCtrl;
}

namespace app {

class CFileDropList;

class CCompleteDeleteFileDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 136;

  // The files the add command offers to choose: Windows paths (none when cancelled).
  using FileChooser = std::function<std::vector<std::string>(QWidget* parent)>;

  // files: what the wipe works on (the machine's files; a test's recording layer). installDir: where
  // temp\DelFile.Dat lies ("": the process's InstallDir).
  explicit CCompleteDeleteFileDlg(QWidget* parent = nullptr,
                                  std::shared_ptr<secure_delete::WipeFileSystem> files = secure_delete::MachineFiles(),
                                  std::string installDir = {});
  // Stops a run that still goes (between two blocks) and deletes DelFile.Dat.
  ~CCompleteDeleteFileDlg() override;

  CFileDropList* List() const { return list_; }
  bool IsRunning() const { return running_; }
  // While a run goes: says so (text 5003, the box going by itself when the run ends) and returns
  // false. The window holding the page asks before it closes.
  bool MayClose();
  void SetFileChooser(FileChooser chooser) { chooseFiles_ = std::move(chooser); }
  // What the next runs work on (a page built by its window works on the machine's files).
  void SetFiles(std::shared_ptr<secure_delete::WipeFileSystem> files) { files_ = std::move(files); }
  // The last run's summary (all zero before the first run ends).
  const secure_delete::WipeSummary& LastRun() const { return lastRun_; }

 signals:
  void wipeFinished();

 private:
  class PageSink;

  void SetUpControls();
  void AddChosenFiles();
  void ClearList();
  void Destroy();

  std::string installDir_;
  std::shared_ptr<secure_delete::WipeFileSystem> files_;
  FileChooser chooseFiles_;
  CFileDropList* list_ = nullptr;
  common::CGradientProgressCtrl* fileBar_ = nullptr;
  common::CGradientProgressCtrl* totalBar_ = nullptr;
  bool running_ = false;
  secure_delete::WipeSummary lastRun_;
  // Declared before the worker, which is joined first when the page goes: the run reports to them
  // until it has ended.
  std::unique_ptr<PageSink> sink_;
  std::unique_ptr<
      common::QueuedProgressSink<secure_delete::WipeRowResult, secure_delete::WipeSummary, secure_delete::WipeProgress>>
      queuedSink_;
  common::JobWorker worker_;
};

}  // namespace app
