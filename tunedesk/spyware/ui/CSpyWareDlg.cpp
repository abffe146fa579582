/*
 * Opens the spyware page's windows: the scan button, the history button and message 14024 each
 * open one spyware or history window on the page's install folder. The window is deleted when it
 * closes, and window_, a QPointer, then turns null so the next command can open a new window.
 */
#include "tunedesk/spyware/ui/CSpyWareDlg.h"

#include <QAbstractButton>

#include "common/messaging/window_message_event.h"
#include "common/resources/resource_module.h"
#include "common/skin/CBackGrdButton.h"
#include "platform/paths.h"
#include "tunedesk/spyware/ui/CSpywareHistoryDlg.h"
#include "tunedesk/spyware/ui/CSpywareRepairDlg.h"

namespace spyware {

CSpyWareDlg::CSpyWareDlg(QWidget* parent) : CSpyWareDlg(platform::installDir(), parent) {}

CSpyWareDlg::CSpyWareDlg(std::string installDir, QWidget* parent)
    : CSkinnedDialog(kTemplateId, Frame::Child, parent), installDir_(std::move(installDir)) {
  // When the template lacks a control, that command stays unconnected.
  if (auto* scan = Control<common::CBackGrdButton>(IDC_SPYWARE_SCAN)) {
    scan->SetToolTipText(common::ResourceQText(IDS_SPYWARE_SCAN_TIP));
    connect(scan, &QAbstractButton::clicked, this, &CSpyWareDlg::ScanCommand);
  }
  if (auto* history = Control<QAbstractButton>(IDC_SPYWARE_HISTORY))
    connect(history, &QAbstractButton::clicked, this, &CSpyWareDlg::HistoryCommand);
}

void CSpyWareDlg::customEvent(QEvent* event) {
  // Only the import message is handled here; every other event goes on to the skinned dialog.
  if (common::WindowMessageEvent::MessageOf(event) == WM_SPYWARE_IMPORT)
    ImportCommand();
  else
    CSkinnedDialog::customEvent(event);
}

void CSpyWareDlg::ScanCommand() {
  // While a window is still open, the command does nothing.
  if (!window_) Open(new CSpywareRepairDlg(RepairMode::Scan, installDir_, this));
}

void CSpyWareDlg::ImportCommand() {
  if (!window_) Open(new CSpywareRepairDlg(RepairMode::Import, installDir_, this));
}

void CSpyWareDlg::HistoryCommand() {
  if (!window_) Open(new CSpywareHistoryDlg(installDir_, this));
}

void CSpyWareDlg::Open(QDialog* window) {
  // Modal to the page without a nested event loop: the main window goes on handling its messages.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window_ = window;
  window->open();
}

}  // namespace spyware
