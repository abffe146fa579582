#pragma once
// The suite's look: its colours, fonts, line icons and the panels every picture is built from.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace resgen {

namespace colors {
inline const QColor kNavy900(0x0F, 0x23, 0x42);
inline const QColor kNavy800(0x16, 0x33, 0x5E);
inline const QColor kNavy700(0x1F, 0x46, 0x82);
inline const QColor kBlue700(0x1D, 0x4E, 0xD8);
inline const QColor kBlue600(0x25, 0x63, 0xEB);
inline const QColor kBlue500(0x3B, 0x82, 0xF6);
inline const QColor kBlue400(0x60, 0xA5, 0xFA);
inline const QColor kBlue50(0xEF, 0xF5, 0xFF);
inline const QColor kTeal500(0x14, 0xB8, 0xA6);
inline const QColor kTeal400(0x2D, 0xD4, 0xBF);
inline const QColor kRed600(0xDC, 0x26, 0x26);
inline const QColor kRed500(0xEF, 0x44, 0x44);
inline const QColor kRed400(0xF8, 0x71, 0x71);
inline const QColor kGreen600(0x16, 0xA3, 0x4A);
inline const QColor kAmber500(0xF5, 0x9E, 0x0B);
inline const QColor kWindow(0xEE, 0xF2, 0xF7);
inline const QColor kPage(0xF5, 0xF7, 0xFB);
inline const QColor kCard(0xFF, 0xFF, 0xFF);
inline const QColor kBorder(0xD9, 0xE0, 0xEA);
inline const QColor kWell(0xF1, 0xF5, 0xF9);
inline const QColor kText(0x1E, 0x29, 0x3B);
inline const QColor kTextSoft(0x64, 0x74, 0x8B);
inline const QColor kOnDark(0xC8, 0xD5, 0xE8);
}  // namespace colors

// A named accent (blue, teal, red, green, amber, navy) and its lighter partner for gradients.
struct Accent {
  QColor strong;
  QColor light;
};
Accent AccentNamed(const QString& name);

// Fonts with Hangul: the rounded face for headings and buttons, the plain face for running text.
QFont HeadingFont(double pointSize, bool bold = true);
QFont BodyFont(double pointSize, bool bold = false);

// Draws the line icon name into box in color. Unknown names draw nothing and return false.
bool DrawGlyph(QPainter& painter, const QString& name, const QRectF& box, const QColor& color, double weight = 1.0);
// Every icon name DrawGlyph knows.
QStringList GlyphNames();

// A soft drop shadow under a rounded rectangle.
void DrawShadow(QPainter& painter, const QRectF& rect, double radius, int spread = 8, int strength = 18);
// A white card with a hairline border and a shadow.
void DrawCard(QPainter& painter, const QRectF& rect, double radius = 12);
// Text wrapped into rect, shrinking the font until it fits.
void DrawFittedText(QPainter& painter, const QRectF& rect, int flags, const QString& text, QFont font);

}  // namespace resgen
