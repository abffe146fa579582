#pragma once
// A picture strip of equal cells side by side: four cells (the states of a skinned button) or one.
#include <QImage>
#include <string_view>

#include "common/skin/CPicture.h"
#include "common/skin/colorref.h"

class QPainter;

namespace common {

class CBackGrdBmp {
 public:
  // Cell width of a strip: a quarter of its width when it holds four states, else all of it.
  static int CellWidthFor(int fullWidth, bool fourState) { return fourState ? fullWidth / 4 : fullWidth; }

  // Loads the strip (failures are reported as CPicture reports them).
  bool Load(int resourceId, std::string_view resourceType, bool fourState, const ResourceModule* module = nullptr);
  // Draws cell index (the area starting at index times the cell width) at x, y, leaving out every
  // pixel of the transparent colour.
  void Draw(QPainter& painter, int index, int x, int y, COLORREF transparentColor) const;

  bool IsLoaded() const { return picture_.IsLoaded(); }
  int Width() const { return picture_.Width(); }
  int Height() const { return picture_.Height(); }
  int CellWidth() const { return cellWidth_; }

 private:
  const QImage& MaskedStrip(COLORREF transparentColor) const;

  CPicture picture_;
  int cellWidth_ = 0;
  // The strip with the transparent colour made see-through, kept for the last colour asked for.
  mutable QImage masked_;
  mutable COLORREF maskedColor_ = 0;
};

}  // namespace common
