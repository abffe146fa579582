/*
 * Connects a cleaner dialog's frame buttons: minimise calls showMinimized, and both the close id
 * and IDCANCEL reject the dialog; a button the template lacks is skipped.
 */
#include "tunedesk/cleaning/ui/cleaner_dialog_frame.h"

#include <QAbstractButton>

#include "common/skin/CSkinnedDialog.h"

namespace cleaning {
namespace {

constexpr int IDC_MINIMIZE = 1004;
constexpr int IDC_CLOSE = 1005;
constexpr int IDCANCEL = 2;

}  // namespace

void ConnectFrameButtons(common::CSkinnedDialog& dialog) {
  if (auto* minimize = dialog.Control<QAbstractButton>(IDC_MINIMIZE))
    QObject::connect(minimize, &QAbstractButton::clicked, &dialog, &QWidget::showMinimized);
  for (const int id : {IDC_CLOSE, IDCANCEL})
    if (auto* close = dialog.Control<QAbstractButton>(id))
      QObject::connect(close, &QAbstractButton::clicked, &dialog, &QDialog::reject);
}

}  // namespace cleaning
