/*
 * A QLabel that draws itself in layers: a solid or banded gradient background, then text in its
 * own colour, optionally rotated, then sunken edges and a border. Every setter stores its value,
 * repaints through Changed and returns the label, so calls can be chained. A basic timer toggles
 * flashHidden_ to blink either the text or the background. In link mode, a left-button release
 * inside the label opens the target through QDesktopServices.
 */
#include "common/skin/CLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QUrl>
#include <algorithm>

namespace common {
namespace {

// Takes the byte at shift: 0 gives red, 8 green and 16 blue of a COLORREF.
int Part(COLORREF color, int shift) { return int((color >> shift) & 0xFF); }

}  // namespace

// The text colour starts as the palette's window-text colour.
CLabel::CLabel(QWidget* parent) : QLabel(parent), textColor_(palette().color(QPalette::WindowText)) {}

// The shared tail of every setter: repaint, then return *this for chaining.
CLabel& CLabel::Changed() {
  update();
  return *this;
}

CLabel& CLabel::SetText(const QString& text) {
  setText(text);
  return Changed();
}

CLabel& CLabel::SetTextColor(COLORREF color) {
  textColor_ = ColorFromColorRef(color);
  return Changed();
}

CLabel& CLabel::SetBkColor(COLORREF color) {
  background_ = color;
  // A solid colour drops any gradient, since paintEvent prefers the gradient when one is set.
  gradient_.reset();
  return Changed();
}

CLabel& CLabel::SetBkGradient(COLORREF from, COLORREF to) {
  // The gradient takes precedence over an earlier solid colour until SetBkColor clears it.
  gradient_ = std::make_pair(from, to);
  return Changed();
}

CLabel& CLabel::SetFontBold(bool bold) {
  // Each font setter changes one attribute on a copy of the current font and passes the copy
  // through SetFont.
  QFont changed = font();
  changed.setBold(bold);
  return SetFont(changed);
}

CLabel& CLabel::SetFontUnderline(bool underline) {
  QFont changed = font();
  changed.setUnderline(underline);
  return SetFont(changed);
}

CLabel& CLabel::SetFontItalic(bool italic) {
  QFont changed = font();
  changed.setItalic(italic);
  return SetFont(changed);
}

CLabel& CLabel::SetFontSize(int pointSize) {
  QFont changed = font();
  changed.setPointSize(pointSize);
  return SetFont(changed);
}

CLabel& CLabel::SetFontName(const QString& face) {
  QFont changed = font();
  // A single entry makes face the only family requested.
  changed.setFamilies({face});
  return SetFont(changed);
}

CLabel& CLabel::SetFont(const QFont& font) {
  setFont(font);
  return Changed();
}

CLabel& CLabel::SetRotationAngle(int degrees) {
  rotation_ = degrees;
  return Changed();
}

CLabel& CLabel::SetBorder(bool border) {
  border_ = border;
  return Changed();
}

CLabel& CLabel::SetSunken(bool sunken) {
  sunken_ = sunken;
  return Changed();
}

CLabel& CLabel::SetFlash(Flash mode) {
  flash_ = mode;
  // Every change of mode starts in the shown phase.
  flashHidden_ = false;
  if (mode == Flash::None)
    flashTimer_.stop();
  else
    flashTimer_.start(kFlashIntervalMs, this);
  return Changed();
}

CLabel& CLabel::SetLink(bool on, const QCursor& cursor) {
  link_ = on;
  if (on)
    setCursor(cursor);
  else
    unsetCursor();
  return Changed();
}

CLabel& CLabel::SetLinkTarget(const QString& target) {
  linkTarget_ = target;
  return Changed();
}

QColor CLabel::GradientBandColor(COLORREF from, COLORREF to, int band, int bands) {
  // There is at least one band, so the division below never divides by zero.
  bands = std::max(bands, 1);
  auto part = [&](int shift) {
    const int start = Part(from, shift) * 256;
    // Working in 1/256 units keeps the fraction of the step: red from 0 to 255 over 10 bands gives
    // a step of 256*255/10 = 6528, and band 5 gives 32640/256 = 127.
    const int step = 256 * (Part(to, shift) - Part(from, shift)) / bands;
    return (start + step * band) / 256;
  };
  return QColor(part(0), part(8), part(16));
}

void CLabel::PaintGradient(QPainter& painter, const QRect& rect) const {
  // The band count is kGradientBands, but never more than the width in pixels and never fewer than
  // one.
  const int bands = std::max(1, std::min(kGradientBands, rect.width()));
  // Example: a width of 103 with 10 bands gives a band width of 10, and the last band then spans
  // 13 pixels.
  const int bandWidth = rect.width() / bands;
  int left = rect.left();
  for (int band = 0; band < bands; ++band) {
    // The last band reaches the right edge whatever the division left over.
    const int right = band == bands - 1 ? rect.right() + 1 : left + bandWidth;
    painter.fillRect(QRect(left, rect.top(), right - left, rect.height()),
                     GradientBandColor(gradient_->first, gradient_->second, band, bands));
    left = right;
  }
}

void CLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = rect();
  // The background is skipped only in the hidden phase of background flashing; text flashing
  // leaves it drawn.
  const bool backgroundShown = !(flash_ == Flash::Background && flashHidden_);
  if (backgroundShown) {
    if (gradient_)
      PaintGradient(painter, area);
    else if (background_)
      painter.fillRect(area, ColorFromColorRef(*background_));
  }

  if (!(flash_ == Flash::Text && flashHidden_)) {
    painter.save();
    painter.setPen(textColor_);
    painter.setFont(font());
    // The text is kept inside the label's margin on every side.
    QRect textArea = area.adjusted(margin(), margin(), -margin(), -margin());
    if (rotation_ != 0) {
      // Turn around the centre so the rotated text stays inside the label.
      painter.translate(area.center());
      // The angle is negated, so a positive rotation turns the text anticlockwise on screen.
      painter.rotate(-rotation_);
      painter.translate(-area.center());
    }
    // The label's alignment and word-wrap setting steer this drawing just as they would steer
    // QLabel's own.
    int flags = int(alignment());
    if (wordWrap()) flags |= Qt::TextWordWrap;
    painter.drawText(textArea, flags, text());
    // Restoring undoes the rotation, so the edges below are drawn unrotated.
    painter.restore();
  }

  if (sunken_) {
    // Dark top and left edges with light bottom and right edges give the sunken look.
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(area.topLeft(), area.topRight());
    painter.drawLine(area.topLeft(), area.bottomLeft());
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.topRight(), area.bottomRight());
  }
  if (border_) {
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // The rectangle is shrunk by one pixel, so its right and bottom lines fall inside the widget.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
  }
}

void CLabel::timerEvent(QTimerEvent* event) {
  // Timers other than the flash timer go to the base handler.
  if (event->timerId() != flashTimer_.timerId()) {
    QLabel::timerEvent(event);
    return;
  }
  // Each tick flips between the shown and hidden phases.
  flashHidden_ = !flashHidden_;
  update();
}

void CLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A release goes to QLabel when the label is not a link, when another button was used, or when
  // the pointer has left the label.
  if (!link_ || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
    QLabel::mouseReleaseEvent(event);
    return;
  }
  const QString target = LinkTarget();
  // "mailto:" targets open the mail program; anything else as a web address or a file.
  QDesktopServices::openUrl(
      target.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive) ? QUrl(target) : QUrl::fromUserInput(target));
}

}  // namespace common
