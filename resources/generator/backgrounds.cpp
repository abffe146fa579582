// Window backgrounds: every picture is drawn to fit its dialog template, so the panels sit exactly
// behind the controls they hold.
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include "art.h"
#include "pictures.h"

namespace resgen {
namespace {

// Height of the title bar band that PaintWindow draws across ordinary dialogs; the 22 px shield
// placed at y 11 is centred in it.
constexpr int kTitleBarHeight = 44;
// The main window's taller title bar; the menu column in PaintMain starts directly under it.
constexpr int kMainTitleBarHeight = 64;
// X coordinate where the main window's navy menu column begins. The column runs from here to the
// right edge, so a 900 px wide window gets a 175 px column.
constexpr int kMainMenuLeft = 725;
// The main window's pages start this far below its title bar; their sheets end as far above its
// bottom edge.
constexpr int kPageBottomMargin = 9;

// Looks id up in the string table and returns an empty string when the id is missing, so a dialog
// without a known title text draws a blank title instead of failing.
QString TextOf(const common::StringTable& texts, int id) {
  const auto entry = texts.find(id);
  return entry == texts.end() ? QString() : QString::fromStdString(entry->second);
}

// Draws the glow, the shield mark in a size by size square at at, and the name to its right. Size
// 36, as PaintMain uses, gives an 18.72 pt name and a 9.36 pt tagline starting about 22 px below
// at.
void DrawBrand(QPainter& p, const QPointF& at, double size, bool withTagline) {
  // The mark: a shield with a check on a teal disc, then the name.
  QRadialGradient glow(at + QPointF(size / 2, size / 2), size * 0.7);
  glow.setColorAt(0, QColor(45, 212, 191, 90));
  glow.setColorAt(1, QColor(45, 212, 191, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  // The glow disc spans 1.4 times size and starts 0.2 size up and left of at, so it is centred on
  // the mark. Its radius of 0.7 size equals the gradient radius, so the glow fades to nothing
  // exactly at its rim.
  p.drawEllipse(QRectF(at.x() - size * 0.2, at.y() - size * 0.2, size * 1.4, size * 1.4));
  DrawGlyph(p, QStringLiteral("shield-check"), QRectF(at, QSizeF(size, size)), colors::kTeal400, 1.15);
  p.setPen(Qt::white);
  QFont name = HeadingFont(size * 0.52);
  name.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  p.setFont(name);
  const QRectF nameBox(at.x() + size + 10, at.y() - 2, 200, size * 0.75);
  p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Teskarun"));
  if (withTagline) {
    p.setPen(QColor(157, 180, 214));
    p.setFont(BodyFont(size * 0.26));
    p.drawText(QRectF(at.x() + size + 11, at.y() + size * 0.62, 260, size * 0.45), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("통합 보안 · PC 관리 센터"));
  }
}

// Paints a left-to-right navy gradient, then a white sheen that fades out 55% of the way down,
// then a one pixel teal line on the bar's last row. Callers draw their title text and icons over
// it afterwards.
void DrawTitleBar(QPainter& p, const QRectF& bar) {
  QLinearGradient fill(bar.topLeft(), bar.topRight());
  fill.setColorAt(0, colors::kNavy900);
  fill.setColorAt(1, colors::kNavy700);
  p.fillRect(bar, fill);
  // A faint sheen across the top half.
  QLinearGradient sheen(bar.topLeft(), bar.bottomLeft());
  sheen.setColorAt(0, QColor(255, 255, 255, 22));
  sheen.setColorAt(0.55, QColor(255, 255, 255, 0));
  p.fillRect(bar, sheen);
  p.fillRect(QRectF(bar.left(), bar.bottom() - 1, bar.width(), 1), QColor(45, 212, 191, 120));
}

// Draws an icon, or a 4 by 14 accent bar when icon is empty, then the text in the rest of box. The
// icon is at most 18 px with a 7 px gap, so a 24 px high box puts the text at left + 25; without
// an icon the text starts at left + 11.
void DrawHeading(QPainter& p, const QRectF& box, const QString& text, const QString& icon, const Accent& accent) {
  double x = box.left();
  if (!icon.isEmpty()) {
    const double s = std::min(box.height(), 18.0);
    DrawGlyph(p, icon, QRectF(x, box.center().y() - s / 2, s, s), accent.strong);
    x += s + 7;
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(accent.strong);
    p.drawRoundedRect(QRectF(x, box.center().y() - 7, 4, 14), 2, 2);
    x += 11;
  }
  p.setPen(colors::kText);
  p.setFont(HeadingFont(10.5));
  p.drawText(QRectF(x, box.top(), box.right() - x, box.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

// Paints the shadow first so the gradient card covers its inner part, then the clipped rings, the
// big icon, the title and the wrapped subtext.
void DrawBanner(QPainter& p, const FormElement& e, const Accent& accent) {
  const QRectF r = e.geometry;
  DrawShadow(p, r, 14, 10, 26);
  QPainterPath shape;
  shape.addRoundedRect(r, 14, 14);
  QLinearGradient fill(r.topLeft(), r.bottomRight());
  fill.setColorAt(0, accent.strong);
  fill.setColorAt(1, accent.light);
  p.fillPath(shape, fill);
  p.save();
  p.setClipPath(shape);
  // Soft rings behind the big icon.
  p.setPen(Qt::NoPen);
  // The largest ring is drawn first so the smaller ones land on top and the overlap brightens
  // toward the centre. For a 120 px high banner the radii are about 94.8, 74.4 and 54 px with
  // alpha 26, 22 and 18.
  for (int ring = 3; ring >= 1; --ring) {
    p.setBrush(QColor(255, 255, 255, 14 + ring * 4));
    const double radius = r.height() * (0.28 + ring * 0.17);
    p.drawEllipse(QPointF(r.right() - r.height() * 0.55, r.center().y() + 6), radius, radius);
  }
  // Restoring drops the clip, so the icon and text are not limited to the rounded shape.
  p.restore();
  // The icon is 52% of the banner height and is centred on the rings' centre, 0.55 height in from
  // the right edge and 6 px below the middle.
  const double iconSize = r.height() * 0.52;
  DrawGlyph(p, e.Text("icon"),
            QRectF(r.right() - r.height() * 0.55 - iconSize / 2, r.center().y() + 6 - iconSize / 2, iconSize, iconSize),
            QColor(255, 255, 255, 235), 1.1);
  p.setPen(Qt::white);
  p.setFont(HeadingFont(17));
  // Title and subtext keep to the left 62% and 55% of the width so they stay clear of the ring and
  // icon area. The subtext box is at most 40 px high; a 90 px banner gives it only 26 px.
  const double textLeft = r.left() + 26;
  p.drawText(QRectF(textLeft, r.top() + 20, r.width() * 0.62, 30), Qt::AlignLeft | Qt::AlignVCenter, e.Text("text"));
  p.setPen(QColor(255, 255, 255, 215));
  DrawFittedText(p, QRectF(textLeft, r.top() + 54, r.width() * 0.55, std::min(r.height() - 64, 40.0)),
                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, e.Text("subtext"), BodyFont(9.5));
}

// Chooses a drawing by the element's "deco" text, and a kind not listed here draws nothing. The
// accent comes from the "accent" text through AccentNamed.
void DrawDecoration(QPainter& p, const FormElement& e) {
  const QString kind = e.Text("deco");
  const Accent accent = AccentNamed(e.Text("accent"));
  const QRectF r = e.geometry;
  if (kind == u"card") {
    DrawCard(p, r, 12);
    // A card without "text" is only the white panel. The subtext is drawn right-aligned in the
    // same 24 px row as the heading, so both share one line.
    if (!e.Text("text").isEmpty()) {
      DrawHeading(p, QRectF(r.left() + 16, r.top() + 12, r.width() - 32, 24), e.Text("text"), e.Text("icon"), accent);
      if (!e.Text("subtext").isEmpty()) {
        p.setPen(colors::kTextSoft);
        p.setFont(BodyFont(8.8));
        p.drawText(QRectF(r.left() + 16, r.top() + 12, r.width() - 32, 24), Qt::AlignRight | Qt::AlignVCenter,
                   e.Text("subtext"));
      }
    }
  } else if (kind == u"banner") {
    DrawBanner(p, e, accent);
  } else if (kind == u"heading") {
    DrawHeading(p, r, e.Text("text"), e.Text("icon"), accent);
  } else if (kind == u"text") {
    // A "tone" of light picks the pale colour meant for dark backgrounds. "size" is in tenths of a
    // point, so 95 means 9.5 pt; without it the text is 9 pt.
    p.setPen(e.Text("tone") == u"light" ? colors::kOnDark : colors::kTextSoft);
    DrawFittedText(p, r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, e.Text("text"),
                   BodyFont(e.Has("size") ? e.Number("size") / 10.0 : 9));
  } else if (kind == u"label") {
    p.setPen(colors::kText);
    DrawFittedText(p, r, Qt::AlignLeft | Qt::AlignVCenter, e.Text("text"), BodyFont(9.2, true));
  } else if (kind == u"well") {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xE2, 0xE8, 0xF0), 1));
    p.setBrush(colors::kWell);
    // Insetting by half a pixel puts the 1 px border on pixel centres, so it stays sharp and
    // inside the element's geometry.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  } else if (kind == u"badge") {
    // An icon on a tinted disc.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor tint = accent.light;
    tint.setAlpha(45);
    p.setBrush(tint);
    p.drawEllipse(r);
    // A 24% inset on each side leaves the glyph 52% of the disc, for example 20.8 px in a 40 px
    // badge.
    const double inset = r.width() * 0.24;
    DrawGlyph(p, e.Text("icon"), r.adjusted(inset, inset, -inset, -inset), accent.strong, 1.1);
  } else if (kind == u"step") {
    // A numbered disc before a phase label.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(accent.strong);
    p.drawEllipse(r);
    p.setPen(Qt::white);
    // The number's font scales with the disc, so a 24 px disc gives about 10 pt.
    p.setFont(HeadingFont(r.height() * 0.42));
    p.drawText(r, Qt::AlignCenter, e.Text("text"));
  } else if (kind == u"divider") {
    // A single pixel row at the element's vertical middle, whatever its height.
    p.fillRect(QRectF(r.left(), r.center().y(), r.width(), 1), colors::kBorder);
  }
}

// A thin frame around every gradient progress bar.
void DrawProgressTracks(QPainter& p, const Form& form) {
  // Each CGradientProgressCtrl in the form gets a white rounded track reaching 2.5 px beyond its
  // geometry, so the control itself fits inside the frame.
  p.setRenderHint(QPainter::Antialiasing);
  for (const FormElement& e : form.elements) {
    if (e.className != u"CGradientProgressCtrl") continue;
    const QRectF track = QRectF(e.geometry).adjusted(-2.5, -2.5, 2.5, 2.5);
    p.setPen(QPen(colors::kBorder, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(track, 5, 5);
  }
}

// Draws decorations in form order, so a later DECO_ element paints over an earlier one, such as a
// well inside a card. Progress tracks come after all of them. Elements whose name lacks the DECO_
// prefix get no drawing here.
void DrawDecorations(QPainter& p, const Form& form) {
  for (const FormElement& e : form.elements)
    if (e.name.startsWith(QLatin1String("DECO_"))) DrawDecoration(p, e);
  DrawProgressTracks(p, form);
}

// An opaque image exactly the size of the form's root, filled with one colour for callers to paint
// over.
QImage Canvas(const Form& form, const QColor& fill) {
  QImage image(form.root.geometry.size(), QImage::Format_RGB32);
  image.fill(fill);
  return image;
}

// Paints the menu column, then the title bar and brand, then the form's decorations, and last the
// outline, so nothing covers the outline.
QImage PaintMain(const Form& form) {
  const QSize size = form.root.geometry.size();
  QImage image = Canvas(form, colors::kWindow);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  // The menu column on the right.
  const QRectF column(kMainMenuLeft, kMainTitleBarHeight, size.width() - kMainMenuLeft,
                      size.height() - kMainTitleBarHeight);
  QLinearGradient columnFill(column.topLeft(), column.bottomLeft());
  columnFill.setColorAt(0, colors::kNavy800);
  columnFill.setColorAt(1, colors::kNavy900);
  p.fillRect(column, columnFill);
  p.fillRect(QRectF(column.left(), column.top(), 1, column.height()), QColor(255, 255, 255, 18));
  p.setPen(QColor(157, 180, 214));
  p.setFont(BodyFont(8));
  p.drawText(QRectF(column.left() + 14, column.top() + 2, column.width() - 28, 20), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("메뉴"));

  DrawTitleBar(p, QRectF(0, 0, size.width(), kMainTitleBarHeight));
  DrawBrand(p, QPointF(20, 14), 36, true);
  DrawDecorations(p, form);
  // A hairline frame that the rounded window region cuts.
  p.setPen(QPen(QColor(15, 35, 66), 1));
  p.setBrush(Qt::NoBrush);
  // The 0.5 offsets put the 1 px outline on the image's outermost pixel ring.
  p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 5.5, 5.5);
  return image;
}

// Unlike the other skins, this one starts from a transparent ARGB image, so only the sheet is
// opaque.
QImage PaintPage(const Form& form) {
  const QSize size = form.root.geometry.size();
  // Transparent around the sheet: the main window's own background and outline show there.
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The page is a sheet with rounded left corners, lying against the menu column, that ends above
  // the window's bottom edge by the gap the window leaves under its title bar.
  QPainterPath sheet;
  // Making the sheet 20 px wider than the image pushes its right corners off the picture, so only
  // the left corners appear rounded. For example, a 600 by 500 page gets a 620 by 491 sheet.
  sheet.addRoundedRect(QRectF(0, 0, size.width() + 20, size.height() - kPageBottomMargin), 16, 16);
  p.fillPath(sheet, colors::kPage);
  DrawDecorations(p, form);
  return image;
}

// The default skin: title bar, small shield, the title text looked up by the root's "titleTextId",
// the decorations, then the outline.
QImage PaintWindow(const Form& form, const common::StringTable& texts) {
  const QSize size = form.root.geometry.size();
  QImage image = Canvas(form, colors::kPage);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  DrawTitleBar(p, QRectF(0, 0, size.width(), kTitleBarHeight));
  DrawGlyph(p, QStringLiteral("shield-check"), QRectF(14, 11, 22, 22), colors::kTeal400, 1.1);
  p.setPen(Qt::white);
  p.setFont(HeadingFont(11.5));
  // The title box starts at x 46, to the right of the 22 px shield, and stops 84 px before the
  // right edge.
  p.drawText(QRectF(46, 0, size.width() - 130, kTitleBarHeight), Qt::AlignLeft | Qt::AlignVCenter,
             TextOf(texts, form.root.Number("titleTextId")));
  DrawDecorations(p, form);
  p.setPen(QPen(QColor(15, 35, 66), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 5.5, 5.5);
  return image;
}

// The agent's alarm: a warning band over a white body, used as the dialog's brush.
QImage PaintAlarm(const Form& form, const common::StringTable& texts) {
  const QSize size = form.root.geometry.size();
  QImage image = Canvas(form, colors::kPage);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF band(0, 0, size.width(), 64);
  QLinearGradient fill(band.topLeft(), band.topRight());
  fill.setColorAt(0, colors::kRed600);
  fill.setColorAt(1, QColor(0xF9, 0x73, 0x16));
  p.fillRect(band, fill);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 40));
  // The translucent disc and the 28 px glyph share the centre (34, 32), which is the middle of the
  // 64 px band.
  p.drawEllipse(QPointF(34, 32), 21, 21);
  DrawGlyph(p, QStringLiteral("virus"), QRectF(20, 18, 28, 28), Qt::white, 1.1);
  p.setPen(Qt::white);
  p.setFont(HeadingFont(12));
  p.drawText(QRectF(66, 10, size.width() - 80, 26), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("바이러스가 발견되었습니다"));
  p.setPen(QColor(255, 255, 255, 220));
  p.setFont(BodyFont(8.8));
  // The second line appends a fixed text to the title from the string table. An unknown id leaves
  // only the separator and the fixed part.
  p.drawText(QRectF(66, 34, size.width() - 80, 20), Qt::AlignLeft | Qt::AlignVCenter,
             TextOf(texts, form.root.Number("titleTextId")) + QStringLiteral(" · 선택한 파일을 치료하십시오"));
  DrawDecorations(p, form);
  return image;
}

}  // namespace

// Selects the painter by the root's "skin" text. "main", "page" and "alarm" have their own
// painters, and any other value, including none, gets the ordinary window. Only the window and
// alarm skins read texts.
QImage PaintBackground(const Form& form, const common::StringTable& texts) {
  const QString skin = form.root.Text("skin");
  if (skin == u"main") return PaintMain(form);
  if (skin == u"page") return PaintPage(form);
  if (skin == u"alarm") return PaintAlarm(form, texts);
  return PaintWindow(form, texts);
}

}  // namespace resgen
