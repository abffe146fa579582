/*
 * Connects the minimise button of a skinned window, if the window has one, to minimising it.
 */
#include "tunedesk/virus/ui/window_frame.h"

#include <QAbstractButton>

#include "common/skin/CSkinnedDialog.h"

namespace virus {

void ConnectMinimizeButton(common::CSkinnedDialog& window) {
  // Without that control, nothing is connected.
  if (auto* minimize = window.Control<QAbstractButton>(IDC_MINIMIZE))
    QObject::connect(minimize, &QAbstractButton::clicked, &window, &QWidget::showMinimized, Qt::QueuedConnection);
}

}  // namespace virus
