/*
 * A QPushButton that paints itself from a CBackGrdBmp strip, picking the cell from its selected,
 * pressed and hover state. Until a strip is loaded, it draws as a plain button. Dialog templates
 * set bitmapId and fourState as properties, and ApplyTemplateFace loads the face they name. The
 * enter, move and leave handlers track hover, and each one repaints.
 */
#include "common/skin/CBackGrdButton.h"

#include <QMouseEvent>
#include <QPainter>

namespace common {

int CBackGrdButton::CellIndex(bool selected, bool pressed, bool hover) {
  // Selected wins over pressed, and pressed wins over hover; for example, a button that is hovered
  // and pressed gives 2.
  if (selected) return 3;
  if (pressed) return 2;
  if (hover) return 1;
  return 0;
}

CBackGrdButton::CBackGrdButton(QWidget* parent) : QPushButton(parent) {
  // Enter never reaches a dialog's buttons (the skinned dialogs swallow it).
  setAutoDefault(false);
  // With mouse tracking on, move events arrive without a pressed button, so hover is picked up
  // even if the enter notice was missed.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
}

bool CBackGrdButton::SetBitmap(int resourceId, std::string_view resourceType, COLORREF transparentColor, bool fourState,
                               const ResourceModule* module) {
  if (!strip_.Load(resourceId, resourceType, fourState, module)) return false;
  // The colour and size change only after the strip has loaded.
  transparentColor_ = transparentColor;
  // The size is fixed to one cell: a four-state strip 80 pixels wide gives a button 20 pixels
  // wide.
  setFixedSize(strip_.CellWidth(), strip_.Height());
  update();
  return true;
}

bool CBackGrdButton::ApplyTemplateFace(const ResourceModule* module) {
  // A bitmapId of zero or less means no face, and SetBitmap is not called.
  return bitmapId_ > 0 && SetBitmap(bitmapId_, kButtonFaceType, kSkinTransparentColor, fourState_, module);
}

void CBackGrdButton::SetSelected() {
  selected_ = true;
  update();
}

void CBackGrdButton::ClearSelected() {
  selected_ = false;
  update();
}

QSize CBackGrdButton::sizeHint() const {
  return strip_.IsLoaded() ? QSize(strip_.CellWidth(), strip_.Height()) : QPushButton::sizeHint();
}

void CBackGrdButton::paintEvent(QPaintEvent* event) {
  if (!strip_.IsLoaded()) {
    QPushButton::paintEvent(event);
    return;
  }
  QPainter painter(this);
  // A disabled button keeps its current cell but is painted at 45% opacity.
  if (!isEnabled()) painter.setOpacity(0.45);
  strip_.Draw(painter, CurrentCellIndex(), 0, 0, transparentColor_);
}

void CBackGrdButton::mousePressEvent(QMouseEvent* event) {
  // A selected button (the page shown) cannot be clicked again; the press goes nowhere else either.
  if (selected_ && event->button() == Qt::LeftButton) {
    // Accepting the event stops it from reaching the parent, and skipping the base handler keeps
    // the button from going down or emitting a click.
    event->accept();
    return;
  }
  QPushButton::mousePressEvent(event);
}

void CBackGrdButton::mouseMoveEvent(QMouseEvent* event) {
  // The first move after a leave turns hover on once; later moves only pass through.
  if (!tracking_) {
    tracking_ = true;
    hover_ = true;
    update();
  }
  QPushButton::mouseMoveEvent(event);
}

void CBackGrdButton::enterEvent(QEnterEvent* event) {
  tracking_ = true;
  hover_ = true;
  update();
  QPushButton::enterEvent(event);
}

void CBackGrdButton::leaveEvent(QEvent* event) {
  // Clearing tracking_ lets the next move or enter turn hover on again.
  tracking_ = false;
  hover_ = false;
  update();
  QPushButton::leaveEvent(event);
}

}  // namespace common
