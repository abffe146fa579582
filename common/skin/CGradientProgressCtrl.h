#pragma once
// A progress bar drawn as a colour gradient from the start colour to the end colour, cut off at the
// position, with an optional percentage text.
#include <QWidget>

#include "common/skin/colorref.h"

namespace common {

class CGradientProgressCtrl : public QWidget {
  Q_OBJECT

 public:
  explicit CGradientProgressCtrl(QWidget* parent = nullptr);

  // Stores both bounds and sets the position to the lower one.
  void SetRange(int lower, int upper);
  void SetPos(int position);
  // Moves the position by the step (default 10).
  void StepIt() { SetPos(position_ + step_); }
  void SetStep(int step) { step_ = step; }
  int GetPos() const { return position_; }
  int GetLower() const { return lower_; }
  int GetUpper() const { return upper_; }

  void SetStartColor(COLORREF color);
  void SetEndColor(COLORREF color);
  void SetBkColor(COLORREF color);
  void SetTextColor(COLORREF color);
  void ShowPercent(bool show);

  // The bar as it paints at its current size.
  QImage Render() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PaintBar(QPainter& painter) const;

  int lower_ = 0;
  int upper_ = 100;
  int step_ = 10;
  int position_ = 0;
  COLORREF startColor_ = 0x0000FF;  // red
  COLORREF endColor_ = 0xFF0000;    // blue
  COLORREF background_;             // the button-face colour until set
  COLORREF textColor_ = 0xFFFFFF;   // white
  bool showPercent_ = false;
};

}  // namespace common
