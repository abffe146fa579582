#pragma once
// The support request window (dialog template 132): the user's name, address, kind of question,
// subject, message and an optional attached file, and consent to the system report. Submitting
// checks the entries, then collects the report and posts the form on the session's worker while
// the window shows what it is doing; the outcome is told in a box and the window closes. Closing
// while the form is on its way stops it.
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "common/jobs_ui/queued_progress_sink.h"
#include "common/skin/CSkinnedDialog.h"
#include "common/support_forms/form_post.h"
#include "surveyor/support_request.h"

namespace surveyor {

class CTeskarReportDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  // The background colour of the consent buttons (0xFDFDFC as the skin names colours).
  static constexpr unsigned kConsentBackground = 0xFDFDFC;

  explicit CTeskarReportDlg(std::unique_ptr<SupportUploadSession> session, QWidget* parent = nullptr);
  ~CTeskarReportDlg() override;

  // How the browse button asks for a file: the chosen host path, nullopt when cancelled. The
  // system's open-file dialog unless a test sets another.
  using FileChooser = std::function<std::optional<QString>(QWidget* parent)>;
  void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

  // The controls' values, as the form sends them (the message's line breaks as CR LF).
  SupportRequest ReadControls() const;
  bool IsBusy() const { return session_->Running() || busy_; }
  const SupportUploadSession& Session() const { return *session_; }

  // Cancel (1005, and the system's close): a window that is sending stops the job first and closes
  // when it has ended.
  void reject() override;

 signals:
  // The job ended and its outcome was told (or the window was closed meanwhile).
  void submissionEnded(bool accepted);

 private:
  class WindowSink;

  void Browse();
  void Submit();
  void Confirm();
  void ShowProgress(const QString& text);
  void Ended(const common::FormPostOutcome& outcome);
  void StopAndClose(bool confirmed);

  FileChooser chooseFile_;
  QString phaseText_;
  bool busy_ = false;
  std::optional<bool> closeWhenEnded_;  // set when the window was closed while sending: confirmed or not
  std::unique_ptr<WindowSink> sink_;
  std::unique_ptr<common::QueuedProgressSink<std::string, common::FormPostOutcome>> queued_;
  // Last: stopped and joined first, while the sinks it reports to still live.
  std::unique_ptr<SupportUploadSession> session_;
};

}  // namespace surveyor
