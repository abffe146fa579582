/*
 * Loads a picture strip through CPicture, splits it into equal cells and paints one cell with a
 * colour key made see-through. MaskedStrip builds the keyed copy lazily and reuses it until a
 * different transparent colour is asked for; Load discards it.
 */
#include "common/skin/CBackGrdBmp.h"

#include <QPainter>

namespace common {

bool CBackGrdBmp::Load(int resourceId, std::string_view resourceType, bool fourState, const ResourceModule* module) {
  // The old cache and cell width are cleared first, so a failed load leaves no stale cell size.
  masked_ = QImage();
  cellWidth_ = 0;
  if (!picture_.Load(resourceId, resourceType, module)) return false;
  cellWidth_ = CellWidthFor(picture_.Width(), fourState);
  return true;
}

const QImage& CBackGrdBmp::MaskedStrip(COLORREF transparentColor) const {
  if (!masked_.isNull() && maskedColor_ == transparentColor) return masked_;
  QImage strip = picture_.Image().convertToFormat(QImage::Format_ARGB32);
  const QRgb key = ColorFromColorRef(transparentColor).rgb();
  for (int y = 0; y < strip.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
    for (int x = 0; x < strip.width(); ++x) {
      // Only fully opaque pixels whose red, green and blue match the key become transparent, and
      // they are set to all zero.
      if (qAlpha(line[x]) == 255 && (line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
    }
  }
  masked_ = std::move(strip);
  maskedColor_ = transparentColor;
  return masked_;
}

void CBackGrdBmp::Draw(QPainter& painter, int index, int x, int y, COLORREF transparentColor) const {
  // Nothing is drawn before a successful Load, or when a four-state strip is under four pixels
  // wide, since its cell width is then 0.
  if (!IsLoaded() || cellWidth_ <= 0) return;
  // Example: with a cell width of 20, index 2 draws source columns 40 to 59 at x, y.
  painter.drawImage(QPoint(x, y), MaskedStrip(transparentColor), QRect(index * cellWidth_, 0, cellWidth_, Height()));
}

}  // namespace common
