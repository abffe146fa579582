#include "common/skin/window_placement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace common {

void PlaceCentred(QWidget& window, const QWidget* over) {
  const bool onWindow = over && over->isVisible();
  QScreen* screen = onWindow ? over->screen() : QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  QRect frame = window.frameGeometry();
  frame.moveCenter(onWindow ? over->frameGeometry().center() : area.center());
  // Whole on the screen, even when the window it belongs to hangs over the screen's edge.
  frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
  frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
  window.move(frame.topLeft());
}

}  // namespace common
