#pragma once
// A picture of the language module turned into a pixmap ready for painting (whole-window
// backgrounds).
#include <QPixmap>
#include <optional>
#include <string_view>

#include "common/skin/colorref.h"

namespace common {

class ResourceModule;

class CEnBitmap {
 public:
  // Loads picture resourceId of resourceType from module (nullptr: the current module) into a new
  // pixmap of the picture's size, first filled with background when one is given (transparent parts
  // of the picture then show it). Fails silently: on failure the previous pixmap is kept.
  bool LoadImage(int resourceId, std::string_view resourceType, const ResourceModule* module = nullptr,
                 std::optional<COLORREF> background = std::nullopt);

  const QPixmap& Pixmap() const { return pixmap_; }
  bool IsNull() const { return pixmap_.isNull(); }
  QSize Size() const { return pixmap_.size(); }

 private:
  QPixmap pixmap_;
};

}  // namespace common
