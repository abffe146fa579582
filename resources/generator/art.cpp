/*
 * Drawing helpers for generated artwork: accent color pairs by name, heading and body fonts, a
 * table of line icons keyed by name, shadowed cards, and text shrunk to fit its box. Each icon is
 * a lambda drawing on a 24 by 24 unit grid; DrawGlyph finds it, maps the grid onto the target box
 * and sets a round-capped pen with no brush, so icons are stroked, never filled. DrawCard paints
 * DrawShadow under its outlined card. DrawGlyph, DrawShadow, DrawCard and DrawFittedText each save
 * and restore the painter, so callers keep their pen, brush and transform.
 */
#include "art.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QtMath>
#include <functional>
#include <map>

namespace resgen {

Accent AccentNamed(const QString& name) {
  using namespace colors;
  // Each name gives two colors in the order Accent holds them; an unknown or empty name falls
  // through to the blue pair at the end.
  if (name == u"teal") return {kTeal500, kTeal400};
  if (name == u"red") return {kRed600, kRed400};
  if (name == u"green") return {kGreen600, QColor(0x4A, 0xDE, 0x80)};
  if (name == u"amber") return {QColor(0xD9, 0x77, 0x06), kAmber500};
  if (name == u"navy") return {kNavy900, kNavy700};
  if (name == u"violet") return {QColor(0x6D, 0x28, 0xD9), QColor(0x8B, 0x5C, 0xF6)};
  return {kBlue600, kBlue400};
}

QFont HeadingFont(double pointSize, bool bold) {
  QFont font(QStringLiteral("NanumSquareRound"));
  font.setPointSizeF(pointSize);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  // Only headings turn hinting off; BodyFont keeps the default preference.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

QFont BodyFont(double pointSize, bool bold) {
  QFont font(QStringLiteral("NanumGothic"));
  font.setPointSizeF(pointSize);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  return font;
}

namespace {

// Icons are drawn on a 24 by 24 grid with a 2-unit round stroke, scaled to the box.
using GlyphPainter = std::function<void(QPainter&)>;

// Top point, right shoulder, two curves meeting at the tip (12, 21.5); closeSubpath draws the
// straight left shoulder from (4, 5.5) back to the top.
QPainterPath Shield() {
  QPainterPath path;
  path.moveTo(12, 2.5);
  path.lineTo(20, 5.5);
  path.cubicTo(20, 13, 17, 18.5, 12, 21.5);
  path.cubicTo(7, 18.5, 4, 13, 4, 5.5);
  path.closeSubpath();
  return path;
}

// A two-stroke tick with y growing downward: down-right by 2.6s, then up-right to 7.5s across and
// 2.6s above the start. With x 8.3, y 12, s 1 it runs (8.3, 12), (10.9, 14.6), (15.8, 9.4), inside
// the shield.
void Check(QPainter& p, double x, double y, double s) {
  QPainterPath path;
  path.moveTo(x, y);
  path.lineTo(x + 2.6 * s, y + 2.6 * s);
  path.lineTo(x + 7.5 * s, y - 2.6 * s);
  p.drawPath(path);
}

void Magnifier(QPainter& p, double cx, double cy, double r) {
  p.drawEllipse(QPointF(cx, cy), r, r);
  // The handle starts 0.72r along each axis, about 1.02r from the centre and so just outside the
  // rim, and ends about 2.33r out; for r 6.2 at (10.5, 10.5) it runs from (14.96, 14.96) to
  // (20.73, 20.73).
  p.drawLine(QPointF(cx + r * 0.72, cy + r * 0.72), QPointF(cx + r * 1.65, cy + r * 1.65));
}

const std::map<QString, GlyphPainter>& Glyphs() {
  // Built once on first call; std::map sorts the names, which is the order GlyphNames reports.
  static const std::map<QString, GlyphPainter> glyphs = {
      {QStringLiteral("shield"), [](QPainter& p) { p.drawPath(Shield()); }},
      {QStringLiteral("shield-check"),
       [](QPainter& p) {
         p.drawPath(Shield());
         Check(p, 8.3, 12, 1.0);
       }},
      {QStringLiteral("virus"),
       [](QPainter& p) {
         p.drawEllipse(QPointF(12, 12), 5.2, 5.2);
         for (int i = 0; i < 8; ++i) {
           // Radians, eight spikes 45 degrees apart, each from the rim at 5.2 out to 8.6, with a
           // dot beyond at 9.6.
           const double a = i * M_PI / 4;
           p.drawLine(QPointF(12 + 5.2 * cos(a), 12 + 5.2 * sin(a)), QPointF(12 + 8.6 * cos(a), 12 + 8.6 * sin(a)));
           // With the round-capped pen DrawGlyph sets, a point shows as a round dot of the
           // stroke's width.
           p.drawPoint(QPointF(12 + 9.6 * cos(a), 12 + 9.6 * sin(a)));
         }
         p.drawPoint(QPointF(10.5, 11));
         p.drawPoint(QPointF(13.5, 13.2));
       }},
      {QStringLiteral("spy"),
       [](QPainter& p) {
         QPainterPath hat;
         hat.moveTo(3, 10.5);
         hat.lineTo(21, 10.5);
         // moveTo starts a second subpath, so brim and crown share one path without a joining
         // line.
         hat.moveTo(6, 10.5);
         hat.lineTo(8, 4);
         hat.lineTo(16, 4);
         hat.lineTo(18, 10.5);
         p.drawPath(hat);
         p.drawEllipse(QPointF(8, 16.5), 3, 3);
         p.drawEllipse(QPointF(16, 16.5), 3, 3);
         p.drawLine(QPointF(11, 16), QPointF(13, 16));
       }},
      {QStringLiteral("search"), [](QPainter& p) { Magnifier(p, 10.5, 10.5, 6.2); }},
      {QStringLiteral("gauge"),
       [](QPainter& p) {
         // Arc angles are sixteenths of a degree, counterclockwise from three o'clock: 0 to 180*16
         // is the upper half of a radius-9 circle centred at (12, 14), whose ends meet the
         // baseline at y 14.
         p.drawArc(QRectF(3, 5, 18, 18), 0, 180 * 16);
         p.drawLine(QPointF(3, 14), QPointF(21, 14));
         p.drawLine(QPointF(12, 14), QPointF(16.5, 8.5));
         p.drawPoint(QPointF(7, 9));
         p.drawPoint(QPointF(12, 7));
       }},
      {QStringLiteral("rocket"),
       [](QPainter& p) {
         QPainterPath body;
         body.moveTo(12, 2.5);
         // The two curves mirror each other about x 12 and meet at the nose.
         body.cubicTo(16.5, 6, 16.5, 12, 15, 16);
         body.lineTo(9, 16);
         body.cubicTo(7.5, 12, 7.5, 6, 12, 2.5);
         p.drawPath(body);
         p.drawEllipse(QPointF(12, 9), 1.6, 1.6);
         p.drawLine(QPointF(9, 13), QPointF(6, 17));
         p.drawLine(QPointF(15, 13), QPointF(18, 17));
         p.drawLine(QPointF(12, 18.5), QPointF(12, 21.5));
       }},
      {QStringLiteral("broom"),
       [](QPainter& p) {
         p.drawLine(QPointF(18.5, 3), QPointF(11.5, 11.5));
         QPainterPath head;
         head.moveTo(9.5, 10);
         head.lineTo(14, 14.5);
         head.lineTo(10.5, 21);
         head.lineTo(3, 13.5);
         head.closeSubpath();
         p.drawPath(head);
         p.drawLine(QPointF(6.3, 17.2), QPointF(9, 14.6));
       }},
      {QStringLiteral("gear"),
       [](QPainter& p) {
         QPainterPath gear;
         for (int i = 0; i < 16; ++i) {
           // Even steps run at radius 9.2, odd ones at 7.0, giving eight teeth. Each step moves
           // radially to its radius at angle a, then along a chord to a + pi/8, where the next
           // step starts: step 0 spans -pi/16 to pi/16 at 9.2, step 1 drops to 7.0 at pi/16.
           const double a = i * M_PI / 8 - M_PI / 16;
           const double r = (i % 2 == 0) ? 9.2 : 7.0;
           const QPointF point(12 + r * cos(a), 12 + r * sin(a));
           if (i == 0)
             gear.moveTo(point);
           else
             gear.lineTo(point);
           const double b = a + M_PI / 8;
           gear.lineTo(QPointF(12 + r * cos(b), 12 + r * sin(b)));
         }
         // Adds the last radial step, from 7.0 at -pi/16 back out to the start at 9.2.
         gear.closeSubpath();
         p.drawPath(gear);
         p.drawEllipse(QPointF(12, 12), 3, 3);
       }},
      {QStringLiteral("shred"),
       [](QPainter& p) {
         p.drawRoundedRect(QRectF(5, 3, 14, 9), 1.5, 1.5);
         p.drawLine(QPointF(3, 12), QPointF(21, 12));
         for (double x : {7.0, 10.3, 13.7, 17.0}) p.drawLine(QPointF(x, 15), QPointF(x, 21));
       }},
      {QStringLiteral("trash"),
       [](QPainter& p) {
         p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
         p.drawLine(QPointF(9.5, 6.5), QPointF(10, 3.5));
         p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
         p.drawLine(QPointF(14, 3.5), QPointF(14.5, 6.5));
         QPainterPath can;
         can.moveTo(6, 6.5);
         can.lineTo(7, 20.5);
         can.lineTo(17, 20.5);
         can.lineTo(18, 6.5);
         // The can is left open at the top; the lid line at y 6.5 spans it.
         p.drawPath(can);
         p.drawLine(QPointF(10, 10), QPointF(10, 17));
         p.drawLine(QPointF(14, 10), QPointF(14, 17));
       }},
      {QStringLiteral("clock"),
       [](QPainter& p) {
         p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
         p.drawLine(QPointF(12, 7), QPointF(12, 12));
         p.drawLine(QPointF(12, 12), QPointF(15.5, 14));
       }},
      {QStringLiteral("mail"),
       [](QPainter& p) {
         p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
         QPainterPath flap;
         flap.moveTo(3.5, 6.5);
         flap.lineTo(12, 13);
         flap.lineTo(20.5, 6.5);
         p.drawPath(flap);
       }},
      {QStringLiteral("headset"),
       [](QPainter& p) {
         p.drawArc(QRectF(4, 3.5, 16, 16), 0, 180 * 16);
         p.drawRoundedRect(QRectF(3, 11, 4, 6.5), 1.5, 1.5);
         p.drawRoundedRect(QRectF(17, 11, 4, 6.5), 1.5, 1.5);
         QPainterPath mic;
         mic.moveTo(19, 17.5);
         mic.cubicTo(19, 20.5, 16, 21, 13, 21);
         p.drawPath(mic);
       }},
      {QStringLiteral("lock"),
       [](QPainter& p) {
         p.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
         // Upper half of an 8 by 10 ellipse centred at (12, 8.5); the two short lines carry its
         // ends down to the body at y 10.5.
         p.drawArc(QRectF(8, 3.5, 8, 10), 0, 180 * 16);
         p.drawLine(QPointF(8, 8.5), QPointF(8, 10.5));
         p.drawLine(QPointF(16, 8.5), QPointF(16, 10.5));
         p.drawLine(QPointF(12, 14.5), QPointF(12, 17));
       }},
      {QStringLiteral("firewall"),
       [](QPainter& p) {
         p.drawRect(QRectF(3, 5, 18, 14));
         p.drawLine(QPointF(3, 9.7), QPointF(21, 9.7));
         p.drawLine(QPointF(3, 14.3), QPointF(21, 14.3));
         p.drawLine(QPointF(9, 5), QPointF(9, 9.7));
         p.drawLine(QPointF(15, 5), QPointF(15, 9.7));
         p.drawLine(QPointF(12, 9.7), QPointF(12, 14.3));
         p.drawLine(QPointF(7, 14.3), QPointF(7, 19));
         p.drawLine(QPointF(17, 14.3), QPointF(17, 19));
       }},
      {QStringLiteral("play"),
       [](QPainter& p) {
         QPainterPath tri;
         tri.moveTo(8, 5);
         tri.lineTo(19, 12);
         tri.lineTo(8, 19);
         tri.closeSubpath();
         p.drawPath(tri);
       }},
      {QStringLiteral("stop"), [](QPainter& p) { p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2); }},
      {QStringLiteral("check"), [](QPainter& p) { Check(p, 5.5, 12.5, 1.6); }},
      {QStringLiteral("close"),
       [](QPainter& p) {
         p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
         p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
       }},
      {QStringLiteral("minimize"), [](QPainter& p) { p.drawLine(QPointF(6.5, 12.5), QPointF(17.5, 12.5)); }},
      {QStringLiteral("restore"),
       [](QPainter& p) {
         // Starts at 100 degrees and runs 290 counterclockwise, ending at 30 and leaving a
         // 70-degree gap.
         p.drawArc(QRectF(4, 4, 16, 16), 100 * 16, 290 * 16);
         QPainterPath head;
         head.moveTo(4.5, 4.5);
         head.lineTo(4.5, 9.5);
         head.lineTo(9.5, 9.5);
         p.drawPath(head);
         p.drawLine(QPointF(12, 8), QPointF(12, 12.5));
         p.drawLine(QPointF(12, 12.5), QPointF(15, 14.5));
       }},
      {QStringLiteral("folder"),
       [](QPainter& p) {
         QPainterPath folder;
         folder.moveTo(3, 7);
         folder.lineTo(3, 18.5);
         folder.lineTo(21, 18.5);
         folder.lineTo(21, 8.5);
         folder.lineTo(11.5, 8.5);
         folder.lineTo(9.5, 5.5);
         folder.lineTo(3.5, 5.5);
         folder.closeSubpath();
         p.drawPath(folder);
       }},
      {QStringLiteral("folder-search"),
       [](QPainter& p) {
         QPainterPath folder;
         // The outline stops at (11, 18.5) and (21, 11), leaving the corner open for the
         // magnifier, whose circle spans 13.3 to 19.3 across and 12.3 to 18.3 down.
         folder.moveTo(11, 18.5);
         folder.lineTo(3, 18.5);
         folder.lineTo(3, 5.5);
         folder.lineTo(9.5, 5.5);
         folder.lineTo(11.5, 8.5);
         folder.lineTo(21, 8.5);
         folder.lineTo(21, 11);
         p.drawPath(folder);
         Magnifier(p, 16.3, 15.3, 3);
       }},
      {QStringLiteral("drive"),
       [](QPainter& p) {
         p.drawRoundedRect(QRectF(3, 6, 18, 12), 2.5, 2.5);
         p.drawLine(QPointF(3, 13.5), QPointF(21, 13.5));
         p.drawPoint(QPointF(17, 16));
         p.drawPoint(QPointF(14, 16));
       }},
      {QStringLiteral("registry"),
       [](QPainter& p) {
         for (const QRectF& cell : {QRectF(3.5, 3.5, 7, 7), QRectF(13.5, 3.5, 7, 7), QRectF(3.5, 13.5, 7, 7)})
           p.drawRoundedRect(cell, 1.5, 1.5);
         // Keeps the rotation local to the fourth square, so later drawing stays in the grid
         // DrawGlyph set up.
         p.save();
         // Drawn centred at the origin and then moved, the square turns about (17, 17); its
         // half-diagonal of about 4.95 keeps it between 12.05 and 21.95.
         p.translate(17, 17);
         p.rotate(45);
         p.drawRoundedRect(QRectF(-3.5, -3.5, 7, 7), 1.5, 1.5);
         p.restore();
       }},
      {QStringLiteral("eraser"),
       [](QPainter& p) {
         QPainterPath body;
         body.moveTo(9, 20);
         body.lineTo(3.5, 14.5);
         body.lineTo(13.5, 4.5);
         body.lineTo(20.5, 11.5);
         body.lineTo(12, 20);
         body.closeSubpath();
         p.drawPath(body);
         p.drawLine(QPointF(8.5, 9.5), QPointF(15.5, 16.5));
         p.drawLine(QPointF(12, 20), QPointF(21, 20));
       }},
      {QStringLiteral("plus"),
       [](QPainter& p) {
         p.drawLine(QPointF(12, 5), QPointF(12, 19));
         p.drawLine(QPointF(5, 12), QPointF(19, 12));
       }},
      {QStringLiteral("file-plus"),
       [](QPainter& p) {
         QPainterPath page;
         page.moveTo(13.5, 3);
         page.lineTo(5.5, 3);
         page.lineTo(5.5, 21);
         page.lineTo(18.5, 21);
         page.lineTo(18.5, 8);
         // closeSubpath draws the dog-ear edge from (18.5, 8) back to (13.5, 3); the next two
         // lines draw the fold.
         page.closeSubpath();
         p.drawPath(page);
         p.drawLine(QPointF(13.5, 3), QPointF(13.5, 8));
         p.drawLine(QPointF(13.5, 8), QPointF(18.5, 8));
         p.drawLine(QPointF(12, 11), QPointF(12, 18));
         p.drawLine(QPointF(8.5, 14.5), QPointF(15.5, 14.5));
       }},
      {QStringLiteral("list-clear"),
       [](QPainter& p) {
         p.drawLine(QPointF(4, 6), QPointF(16, 6));
         p.drawLine(QPointF(4, 11), QPointF(13, 11));
         p.drawLine(QPointF(4, 16), QPointF(10, 16));
         p.drawLine(QPointF(14, 14), QPointF(20, 20));
         p.drawLine(QPointF(20, 14), QPointF(14, 20));
       }},
      {QStringLiteral("send"),
       [](QPainter& p) {
         QPainterPath plane;
         plane.moveTo(3, 11);
         plane.lineTo(21, 3.5);
         plane.lineTo(14, 21);
         plane.lineTo(11, 13.5);
         plane.closeSubpath();
         p.drawPath(plane);
         p.drawLine(QPointF(11, 13.5), QPointF(21, 3.5));
       }},
      {QStringLiteral("attach"),
       [](QPainter& p) {
         QPainterPath clip;
         clip.moveTo(16.5, 9);
         clip.lineTo(9.5, 16);
         clip.cubicTo(7.5, 18, 4.5, 15, 6.5, 13);
         clip.lineTo(14, 5.5);
         clip.cubicTo(17.5, 2, 22, 6.5, 18.5, 10);
         clip.lineTo(10.5, 18);
         clip.cubicTo(5.5, 23, -1, 16.5, 4, 11.5);
         clip.lineTo(10, 5.5);
         p.drawPath(clip);
       }},
      {QStringLiteral("info"),
       [](QPainter& p) {
         p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
         p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
         p.drawPoint(QPointF(12, 7.7));
       }},
      {QStringLiteral("warning"),
       [](QPainter& p) {
         QPainterPath tri;
         tri.moveTo(12, 3.5);
         tri.lineTo(21, 19.5);
         tri.lineTo(3, 19.5);
         tri.closeSubpath();
         p.drawPath(tri);
         p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
         p.drawPoint(QPointF(12, 16.8));
       }},
      {QStringLiteral("select-all"),
       [](QPainter& p) {
         p.drawRoundedRect(QRectF(4, 4, 16, 16), 3, 3);
         Check(p, 8, 12.2, 1.05);
       }},
      {QStringLiteral("select-none"),
       [](QPainter& p) {
         p.drawRoundedRect(QRectF(4, 4, 16, 16), 3, 3);
         p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
       }},
      {QStringLiteral("download"),
       [](QPainter& p) {
         p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
         p.drawLine(QPointF(7, 10.5), QPointF(12, 15.5));
         p.drawLine(QPointF(17, 10.5), QPointF(12, 15.5));
         p.drawLine(QPointF(4, 20), QPointF(20, 20));
       }},
      {QStringLiteral("drop"),
       [](QPainter& p) {
         p.drawLine(QPointF(12, 3.5), QPointF(12, 13));
         p.drawLine(QPointF(8, 9.5), QPointF(12, 13.5));
         p.drawLine(QPointF(16, 9.5), QPointF(12, 13.5));
         QPainterPath tray;
         tray.moveTo(3.5, 14);
         tray.lineTo(3.5, 20);
         tray.lineTo(20.5, 20);
         tray.lineTo(20.5, 14);
         p.drawPath(tray);
       }},
      {QStringLiteral("pulse"),
       [](QPainter& p) {
         QPainterPath line;
         line.moveTo(2.5, 12.5);
         line.lineTo(7, 12.5);
         line.lineTo(9.5, 6);
         line.lineTo(13.5, 19);
         line.lineTo(16, 12.5);
         line.lineTo(21.5, 12.5);
         p.drawPath(line);
       }},
      {QStringLiteral("process"),
       [](QPainter& p) {
         p.drawRoundedRect(QRectF(3, 4, 18, 16), 2.5, 2.5);
         p.drawLine(QPointF(3, 8.5), QPointF(21, 8.5));
         p.drawPoint(QPointF(6, 6.3));
         p.drawPoint(QPointF(8.5, 6.3));
       }},
  };
  return glyphs;
}

}  // namespace

bool DrawGlyph(QPainter& painter, const QString& name, const QRectF& box, const QColor& color, double weight) {
  const auto glyph = Glyphs().find(name);
  // An unknown name returns false before save, leaving the painter as it was.
  if (glyph == Glyphs().end()) return false;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.topLeft());
  // Each axis is scaled separately, so a box that is not square stretches the icon; a 48 by 48 box
  // doubles every coordinate.
  painter.scale(box.width() / 24.0, box.height() / 24.0);
  // The width is in grid units and scales with the box: weight 1 in a 48-pixel box strokes about
  // 3.8 pixels.
  QPen pen(color, 1.9 * weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  glyph->second(painter);
  painter.restore();
  return true;
}

QStringList GlyphNames() {
  QStringList names;
  // Names come sorted, as the map holds them, not in table order.
  for (const auto& glyph : Glyphs()) names << glyph.first;
  return names;
}

void DrawShadow(QPainter& painter, const QRectF& rect, double radius, int spread, int strength) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (int step = spread; step >= 1; --step) {
    // fade runs from 1/(spread+1) outermost to spread/(spread+1) innermost; with spread 4 and
    // strength 40, step 4 gives fade 0.2 and alpha int(0.88) = 0, step 1 gives fade 0.8 and alpha
    // int(14.08) = 14.
    const double fade = 1.0 - double(step) / double(spread + 1);
    painter.setBrush(QColor(15, 35, 66, int(strength * fade * fade / spread * 2.2)));
    // Each layer grows 0.6 per step sideways, 0.3 up and 1.0 down, so the shadow falls mostly
    // below; overlapping alphas add up toward the rectangle. A spread of 0 draws nothing.
    painter.drawRoundedRect(rect.adjusted(-step * 0.6, -step * 0.3, step * 0.6, step * 1.0), radius + step * 0.6,
                            radius + step * 0.6);
  }
  painter.restore();
}

void DrawCard(QPainter& painter, const QRectF& rect, double radius) {
  // Painted first so the card body covers the shadow's inner part.
  DrawShadow(painter, rect, radius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colors::kBorder, 1));
  painter.setBrush(colors::kCard);
  // Insetting by half a pixel puts the 1-pixel border on pixel centres inside rect, so it stays
  // sharp and does not spill past it.
  painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  painter.restore();
}

// font is taken by value, so shrinking it never changes the caller's font.
void DrawFittedText(QPainter& painter, const QRectF& rect, int flags, const QString& text, QFont font) {
  // At most twelve shrinks of 7 percent, down to about 0.42 of the start (20 points end near 8.4);
  // the text is drawn even if it still does not fit.
  for (int attempt = 0; attempt < 12; ++attempt) {
    const QRectF needed = QFontMetricsF(font).boundingRect(rect, flags, text);
    // Half a unit of slack keeps measurement rounding from shrinking text that already fits.
    if (needed.width() <= rect.width() + 0.5 && needed.height() <= rect.height() + 0.5) break;
    font.setPointSizeF(font.pointSizeF() * 0.93);
  }
  painter.save();
  painter.setFont(font);
  painter.drawText(rect, flags, text);
  painter.restore();
}

}  // namespace resgen
