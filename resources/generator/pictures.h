#pragma once
// The pictures of a language module: window backgrounds drawn to fit their dialog templates,
// skinned button strips, icons and the other bitmaps.
#include <QImage>
#include <QSize>
#include <QString>
#include <vector>

#include "common/string_table/string_table.h"
#include "form_reader.h"

namespace resgen {

// Background of a template, drawn from its root's "skin" (main, page, window, alarm) and its
// "DECO_" pieces; the title of a window comes from its title text.
QImage PaintBackground(const Form& form, const common::StringTable& texts);

// One skinned button face: its style (nav, title-min, title-close, primary, secondary, danger,
// tile, hint, and the single-cell badge, badge-off and badge-stopped), cell size, icon and label.
struct FaceDesign {
  int id = 0;
  QString style;
  QSize size;
  QString icon;
  QString label;
  QString sublabel;
  bool FourState() const { return !style.startsWith(QLatin1String("badge")); }
};
// Lines "id  style  WxH  icon  label[  sublabel]" separated by tabs; '#' starts a comment line.
std::vector<FaceDesign> ReadFaces(const QString& path);
// The strip: four cells side by side (normal, hover, pressed, selected), or one for a badge.
QImage PaintFaceStrip(const FaceDesign& face);

// Other pictures: lines "TYPE  name  kind  WxH", stored as TYPE/name.png (kinds: app-icon,
// tray-icon, list-icons, notifier, and the style sheet's check-mark, arrow-down, arrow-up).
struct PictureDesign {
  QString type;
  QString name;  // the id of an ICON, BITMAP or BACKGROUND
  QString kind;
  QSize size;
};
std::vector<PictureDesign> ReadPictures(const QString& path);
QImage PaintPicture(const PictureDesign& picture);

}  // namespace resgen
