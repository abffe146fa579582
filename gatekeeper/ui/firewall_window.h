#pragma once
// gatekeeper's window, shown when the host has no firewall tool of its own to open: whether a host
// firewall guards the computer and, when none is seen to, how to turn one on. The host is asked on
// a worker; the window says it is checking meanwhile.
#include <QDialog>
#include <functional>

#include "common/jobs/job.h"
#include "platform/host_firewall.h"

class QLabel;

namespace gatekeeper {

class FirewallStatusWindow : public QDialog {
  Q_OBJECT

 public:
  using StatusQuery = std::function<platform::HostFirewallStatus()>;

  // query: how the host is asked (platform::hostFirewallStatus unless a test gives another).
  explicit FirewallStatusWindow(
      StatusQuery query = [] { return platform::hostFirewallStatus(); }, QWidget* parent = nullptr);
  ~FirewallStatusWindow() override;

  // The status shown; nullopt while the host is being asked.
  const std::optional<platform::HostFirewallStatus>& Shown() const { return shown_; }
  QString StatusText() const;
  QString AdviceText() const;

 signals:
  void statusShown();

 protected:
  // Opens centred on the screen: the program has no other window.
  void showEvent(QShowEvent* event) override;

 private:
  void Show(const platform::HostFirewallStatus& status);

  QLabel* status_;
  QLabel* advice_;
  std::optional<platform::HostFirewallStatus> shown_;
  common::JobWorker worker_;
};

}  // namespace gatekeeper
