/*
 * Decodes a picture from a language module and flattens it onto a pixmap, first filled with an
 * optional background colour.
 */
#include "common/skin/CEnBitmap.h"

#include <QPainter>

#include "common/resources/resource_module.h"

namespace common {

bool CEnBitmap::LoadImage(int resourceId, std::string_view resourceType, const ResourceModule* module,
                          std::optional<COLORREF> background) {
  if (!module) module = CurrentResourceModule();
  // With no module given and none current, it fails without touching pixmap_.
  if (!module) return false;
  const QImage picture = module->Picture(resourceId, resourceType);
  if (picture.isNull()) return false;

  QPixmap pixmap(picture.size());
  // Without a background, the pixmap starts transparent, so the picture's own alpha is kept.
  pixmap.fill(background ? ColorFromColorRef(*background) : QColor(Qt::transparent));
  QPainter painter(&pixmap);
  painter.drawImage(0, 0, picture);
  painter.end();
  // pixmap_ is replaced only after the picture has decoded, so a failed load keeps the previous
  // pixmap.
  pixmap_ = std::move(pixmap);
  return true;
}

}  // namespace common
