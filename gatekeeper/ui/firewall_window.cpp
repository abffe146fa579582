/*
 * Builds the firewall status dialog: two word-wrapped labels and a Close button, with the status
 * label reading the checking text until an answer arrives. The constructor runs the query on the
 * JobWorker and queues its result back to the window thread. There Show stores the result in
 * shown_, fills both labels from StatusText and AdviceText, hides an empty advice, resizes and
 * emits statusShown. The two text methods read only shown_, so they also answer correctly before
 * the query returns.
 */
#include "gatekeeper/ui/firewall_window.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "common/resources/resource_module.h"
#include "common/skin/CSkinnedDialog.h"
#include "common/skin/window_placement.h"
#include "gatekeeper/gatekeeper_ids.h"

namespace gatekeeper {

FirewallStatusWindow::FirewallStatusWindow(StatusQuery query, QWidget* parent)
    : QDialog(parent), status_(new QLabel(this)), advice_(new QLabel(this)) {
  setWindowTitle(common::ResourceQText(IDS_FIREWALL_TITLE));
  setLocale(common::ModuleLocale());
  for (QLabel* label : {status_, advice_}) {
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the commands can be copied
  }
  status_->setText(common::ResourceQText(IDS_FIREWALL_CHECKING));
  advice_->hide();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(advice_);
  layout->addWidget(buttons);
  setMinimumWidth(420);

  // The query is moved into the worker's lambda, so the worker owns it; the stop token is not
  // read, so a running query cannot be cut short through it.
  worker_.Start([this, query = std::move(query)](std::stop_token) {
    const platform::HostFirewallStatus status = query();
    // Queued to the window thread; the worker is joined before the window goes.
    QMetaObject::invokeMethod(
        this, [this, status] { Show(status); }, Qt::QueuedConnection);
  });
}

// Blocks until the query has returned; a Show still queued then is dropped by Qt together with its
// context object, this window.
FirewallStatusWindow::~FirewallStatusWindow() { worker_.Join(); }

void FirewallStatusWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // WA_Moved is set once the window was placed explicitly, so only an unplaced window is centred:
  // on its parent's top-level window, or on the screen with no parent.
  if (!testAttribute(Qt::WA_Moved)) common::PlaceCentred(*this, parentWidget() ? parentWidget()->window() : nullptr);
}

void FirewallStatusWindow::Show(const platform::HostFirewallStatus& status) {
  shown_ = status;
  status_->setText(StatusText());
  advice_->setText(AdviceText());
  // Empty advice means Active or no answer yet; the label then takes no space in the layout.
  advice_->setVisible(!advice_->text().isEmpty());
  adjustSize();
  emit statusShown();
}

QString FirewallStatusWindow::StatusText() const {
  if (!shown_) return common::ResourceQText(IDS_FIREWALL_CHECKING);
  switch (shown_->state) {
    case platform::HostFirewallStatus::State::Active:
      // The guard's name fills the "%1" of the active text, read from the std::string as UTF-8.
      return common::ResourceQText(IDS_FIREWALL_ACTIVE).arg(QString::fromStdString(shown_->guard));
    case platform::HostFirewallStatus::State::Inactive: return common::ResourceQText(IDS_FIREWALL_INACTIVE);
    case platform::HostFirewallStatus::State::Unknown: return common::ResourceQText(IDS_FIREWALL_UNKNOWN);
  }
  // Reached only with a state outside the three cases; the label is then empty.
  return {};
}

QString FirewallStatusWindow::AdviceText() const {
  // Inactive and Unknown both get the how-to text; only Active, or no answer yet, gets none.
  if (!shown_ || shown_->state == platform::HostFirewallStatus::State::Active) return {};
  return common::ResourceQText(IDS_FIREWALL_HOW_TO_TURN_ON);
}

}  // namespace gatekeeper
