#pragma once
// What the support programs' windows share: a form whose job (collecting, sending) runs on the
// window's session worker while a label says what it does; the outcome told in a box, after which
// the window closes as confirmed. Cancel, close and the confirming button while the job runs ask it
// to stop and close the window once it has ended (a form that went through is still told).
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/jobs_ui/queued_progress_sink.h"
#include "common/skin/CSkinnedDialog.h"
#include "common/support_forms/form_checks.h"
#include "common/support_forms/form_post.h"

namespace common {

class CSupportFormDlg : public CSkinnedDialog {
  Q_OBJECT

 public:
  struct Layout {
    int progressLabelId = 0;         // the label that shows the job's phase
    std::vector<int> idleButtonIds;  // buttons that only work while no job runs
    int confirmButtonId = 0;         // closes as confirmed
    int outcomeCaptionId = 0;        // caption of the outcome box
    int acceptedTextId = 0;          // the outcome when the server accepted the form
  };

  CSupportFormDlg(int templateId, Layout layout, QWidget* parent = nullptr);
  ~CSupportFormDlg() override;

  bool IsBusy() const { return busy_; }
  void reject() override;

 signals:
  // The job ended and its outcome was told (or the window was closed meanwhile).
  void submissionEnded(bool accepted);

 protected:
  // The sink a window hands its job: every report is carried to the window thread.
  FormJobSink& JobSink();
  // Tells the window that its job started (false: it did not, nothing changes).
  void JobStarted(bool started);
  // Asks the window's job to stop.
  virtual void RequestJobStop() = 0;
  // The text of a line edit, and of a multi-line edit with its line breaks as CR LF (as the forms
  // send them); "" when the template has no such control.
  std::string LineText(int controlId) const;
  std::string MultiLineText(int controlId) const;
  // A failed check: the box without owner (information icon), then the focus to the control.
  void ShowCheckFailure(const FormCheckFailure& failure, int captionId);

 private:
  class WindowSink;

  void Confirm();
  void StopAndClose(bool confirmed);
  void ShowProgress(const QString& text);
  void SetIdleButtonsEnabled(bool enabled);
  void Ended(const FormPostOutcome& outcome);

  Layout layout_;
  QString phaseText_;
  bool busy_ = false;
  std::optional<bool> closeWhenEnded_;  // set when the window was closed while busy: confirmed or not
  std::unique_ptr<WindowSink> sink_;
  std::unique_ptr<QueuedProgressSink<std::string, FormPostOutcome>> queued_;
};

}  // namespace common
