// Skinned button strips: four cells (normal, hover, pressed, selected) drawn from one description.
#include <QFile>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QTextStream>
#include <functional>
#include <stdexcept>

#include "art.h"
#include "pictures.h"

namespace resgen {
namespace {

// Cell states in strip order. PaintFaceStrip casts the cell index straight to this enum, so cell 0
// is normal and cell 3 is selected.
enum State { kNormal = 0, kHover = 1, kPressed = 2, kSelected = 3 };

// Reads "WIDTHxHEIGHT", so "120x32" gives 120 by 32. It throws with where in the message when
// there are not exactly two parts, when either part is not an integer, or when the size is empty,
// so both "120x0" and "120x" are refused.
QSize ParseSize(const QString& text, const QString& where) {
  const QStringList parts = text.split(QLatin1Char('x'));
  bool wide = false, high = false;
  const QSize size(parts.value(0).toInt(&wide), parts.value(1).toInt(&high));
  if (parts.size() != 2 || !wide || !high || size.isEmpty())
    throw std::runtime_error((where + QStringLiteral(": bad size ") + text).toStdString());
  return size;
}

// Calls handle with the tab-separated fields of every line that is neither empty nor a '#' comment,
// and the line's place for error texts.
void ForEachDataLine(const QString& path, const std::function<void(const QStringList&, const QString&)>& handle) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    throw std::runtime_error((path + QStringLiteral(": cannot be opened")).toStdString());
  QTextStream in(&file);
  in.setEncoding(QStringConverter::Utf8);
  // Line numbers count every line, skipped ones included, so the place passed to handle matches
  // the line in the file. Only lines whose first character is '#' are comments; a '#' after
  // leading spaces is passed on as data.
  for (int lineNumber = 1; !in.atEnd(); ++lineNumber) {
    const QString line = in.readLine();
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    // SkipEmptyParts merges runs of tabs, so a field cannot be left empty in place, and readers
    // take "-" to mean an absent icon or label. Any exception thrown by handle leaves this loop.
    handle(line.split(QLatin1Char('\t'), Qt::SkipEmptyParts), path + QLatin1Char(':') + QString::number(lineNumber));
  }
}

// Icon and label centred together in the cell.
void DrawContent(QPainter& p, const QRectF& cell, const FaceDesign& face, const QColor& color, double fontSize) {
  // Centres the combined width of icon, gap and label. In a 120 px cell with an 18 px icon, the 7
  // px gap and a 50 px label, the content is 75 px wide and starts 37.5 px left of the centre. The
  // gap is dropped when either part is missing.
  const QFont font = HeadingFont(fontSize);
  const double iconSize = std::min(cell.height() * 0.5, 18.0);
  const double gap = face.icon.isEmpty() || face.label.isEmpty() ? 0 : 7;
  const double textWidth = QFontMetricsF(font).horizontalAdvance(face.label);
  const double contentWidth = (face.icon.isEmpty() ? 0 : iconSize) + gap + textWidth;
  double x = cell.center().x() - contentWidth / 2;
  if (!face.icon.isEmpty()) {
    DrawGlyph(p, face.icon, QRectF(x, cell.center().y() - iconSize / 2, iconSize, iconSize), color);
    x += iconSize + gap;
  }
  p.setPen(color);
  p.setFont(font);
  // The text box is the measured advance plus 2 px, left-aligned from x, so the label begins where
  // the centring placed it.
  p.drawText(QRectF(x, cell.top(), textWidth + 2, cell.height()), Qt::AlignLeft | Qt::AlignVCenter, face.label);
}

// Style "secondary" gives a light button with a blue-tinted border once active. "danger" uses the
// red accent, and any other style uses the blue one.
void PaintPushCell(QPainter& p, const QRectF& cell, const FaceDesign& face, State state) {
  const bool secondary = face.style == u"secondary";
  const Accent accent =
      face.style == u"danger" ? AccentNamed(QStringLiteral("red")) : AccentNamed(QStringLiteral("blue"));
  // The extra pixel kept at the bottom holds the shadow and the 1 px downward shift of the pressed
  // state.
  const QRectF body = cell.adjusted(1, 1, -1, -2).translated(0, state == kPressed ? 1 : 0);
  // For a 30 px body the radius is 8, while a 15 px body gets 6, which keeps short buttons from
  // turning into pills.
  const double radius = std::min(8.0, body.height() / 2.5);
  // A low shadow under the raised states.
  if (state != kPressed) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(15, 35, 66, secondary ? 22 : 45));
    p.drawRoundedRect(body.translated(0, 1.2), radius, radius);
  }
  QLinearGradient fill(body.topLeft(), body.bottomLeft());
  QColor text;
  if (secondary) {
    const QColor top = state == kHover ? colors::kBlue50 : state == kPressed ? QColor(0xDB, 0xE8, 0xFB) : Qt::white;
    fill.setColorAt(0, top);
    // The normal state shades down to a pale grey; the other states darken their top colour by 3%.
    fill.setColorAt(1, state == kNormal ? QColor(0xF3, 0xF6, 0xFA) : top.darker(103));
    p.setPen(QPen(state == kNormal ? QColor(0xC5, 0xD0, 0xDE) : colors::kBlue400, state == kSelected ? 2 : 1));
    text = state == kNormal ? colors::kText : colors::kBlue700;
  } else {
    // Hover is lighter at the top than normal, and pressed switches to two darker shades. Selected
    // keeps the normal fill and adds a 2 px near-white border.
    QColor top = accent.strong.lighter(state == kHover ? 122 : 112);
    QColor bottom = accent.strong;
    if (state == kPressed) {
      top = accent.strong.darker(108);
      bottom = accent.strong.darker(118);
    }
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(
        QPen(state == kSelected ? QColor(255, 255, 255, 200) : accent.strong.darker(125), state == kSelected ? 2 : 1));
    text = Qt::white;
  }
  p.setBrush(fill);
  p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  // The highlight line stops radius short of each end, so it stays inside the rounded corners.
  if (!secondary && state != kPressed) {
    // Light catching the upper edge.
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.drawLine(QPointF(body.left() + radius, body.top() + 1.5), QPointF(body.right() - radius, body.top() + 1.5));
  }
  // Bodies 40 px or taller get the larger 11.5 pt label.
  DrawContent(p, body, face, text, body.height() >= 40 ? 11.5 : 9.8);
}

// Normal cells draw no background, only the icon and label in muted colours. Hover and pressed add
// a translucent white plate; selected adds a white gradient plate, a teal bar and bold dark text.
void PaintNavCell(QPainter& p, const QRectF& cell, const FaceDesign& face, State state) {
  const QRectF body = cell.adjusted(4, 3, -4, -3);
  QColor iconColor(157, 180, 214);
  QColor textColor = colors::kOnDark;
  p.setPen(Qt::NoPen);
  if (state == kHover || state == kPressed) {
    p.setBrush(QColor(255, 255, 255, state == kHover ? 20 : 34));
    p.drawRoundedRect(body, 10, 10);
    iconColor = colors::kTeal400;
    textColor = Qt::white;
  } else if (state == kSelected) {
    QLinearGradient fill(body.topLeft(), body.bottomRight());
    fill.setColorAt(0, Qt::white);
    fill.setColorAt(1, QColor(0xE4, 0xEE, 0xFF));
    p.setBrush(fill);
    p.drawRoundedRect(body, 10, 10);
    p.setBrush(colors::kTeal500);
    // The teal bar leaves 12 px at top and bottom, so a 48 px body gets a 24 px bar.
    p.drawRoundedRect(QRectF(body.left() + 6, body.top() + 12, 4, body.height() - 24), 2, 2);
    iconColor = colors::kBlue600;
    textColor = colors::kNavy900;
  }
  const double iconSize = 22;
  // The 22 px icon sits 17 px into the body, and the label starts at 47, 8 px after the icon.
  DrawGlyph(p, face.icon, QRectF(body.left() + 17, body.center().y() - iconSize / 2, iconSize, iconSize), iconColor);
  p.setPen(textColor);
  DrawFittedText(p, QRectF(body.left() + 47, body.top(), body.width() - 50, body.height()),
                 Qt::AlignLeft | Qt::AlignVCenter, face.label, HeadingFont(10, state == kSelected));
}

// Every style starting with "title-" lands here. Only "title-close" draws the close glyph with red
// discs; any other draws the minimize glyph on white discs.
void PaintTitleCell(QPainter& p, const QRectF& cell, const FaceDesign& face, State state) {
  const bool close = face.style == u"title-close";
  p.setPen(Qt::NoPen);
  if (state != kNormal) {
    QColor disc = close ? colors::kRed500 : QColor(255, 255, 255, 45);
    if (state == kPressed) disc = close ? colors::kRed600 : QColor(255, 255, 255, 70);
    p.setBrush(disc);
    p.drawEllipse(cell.adjusted(1, 1, -1, -1));
  }
  // A 22% inset on each side leaves the glyph 56% of the cell, which is 16.8 px in a 30 px cell.
  const double inset = cell.width() * 0.22;
  DrawGlyph(p, close ? QStringLiteral("close") : QStringLiteral("minimize"),
            cell.adjusted(inset, inset, -inset, -inset), state == kNormal ? QColor(255, 255, 255, 190) : Qt::white,
            1.1);
}

void PaintTileCell(QPainter& p, const QRectF& cell, const FaceDesign& face, State state) {
  // The 12 px bottom inset leaves room for the shadow and for the 2 px drop of the pressed state.
  const QRectF body = cell.adjusted(8, 6, -8, -12).translated(0, state == kPressed ? 2 : 0);
  DrawShadow(p, body, 14, state == kHover || state == kSelected ? 12 : 8, state == kHover ? 34 : 20);
  p.setPen(
      QPen(state == kNormal || state == kPressed ? colors::kBorder : colors::kBlue400, state == kSelected ? 2 : 1));
  p.setBrush(state == kPressed ? colors::kBlue50 : colors::kCard);
  p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  // Icon on a tinted disc, title and a short description.
  const double disc = std::min(body.width(), body.height()) * 0.36;
  const QRectF discBox(body.center().x() - disc / 2, body.top() + body.height() * 0.12, disc, disc);
  QLinearGradient discFill(discBox.topLeft(), discBox.bottomRight());
  discFill.setColorAt(0, colors::kBlue500);
  discFill.setColorAt(1, colors::kTeal500);
  p.setPen(Qt::NoPen);
  p.setBrush(discFill);
  p.drawEllipse(discBox);
  const double inset = disc * 0.24;
  DrawGlyph(p, face.icon, discBox.adjusted(inset, inset, -inset, -inset), Qt::white, 1.1);
  p.setPen(state == kNormal ? colors::kText : colors::kBlue700);
  p.setFont(HeadingFont(12.5));
  const QRectF title(body.left() + 10, discBox.bottom() + 12, body.width() - 20, 26);
  p.drawText(title, Qt::AlignHCenter | Qt::AlignVCenter, face.label);
  p.setPen(colors::kTextSoft);
  // The description fills the space between the title and 12 px above the body's bottom, shrinking
  // its font until it fits.
  DrawFittedText(p,
                 QRectF(body.left() + 16, title.bottom() + 4, body.width() - 32, body.bottom() - title.bottom() - 12),
                 Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, face.sublabel, BodyFont(8.8));
}

// The normal state draws a grey dashed outline on a near-white fill; all other states use blue.
void PaintHintCell(QPainter& p, const QRectF& cell, const FaceDesign& face, State state) {
  const QRectF body = cell.adjusted(1.5, 1.5, -1.5, -1.5);
  QPen dashed(state == kNormal ? QColor(0xB6, 0xC3, 0xD4) : colors::kBlue400, 1.4, Qt::DashLine);
  dashed.setDashPattern({4, 3});
  p.setPen(dashed);
  p.setBrush(state == kNormal ? QColor(0xF8, 0xFA, 0xFD) : colors::kBlue50);
  p.drawRoundedRect(body, 10, 10);
  const double iconSize = std::min(26.0, body.height() * 0.45);
  DrawGlyph(p, face.icon, QRectF(body.left() + 16, body.center().y() - iconSize / 2, iconSize, iconSize),
            colors::kBlue500);
  p.setPen(colors::kText);
  p.setFont(HeadingFont(10));
  // Text begins after a 16 px margin, the icon and a 10 px gap, and both text boxes end 8 px
  // before the body's right edge. The label is bottom-aligned in the upper half, and the sublabel
  // is top-aligned below the middle.
  const double textLeft = body.left() + 26 + iconSize;
  p.drawText(QRectF(textLeft, body.top() + 4, body.width() - textLeft + body.left() - 8, body.height() / 2 - 2),
             Qt::AlignLeft | Qt::AlignBottom, face.label);
  p.setPen(colors::kTextSoft);
  p.setFont(BodyFont(8.5));
  p.drawText(QRectF(textLeft, body.center().y() + 3, body.width() - textLeft + body.left() - 8, body.height() / 2 - 6),
             Qt::AlignLeft | Qt::AlignTop, face.sublabel);
}

// Badges tell a state by colour: "badge" all is well, "badge-off" a warning, "badge-stopped" nothing runs.
void PaintBadge(QPainter& p, const QRectF& cell, const FaceDesign& face) {
  // No state is passed, so a badge looks the same in any cell. Any style other than "badge-off"
  // and "badge-stopped" gets the teal to blue fill.
  const QRectF body = cell.adjusted(2, 2, -2, -2);
  QLinearGradient fill(body.topLeft(), body.bottomRight());
  if (face.style == u"badge-off") {
    fill.setColorAt(0, colors::kAmber500);
    fill.setColorAt(1, colors::kRed600);
  } else if (face.style == u"badge-stopped") {
    fill.setColorAt(0, colors::kTextSoft);
    fill.setColorAt(1, colors::kNavy800);
  } else {
    fill.setColorAt(0, QColor(0x0D, 0x94, 0x88));
    fill.setColorAt(1, colors::kBlue600);
  }
  QPainterPath shape;
  shape.addRoundedRect(body, 12, 12);
  p.fillPath(shape, fill);
  // The highlight circle is clipped to the rounded shape, and the clip is removed again before the
  // icon and text are drawn.
  p.save();
  p.setClipPath(shape);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 30));
  p.drawEllipse(QPointF(body.right() - 14, body.top() + 10), 34, 34);
  p.restore();
  // Icon and label on the first line, the state below them.
  DrawGlyph(p, face.icon, QRectF(body.left() + 11, body.top() + 12, 26, 26), Qt::white, 1.2);
  p.setPen(Qt::white);
  DrawFittedText(p, QRectF(body.left() + 42, body.top() + 12, body.width() - 48, 26), Qt::AlignLeft | Qt::AlignVCenter,
                 face.label, HeadingFont(10.5));
  // Measured from the body's top: icon and label in the row from 12 to 38, a translucent rule at
  // 46, and the sublabel from 52 down to 4 px above the bottom.
  p.fillRect(QRectF(body.left() + 12, body.top() + 46, body.width() - 24, 1), QColor(255, 255, 255, 60));
  p.setPen(QColor(255, 255, 255, 225));
  DrawFittedText(p, QRectF(body.left() + 12, body.top() + 52, body.width() - 24, body.height() - 56),
                 Qt::AlignLeft | Qt::AlignVCenter, face.sublabel, BodyFont(8.4));
}

}  // namespace

// Each line needs at least four fields (id, style, size, icon), followed by an optional label and
// sublabel. A "-" icon or label becomes empty, while sublabel is taken as written. A named icon
// must be one DrawGlyph knows, or the read stops with an error naming the line. Faces keep file
// order.
std::vector<FaceDesign> ReadFaces(const QString& path) {
  std::vector<FaceDesign> faces;
  ForEachDataLine(path, [&](const QStringList& fields, const QString& where) {
    if (fields.size() < 4) throw std::runtime_error((where + QStringLiteral(": too few fields")).toStdString());
    FaceDesign face;
    face.id = fields[0].toInt();
    face.style = fields[1];
    face.size = ParseSize(fields[2], where);
    face.icon = fields[3] == u"-" ? QString() : fields[3];
    face.label = fields.value(4) == u"-" ? QString() : fields.value(4);
    face.sublabel = fields.value(5);
    if (!face.icon.isEmpty() && !GlyphNames().contains(face.icon))
      throw std::runtime_error((where + QStringLiteral(": unknown icon ") + face.icon).toStdString());
    faces.push_back(face);
  });
  return faces;
}

// Lays the cells out left to right, each face.size wide: four when FourState holds and one
// otherwise. The image starts transparent, so areas outside the rounded shapes stay see-through.
QImage PaintFaceStrip(const FaceDesign& face) {
  const int cells = face.FourState() ? 4 : 1;
  QImage strip(face.size.width() * cells, face.size.height(), QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  for (int cell = 0; cell < cells; ++cell) {
    const QRectF box(cell * face.size.width(), 0, face.size.width(), face.size.height());
    const auto state = State(cell);
    p.save();
    // The clip keeps one cell's shadows and borders from spilling into its neighbour, and restore
    // resets clip, pen and brush before the next cell.
    p.setClipRect(box);
    // The order of these checks matters. Nav, title-, tile and hint styles are matched first, then
    // any single-cell face is drawn as a badge, and only four-cell faces reach the push styles. A
    // four-cell face with any other style throws an error naming its id.
    if (face.style == u"nav")
      PaintNavCell(p, box, face, state);
    else if (face.style.startsWith(QLatin1String("title-")))
      PaintTitleCell(p, box, face, state);
    else if (face.style == u"tile")
      PaintTileCell(p, box, face, state);
    else if (face.style == u"hint")
      PaintHintCell(p, box, face, state);
    else if (!face.FourState())
      PaintBadge(p, box, face);
    else if (face.style == u"primary" || face.style == u"secondary" || face.style == u"danger")
      PaintPushCell(p, box, face, state);
    else
      throw std::runtime_error("button face " + std::to_string(face.id) + ": unknown style " +
                               face.style.toStdString());
    p.restore();
  }
  return strip;
}

// Each line must have exactly four fields, the last one a size. The first three are copied as text
// into the PictureDesign in field order.
std::vector<PictureDesign> ReadPictures(const QString& path) {
  std::vector<PictureDesign> pictures;
  ForEachDataLine(path, [&](const QStringList& fields, const QString& where) {
    if (fields.size() != 4) throw std::runtime_error((where + QStringLiteral(": expected 4 fields")).toStdString());
    pictures.push_back({fields[0], fields[1], fields[2], ParseSize(fields[3], where)});
  });
  return pictures;
}

}  // namespace resgen
