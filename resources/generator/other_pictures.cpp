// Icons and the pictures that belong to no dialog template.
#include <QLinearGradient>
#include <QPainterPath>
#include <stdexcept>

#include "art.h"
#include "pictures.h"

namespace resgen {
namespace {

// The suite's mark: a white shield with a check on a rounded navy-to-blue square.
QImage PaintAppIcon(const QSize& size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0.5, 0.5, size.width() - 1, size.height() - 1);
  QLinearGradient fill(box.topLeft(), box.bottomRight());
  fill.setColorAt(0, colors::kNavy700);
  fill.setColorAt(1, colors::kBlue500);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(box, size.width() * 0.22, size.width() * 0.22);
  const double inset = size.width() * 0.16;
  DrawGlyph(p, QStringLiteral("shield-check"), box.adjusted(inset, inset, -inset, -inset), Qt::white,
            size.width() >= 32 ? 1.2 : 1.5);
  return image;
}

// The agent's notification-area icon: a teal shield, filled so it reads at small sizes.
QImage PaintTrayIcon(const QSize& size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size.width() / 24.0, size.height() / 24.0);
  QPainterPath shield;
  shield.moveTo(12, 1.5);
  shield.lineTo(21, 4.8);
  shield.cubicTo(21, 13.5, 17.5, 19.5, 12, 22.8);
  shield.cubicTo(6.5, 19.5, 3, 13.5, 3, 4.8);
  shield.closeSubpath();
  QLinearGradient fill(QPointF(3, 2), QPointF(21, 22));
  fill.setColorAt(0, colors::kTeal400);
  fill.setColorAt(1, colors::kBlue600);
  p.setPen(QPen(colors::kNavy900, 1.0));
  p.setBrush(fill);
  p.drawPath(shield);
  QPen check(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(check);
  QPainterPath mark;
  mark.moveTo(7.8, 12);
  mark.lineTo(10.8, 15);
  mark.lineTo(16.5, 8.8);
  p.drawPath(mark);
  return image;
}

// 16 by 16 images on magenta, which the list leaves out: a registry entry, a Startup-folder file,
// a program.
QImage PaintListIcons(const QSize& size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(255, 0, 255));
  const char* icons[] = {"registry", "folder", "process"};
  const QColor tints[] = {colors::kBlue600, QColor(0xD9, 0x77, 0x06), colors::kNavy700};
  for (int i = 0; i * 16 < size.width() && i < 3; ++i) {
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter iconPainter(&icon);
    DrawGlyph(iconPainter, QString::fromLatin1(icons[i]), QRectF(0, 0, 16, 16), tints[i], 1.25);
    iconPainter.end();
    // Only clearly drawn pixels are kept, at full colour, so no edge mixes with the magenta.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (qAlpha(icon.pixel(x, y)) >= 110) image.setPixelColor(i * 16 + x, y, tints[i]);
  }
  return image;
}

// The update notifier's skin: the close mark lies in x 193-211, y 7-26 and the message in
// x 28-217, y 76-147, where the notifier expects them.
QImage PaintNotifier(const QSize& size) {
  QImage image(size, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(image.rect(), colors::kNavy900);
  const QRectF card(1, 1, size.width() - 2, size.height() - 2);
  QLinearGradient head(card.topLeft(), card.topRight());
  head.setColorAt(0, colors::kNavy900);
  head.setColorAt(1, colors::kNavy700);
  p.fillRect(QRectF(card.left(), card.top(), card.width(), 33), head);
  p.fillRect(QRectF(card.left(), card.top() + 33, card.width(), card.height() - 33), colors::kPage);
  p.fillRect(QRectF(card.left(), card.top() + 32, card.width(), 1), QColor(45, 212, 191, 140));
  DrawGlyph(p, QStringLiteral("shield-check"), QRectF(9, 6, 21, 21), colors::kTeal400, 1.1);
  p.setPen(Qt::white);
  p.setFont(HeadingFont(9.5));
  p.drawText(QRectF(35, 1, 150, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Teskarun 업데이트"));
  // The close mark.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 36));
  p.drawEllipse(QPointF(202, 16.5), 8.5, 8.5);
  DrawGlyph(p, QStringLiteral("close"), QRectF(195, 9.5, 14, 14), Qt::white, 1.2);
  // A small heading above the message area.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(59, 130, 246, 40));
  p.drawEllipse(QRectF(14, 41, 26, 26));
  DrawGlyph(p, QStringLiteral("download"), QRectF(18, 45, 18, 18), colors::kBlue600, 1.1);
  p.setPen(colors::kText);
  p.setFont(HeadingFont(10));
  p.drawText(QRectF(48, 41, size.width() - 60, 26), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("새 버전 알림"));
  // The message area.
  p.setPen(QPen(colors::kBorder, 1));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(10.5, 70.5, size.width() - 21, 80), 8, 8);
  return image;
}

// Small marks of the style sheet, drawn in one colour on transparency.
QImage PaintMark(const QSize& size, const QString& glyph, const QColor& color, double weight) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  DrawGlyph(p, glyph, QRectF(QPointF(0, 0), QSizeF(size)), color, weight);
  return image;
}

QImage PaintArrow(const QSize& size, bool up) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colors::kTextSoft, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const double w = size.width(), h = size.height();
  QPainterPath chevron;
  chevron.moveTo(w * 0.15, up ? h * 0.68 : h * 0.32);
  chevron.lineTo(w * 0.5, up ? h * 0.32 : h * 0.68);
  chevron.lineTo(w * 0.85, up ? h * 0.68 : h * 0.32);
  p.drawPath(chevron);
  return image;
}

}  // namespace

QImage PaintPicture(const PictureDesign& picture) {
  if (picture.kind == u"app-icon") return PaintAppIcon(picture.size);
  if (picture.kind == u"tray-icon") return PaintTrayIcon(picture.size);
  if (picture.kind == u"list-icons") return PaintListIcons(picture.size);
  if (picture.kind == u"notifier") return PaintNotifier(picture.size);
  if (picture.kind == u"check-mark") return PaintMark(picture.size, QStringLiteral("check"), Qt::white, 1.6);
  if (picture.kind == u"arrow-down") return PaintArrow(picture.size, false);
  if (picture.kind == u"arrow-up") return PaintArrow(picture.size, true);
  throw std::runtime_error("picture " + picture.name.toStdString() + ": unknown kind " + picture.kind.toStdString());
}

}  // namespace resgen
