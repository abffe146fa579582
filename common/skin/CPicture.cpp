/*
 * Loads a picture resource from a resource module into a QImage and draws it scaled; each failed
 * step shows an error box and leaves the picture empty with size zero.
 */
#include "common/skin/CPicture.h"

#include <QPainter>

#include "common/message_box.h"
#include "common/resources/resource_module.h"

namespace common {
namespace {

bool Fail(const char* text) {
  MessageBoxes().Show(text, "CPicture Error", MB_OK | MB_ICONERROR);
  return false;
}

}  // namespace

bool CPicture::Load(int resourceId, std::string_view resourceType, const ResourceModule* module) {
  // Cleared before any check, so a failed load never keeps the previous picture.
  image_ = QImage();
  size_ = 0;
  if (!module) module = CurrentResourceModule();
  if (!module || !module->HasPicture(resourceId, resourceType)) return Fail("FindResource() Failed\t");
  const QByteArray data = module->PictureData(resourceId, resourceType);
  if (data.isEmpty()) return Fail("LoadResource() Failed\t");
  QImage image = QImage::fromData(data);
  if (image.isNull()) return Fail("IPicture interface is not supported\t");
  image_ = std::move(image);
  // The byte count of the encoded resource data, not of the decoded image.
  size_ = data.size();
  return true;
}

bool CPicture::Render(QPainter& painter, const QRect& rect) const {
  if (image_.isNull()) return false;
  painter.drawImage(rect, image_);
  return true;
}

}  // namespace common
