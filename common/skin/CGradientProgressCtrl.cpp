/*
 * A progress widget that paints a banded gradient from startColor_ to endColor_ over a background
 * colour, stopping at the position, with an optional centred percentage. Every setter stores its
 * value and schedules a repaint. paintEvent renders the whole bar into an image through PaintBar
 * and copies that image to the screen; Render returns the same image.
 */
#include "common/skin/CGradientProgressCtrl.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace common {
namespace {

// COLORREF keeps red in the low byte, green in the next and blue in the third, so 0x0000FF is red.
int Red(COLORREF color) { return int(color & 0xFF); }
int Green(COLORREF color) { return int((color >> 8) & 0xFF); }
int Blue(COLORREF color) { return int((color >> 16) & 0xFF); }

}  // namespace

CGradientProgressCtrl::CGradientProgressCtrl(QWidget* parent)
    : QWidget(parent), background_(ColorRefFromColor(palette().color(QPalette::Button))) {
  // The widget paints every pixel itself, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CGradientProgressCtrl::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  // After a range change the position is at lower, so the bar paints empty.
  SetPos(lower);
}

void CGradientProgressCtrl::SetPos(int position) {
  position_ = position;
  update();
}

void CGradientProgressCtrl::SetStartColor(COLORREF color) {
  startColor_ = color;
  update();
}

void CGradientProgressCtrl::SetEndColor(COLORREF color) {
  endColor_ = color;
  update();
}

void CGradientProgressCtrl::SetBkColor(COLORREF color) {
  background_ = color;
  update();
}

void CGradientProgressCtrl::SetTextColor(COLORREF color) {
  textColor_ = color;
  update();
}

void CGradientProgressCtrl::ShowPercent(bool show) {
  showPercent_ = show;
  update();
}

QImage CGradientProgressCtrl::Render() const {
  // RGB32 without alpha is enough, because PaintBar fills every pixel before drawing anything
  // else.
  QImage image(size(), QImage::Format_RGB32);
  QPainter painter(&image);
  PaintBar(painter);
  return image;
}

void CGradientProgressCtrl::paintEvent(QPaintEvent*) {
  // Drawn off-screen first and copied in one step, so the bar never flickers.
  const QImage bar = Render();
  QPainter painter(this);
  painter.drawImage(0, 0, bar);
}

void CGradientProgressCtrl::PaintBar(QPainter& painter) const {
  const int width = this->width();
  const int height = this->height();

  // Empty at the start and when complete.
  if (position_ <= lower_ || position_ >= upper_) {
    painter.fillRect(0, 0, width, height, palette().color(QPalette::Button));
    return;
  }

  painter.fillRect(0, 0, width, height, ColorFromColorRef(background_));
  // The filled width is position divided by upper, times the width: position 50, upper 100 and
  // width 200 give 100.
  const int filledWidth = int(float(position_) / float(upper_) * float(width));

  const int red = Red(endColor_) - Red(startColor_);
  const int green = Green(endColor_) - Green(startColor_);
  const int blue = Blue(endColor_) - Blue(startColor_);
  // One band per step of the colour part that changes most.
  const int bands = std::max({std::abs(red), std::abs(green), std::abs(blue)});
  if (bands > 0) {
    // The bands span the full width, so each band's colour is fixed by where it sits; the position
    // only decides where drawing stops.
    const float bandWidth = float(width) / float(bands);
    const float redStep = float(red) / float(bands);
    const float greenStep = float(green) / float(bands);
    const float blueStep = float(blue) / float(bands);
    for (int band = 0; band < bands; ++band) {
      const int left = int(float(band) * bandWidth);
      const int right = int(float(band + 1) * bandWidth);
      // Each band's colour moves by a fixed step: with a red step of -1, band 100 has red 255 -
      // 100 = 155.
      const QColor color(int(float(Red(startColor_)) + redStep * float(band)),
                         int(float(Green(startColor_)) + greenStep * float(band)),
                         int(float(Blue(startColor_)) + blueStep * float(band)));
      painter.fillRect(left, 0, right - left, height, color);
      // Past the position: the rest of the bar keeps the background colour.
      if (right > filledWidth) {
        painter.fillRect(right, 0, width - right, height, ColorFromColorRef(background_));
        break;
      }
    }
  }

  if (showPercent_) {
    // The percentage also treats upper as 100%: position 33 with upper 100 prints "33%".
    const QString percent = QString::asprintf("%.0f%%", 100.0 * double(position_) / double(upper_));
    painter.setPen(ColorFromColorRef(textColor_));
    painter.setFont(font());
    // The text is centred on a single line across the whole bar, drawn over the gradient.
    painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter | Qt::TextSingleLine, percent);
  }
}

}  // namespace common
