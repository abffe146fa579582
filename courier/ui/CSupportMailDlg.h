#pragma once
// The support mail window (dialog template 103): the sender's and the recipient's addresses, a
// subject and a message, all empty at start. Sending checks them and posts the mail's form on the
// session's worker while the window shows it; the outcome is told in a box and the window closes.
// Closing while the mail is on its way stops it (common/support_forms_ui/CSupportFormDlg.h).
#include <memory>

#include "common/support_forms_ui/CSupportFormDlg.h"
#include "courier/support_mail.h"

namespace courier {

class CSupportMailDlg : public common::CSupportFormDlg {
  Q_OBJECT

 public:
  explicit CSupportMailDlg(std::unique_ptr<SupportMailSession> session, QWidget* parent = nullptr);
  ~CSupportMailDlg() override;

  // The controls' values, as the form sends them (the message's line breaks as CR LF).
  SupportMail ReadControls() const;

 protected:
  void RequestJobStop() override { session_->RequestStop(); }

 private:
  void Send();

  // Stopped and joined before the base's sinks go, which it reports to.
  std::unique_ptr<SupportMailSession> session_;
};

}  // namespace courier
