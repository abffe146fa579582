#pragma once
// A static text with its own colours, background gradient, font, rotation, border, flashing and
// link behaviour. Every setter repaints.
#include <QBasicTimer>
#include <QCursor>
#include <QLabel>
#include <optional>

#include "common/skin/colorref.h"

namespace common {

class CLabel : public QLabel {
  Q_OBJECT

 public:
  enum class Flash { None, Text, Background };
  // Bands of the background gradient (at most the label's width).
  static constexpr int kGradientBands = 100;
  // How long the flashing text or background stays in each state.
  static constexpr int kFlashIntervalMs = 500;

  explicit CLabel(QWidget* parent = nullptr);

  CLabel& SetText(const QString& text);
  CLabel& SetTextColor(COLORREF color);
  // A plain background colour; the label is transparent until one is set.
  CLabel& SetBkColor(COLORREF color);
  // A background gradient from one colour on the left to the other on the right.
  CLabel& SetBkGradient(COLORREF from, COLORREF to);
  CLabel& SetFontBold(bool bold);
  CLabel& SetFontUnderline(bool underline);
  CLabel& SetFontItalic(bool italic);
  CLabel& SetFontSize(int pointSize);
  CLabel& SetFontName(const QString& face);
  CLabel& SetFont(const QFont& font);
  // Text rotation in degrees, counter-clockwise.
  CLabel& SetRotationAngle(int degrees);
  CLabel& SetBorder(bool border);
  CLabel& SetSunken(bool sunken);
  // Flashing toggles the text or the background every 500 ms; Flash::None stops it.
  CLabel& FlashText(bool on) { return SetFlash(on ? Flash::Text : Flash::None); }
  CLabel& FlashBackground(bool on) { return SetFlash(on ? Flash::Background : Flash::None); }
  // Link mode: a click opens the label's target (its text unless SetLinkTarget gave another),
  // "mailto:" targets as mail addresses; the cursor is shown over the label.
  CLabel& SetLink(bool on, const QCursor& cursor = QCursor(Qt::PointingHandCursor));
  CLabel& SetLinkTarget(const QString& target);

  Flash FlashMode() const { return flash_; }
  bool FlashPhaseHidden() const { return flashHidden_; }
  bool IsLink() const { return link_; }
  QString LinkTarget() const { return linkTarget_.isEmpty() ? text() : linkTarget_; }

  // Colour of band i of count bands between from and to, stepped in 8.8 fixed point per part.
  static QColor GradientBandColor(COLORREF from, COLORREF to, int band, int bands);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  CLabel& SetFlash(Flash mode);
  CLabel& Changed();
  void PaintGradient(QPainter& painter, const QRect& rect) const;

  QColor textColor_;
  std::optional<COLORREF> background_;
  std::optional<std::pair<COLORREF, COLORREF>> gradient_;
  int rotation_ = 0;
  bool border_ = false;
  bool sunken_ = false;
  Flash flash_ = Flash::None;
  bool flashHidden_ = false;
  QBasicTimer flashTimer_;
  bool link_ = false;
  QString linkTarget_;
};

}  // namespace common
