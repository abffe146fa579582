#pragma once
// The support request window (dialog template 132): the user's name, address, kind of question,
// subject, message and an optional attached file, and consent to the system report. Submitting
// checks the entries, then collects the report and posts the form on the session's worker while
// the window shows what it is doing; the outcome is told in a box and the window closes. Closing
// while the form is on its way stops it (common/support_forms_ui/CSupportFormDlg.h).
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "common/support_forms_ui/CSupportFormDlg.h"
#include "surveyor/support_request.h"

namespace surveyor {

class CTeskarReportDlg : public common::CSupportFormDlg {
  Q_OBJECT

 public:
  // The background colour of the consent buttons (0xFDFDFC as the skin names colours).
  static constexpr unsigned kConsentBackground = 0xFDFDFC;

  explicit CTeskarReportDlg(std::unique_ptr<SupportUploadSession> session, QWidget* parent = nullptr);
  ~CTeskarReportDlg() override;

  // How the browse button asks for a file: the chosen file's Windows path, nullopt when cancelled.
  // The suite's file dialog over the machine's drives unless a test sets another.
  using FileChooser = std::function<std::optional<std::string>(QWidget* parent)>;
  void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

  // The controls' values, as the form sends them (the message's line breaks as CR LF).
  SupportRequest ReadControls() const;
  const SupportUploadSession& Session() const { return *session_; }

 protected:
  void RequestJobStop() override { session_->RequestStop(); }

 private:
  void Browse();
  void Submit();

  FileChooser chooseFile_;
  // Stopped and joined before the base's sinks go, which it reports to.
  std::unique_ptr<SupportUploadSession> session_;
};

}  // namespace surveyor
