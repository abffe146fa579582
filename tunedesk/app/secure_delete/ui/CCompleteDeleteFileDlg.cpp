/*
 * Builds the secure-deletion page from its skin template, fills the list from the hand-over file
 * and runs one wipe at a time on a worker. Destroy copies the rows and hands them, with the file
 * layer, to a fresh CSecureWipe on the worker. The run reports to queuedSink_, which passes each
 * call to PageSink on the window thread. PageSink shows the current item, both bars and each row's
 * result, and its Finished clears running_, keeps the summary and shows any shell-folder refusals.
 * running_ is the flag that blocks a second run and a close while a run goes.
 */
#include "tunedesk/app/secure_delete/ui/CCompleteDeleteFileDlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <utility>

#include "common/message_box.h"
#include "common/resources/resource_module.h"
#include "common/skin/CGradientProgressCtrl.h"
#include "common/skin/machine_file_dialog.h"
#include "common/skin/skin_ui_loader.h"
#include "platform/paths.h"
#include "tunedesk/app/secure_delete/ui/CFileDropList.h"
#include "tunedesk/app/secure_delete/ui/secure_delete_ids.h"
#include "tunedesk/app/tunedesk_context.h"

namespace app {

using namespace secure_delete_ids;

namespace {

// Template 136 names the list's own class.
std::unique_ptr<common::CSkinUiLoader> DropListLoader() {
  // Registering the class makes the template's list control a CFileDropList. The loader is a
  // temporary that lives only through the base constructor's call.
  auto loader = std::make_unique<common::CSkinUiLoader>();
  loader->RegisterWidgetClass(QStringLiteral("CFileDropList"),
                              [](QWidget* parent) { return new CFileDropList(parent); });
  return loader;
}

// The add command's dialog: several files of the machine.
std::vector<std::string> ChooseFilesWithDialog(QWidget* parent) {
  return common::MachineFileDialog::Choose(common::MachineFileDialog::Choice::Files, parent);
}

}  // namespace

// The run's reports on the window thread, in the page's controls.
class CCompleteDeleteFileDlg::PageSink final : public secure_delete::WipeSink {
 public:
  explicit PageSink(CCompleteDeleteFileDlg& page) : page_(page) {}

  void CurrentItem(const std::string& item) override {
    if (auto* label = page_.Control<QLabel>(IDC_CURRENT_ITEM)) label->setText(QString::fromStdString(item));
  }
  void CountersChanged(const secure_delete::WipeProgress& progress) override {
    if (page_.fileBar_) {
      // A file's first report (filePass 0) only resets the range to the seven passes. Later
      // reports, including kWipePasses + 1 after the delete, move the position.
      if (progress.filePass == 0)
        page_.fileBar_->SetRange(1, secure_delete::kWipePasses);
      else
        page_.fileBar_->SetPos(progress.filePass);
    }
    if (page_.totalBar_) {
      // The range is set again only when the end changes, since a folder's files grow overallEnd
      // one by one: two rows, one a folder of three files, end at 5. overallEnd_ starts at -1, so
      // a run's first report always sets the range.
      if (int(progress.overallEnd) != overallEnd_) {
        overallEnd_ = int(progress.overallEnd);
        page_.totalBar_->SetRange(1, overallEnd_);
      }
      page_.totalBar_->SetPos(int(progress.overallPosition));
    }
  }
  void RowChanged(size_t, const secure_delete::WipeRowResult& row) override {
    // The row is found by key, not by index, so the result lands on the right row when the list
    // changed during the run.
    page_.list_->Rows().SetResult(row.key, common::ResourceQText(row.destroyed ? IDS_DESTROYED : IDS_NOT_DESTROYED));
    page_.list_->FitColumns();
    // Refusals are only gathered here, and Finished shows them once the run is over.
    if (const auto& refused = row.refusedShellFolder)
      refusals_.push_back(common::ResourceQText(IDS_SHELL_FOLDER_REFUSED)
                              .arg(QString::fromStdString(refused->path), QString::fromStdString(refused->hostFolder))
                              .toStdString());
  }
  void Finished(const secure_delete::WipeSummary& summary) override {
    // Reset so that the next run's first report sets the total bar's range anew.
    overallEnd_ = -1;
    page_.running_ = false;
    page_.lastRun_ = summary;
    // Rows refused before anything was touched say why once the run is over, not in its midst.
    for (const std::string& refusal : std::exchange(refusals_, {}))
      common::MessageBoxes().Show(refusal, common::ResourceText(IDS_MESSAGE_CAPTION),
                                  common::MB_OK | common::MB_ICONWARNING);
    // Emitted after running_ is cleared, so a listener may already start the next run.
    emit page_.wipeFinished();
  }

 private:
  CCompleteDeleteFileDlg& page_;
  int overallEnd_ = -1;
  std::vector<std::string> refusals_;
};

// An empty installDir takes the process's InstallDir. sink_ is built before queuedSink_, which is
// given a reference to it.
CCompleteDeleteFileDlg::CCompleteDeleteFileDlg(QWidget* parent, std::shared_ptr<secure_delete::WipeFileSystem> files,
                                               std::string installDir)
    : CSkinnedDialog(kTemplateId, Frame::Child, parent, DropListLoader().get()),
      installDir_(installDir.empty() ? Context().installDir : std::move(installDir)),
      files_(std::move(files)),
      chooseFiles_(ChooseFilesWithDialog),
      sink_(std::make_unique<PageSink>(*this)),
      queuedSink_(std::make_unique<common::QueuedProgressSink<secure_delete::WipeRowResult, secure_delete::WipeSummary,
                                                              secure_delete::WipeProgress>>(this, *sink_)) {
  SetUpControls();
  list_->AddPaths(secure_delete::ReadHandOverList(installDir_), FileDropModel::SizeText::Short);
}

CCompleteDeleteFileDlg::~CCompleteDeleteFileDlg() {
  // The run is stopped and joined before the hand-over list goes and before the sinks it reports
  // to are destroyed with the members.
  worker_.StopAndJoin();
  secure_delete::RemoveHandOverList(installDir_);
}

void CCompleteDeleteFileDlg::SetUpControls() {
  list_ = Control<CFileDropList>(IDC_FILE_LIST);
  if (!list_) list_ = new CFileDropList(this);  // a module without the template: the page still works
  fileBar_ = Control<common::CGradientProgressCtrl>(IDC_FILE_PROGRESS);
  totalBar_ = Control<common::CGradientProgressCtrl>(IDC_TOTAL_PROGRESS);
  // A bar the template lacks is skipped.
  for (auto [bar, endColor] : {std::pair{fileBar_, kFileBarEndColor}, std::pair{totalBar_, kTotalBarEndColor}}) {
    if (!bar) continue;
    bar->SetStartColor(kBarStartColor);
    bar->SetEndColor(endColor);
    bar->SetBkColor(kBarBackgroundColor);
    bar->SetTextColor(kBarPercentColor);
    bar->ShowPercent(true);
  }
  common::SetStaticColors(Control(IDC_CURRENT_ITEM), kCurrentItemColor);

  if (auto* add = Control<QAbstractButton>(IDC_ADD_FILES))
    connect(add, &QAbstractButton::clicked, this, [this] { AddChosenFiles(); });
  if (auto* clear = Control<QAbstractButton>(IDC_CLEAR_LIST))
    connect(clear, &QAbstractButton::clicked, this, [this] { ClearList(); });
  if (auto* destroy = Control<QAbstractButton>(IDC_DESTROY))
    connect(destroy, &QAbstractButton::clicked, this, [this] { Destroy(); });
}

void CCompleteDeleteFileDlg::AddChosenFiles() { list_->AddPaths(chooseFiles_(this), FileDropModel::SizeText::Bytes); }

bool CCompleteDeleteFileDlg::MayClose() {
  if (!running_) return true;
  // The box stays while running_ holds and goes by itself once Finished clears it. The close is
  // refused either way.
  common::MessageBoxes().ShowResourceWhile(IDS_CLOSE_REFUSED_BUSY, IDS_MESSAGE_CAPTION,
                                           common::MB_OK | common::MB_ICONINFORMATION, [this] { return running_; });
  return false;
}

void CCompleteDeleteFileDlg::ClearList() {
  // A run in progress keeps its own copy of the rows; its results for rows gone are dropped.
  list_->Rows().Clear();
  list_->FitColumns();
}

void CCompleteDeleteFileDlg::Destroy() {
  if (running_) return;  // one run at a time
  const int answer = common::MessageBoxes().ShowResource(IDS_CONFIRM_DESTROY, IDS_MESSAGE_CAPTION,
                                                         common::MB_OKCANCEL | common::MB_ICONINFORMATION);
  if (answer != common::IDOK) return;
  // The rows are copied, so clearing or adding rows during the run does not change what it wipes.
  std::vector<secure_delete::WipeItem> items = list_->Rows().Items();
  // Set before the join and the start, so a second click or a close in between is refused.
  running_ = true;
  // A run before this one has posted its summary already: its thread is only returning.
  worker_.Join();
  // The lambda holds its own reference to the file layer, so SetFiles affects only later runs. The
  // sink is a raw pointer to queuedSink_, which the destructor keeps alive until the worker is
  // joined.
  worker_.Start([files = files_, items = std::move(items), sink = queuedSink_.get()](std::stop_token stop) {
    // A fresh engine for each run; Run itself also resets the summary and counters.
    secure_delete::CSecureWipe(files).Run(items, stop, *sink);
  });
}

}  // namespace app
