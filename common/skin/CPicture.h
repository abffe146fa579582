#pragma once
// A picture of the language module, loaded by number and type.
#include <QImage>
#include <string_view>

class QPainter;
class QRect;

namespace common {

class ResourceModule;

class CPicture {
 public:
  // Finds picture resourceId of resourceType in module (nullptr: the current module) and decodes it.
  // Every failure is reported in a box captioned "CPicture Error" with an error icon: a missing
  // resource ("FindResource() Failed\t"), an empty one ("LoadResource() Failed\t") or data that is
  // no readable picture ("IPicture interface is not supported\t"). On failure the picture is empty.
  bool Load(int resourceId, std::string_view resourceType, const ResourceModule* module = nullptr);
  // Draws the picture scaled into rect; false when nothing is loaded.
  bool Render(QPainter& painter, const QRect& rect) const;

  bool IsLoaded() const { return !image_.isNull(); }
  int Width() const { return image_.width(); }    // pixels
  int Height() const { return image_.height(); }  // pixels
  qsizetype Size() const { return size_; }        // bytes of the stored picture
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
  qsizetype size_ = 0;
};

}  // namespace common
