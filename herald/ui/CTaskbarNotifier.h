#pragma once
// The update notifier's message window: a skinned pop-up that slides out of the screen edge next to
// the taskbar in steps of 2 pixels, stays, and slides back; its text is underlined while the mouse is
// over it, and a click is posted to its owner (message 1147 with the click position).
//
//   state 0 hidden -> 1 appearing (timer 1, the show delay per step) -> 2 waiting (timer 2, the stay)
//   -> 3 hiding (timer 3, the hide delay per step) -> hidden, and the owner is told (finished()).
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "herald/ui/notifier_slide.h"

namespace herald {

class CTaskbarNotifier : public QWidget {
  Q_OBJECT
 public:
  enum AnimationState { kHidden = 0, kAppearing = 1, kWaiting = 2, kHiding = 3 };
  // Font style bits.
  static constexpr int kBold = 1, kItalic = 2, kUnderline = 4;

  // The work area and the screen's size, read when the notifier is shown.
  struct ScreenArea {
    Rect workArea;
    int screenWidth = 0;
    int screenHeight = 0;
  };
  using ScreenAreaSource = std::function<ScreenArea()>;

  // create: a pop-up owned by owner, with the hand cursor over it.
  explicit CTaskbarNotifier(QWidget* owner);

  // The skin (a BACKGROUND picture of the current module) gives the window its size. The
  // transparent colour is taken and not used: the window stays rectangular.
  bool SetSkin(int pictureId, QColor transparentColor);
  // sizeTenths: tenths of a point (90 is 9 points); styles: kBold | kItalic | kUnderline.
  void SetTextFont(const QString& face, int sizeTenths, int normalStyle, int hoverStyle);
  void SetTextColor(QColor normal, QColor hover);
  void SetTextRect(const QRect& rect);
  // Starts the slide from state 0. The step argument is taken and not used (the step stays 2).
  void Show(const QString& text, int showMs, int stayMs, int hideMs, int step = 1);
  // Stops the running timer, shrinks the window to nothing at (0, 0), hides it; state 0.
  void Hide();

  // Where the work area comes from (the primary screen unless a test says otherwise).
  void SetScreenAreaSource(ScreenAreaSource source) { screenArea_ = std::move(source); }
  static ScreenArea PrimaryScreenArea();

  AnimationState State() const { return state_; }
  const SlidePlan& Plan() const { return plan_; }
  bool MouseOver() const { return mouseOver_; }
  // The font the text is drawn in now.
  const QFont& CurrentFont() const { return mouseOver_ ? hoverFont_ : normalFont_; }

 signals:
  // The slide back has ended: the program's time is up.
  void finished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Appear();
  void StayOver();
  void Disappear();
  void Place(const Point& topLeft);

  QPointer<QWidget> owner_;
  QPixmap skin_;
  QFont normalFont_, hoverFont_;
  QColor normalColor_{133, 147, 181};
  QColor hoverColor_{10, 36, 106};
  QRect textRect_;
  QString text_;
  int stayMs_ = 0;
  AnimationState state_ = kHidden;
  SlidePlan plan_;
  Point current_;
  bool mouseOver_ = false;
  QTimer appearTimer_, stayTimer_, hideTimer_;  // timers 1, 2 and 3
  ScreenAreaSource screenArea_;
};

}  // namespace herald
