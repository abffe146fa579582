/*
 * Drives the notifier's slide with three Qt timers over the plain geometry of notifier_slide. Show
 * computes a SlidePlan from the screen area and the skin's size and puts the window at its start.
 * The appear timer calls StepIn every showDelayMs until the window is fully in; the single-shot
 * stay timer then waits stayMs; the hide timer calls StepOut every hideDelayMs until the window is
 * back at the start, when Hide resets everything and finished() is emitted. The skin pixmap gives
 * the window its size and is painted under the text; the pointer's presence picks font and colour.
 */
#include "herald/ui/CTaskbarNotifier.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>

#include "common/messaging/window_message_event.h"
#include "common/resources/resource_module.h"
#include "herald/herald_ids.h"

namespace herald {
namespace {

// Example: sizeTenths 90 and style 5 (kBold | kUnderline) give a 9-point bold, underlined, upright
// font.
QFont StyledFont(const QString& face, int sizeTenths, int style) {
  QFont font(face);
  font.setPointSizeF(sizeTenths / 10.0);
  font.setWeight((style & CTaskbarNotifier::kBold) ? QFont::Bold : QFont::Normal);
  font.setItalic(style & CTaskbarNotifier::kItalic);
  font.setUnderline(style & CTaskbarNotifier::kUnderline);
  return font;
}

// The text word-wrapped into the rectangle; when it does not fit, cut at a word and ended with an
// ellipsis.
QString FittedText(const QString& text, const QFont& font, const QRect& rect) {
  const QFontMetrics metrics(font);
  const int flags = Qt::AlignCenter | Qt::TextWordWrap;
  if (metrics.boundingRect(rect, flags, text).height() <= rect.height()) return text;
  QString cut = text;
  while (!cut.isEmpty()) {
    const int space = cut.lastIndexOf(QRegularExpression(QStringLiteral("\\s")));
    // Drops the last word with the whitespace before it, or one character when the only whitespace
    // is at index 0 or there is none; e.g. "Updates are waiting" tries "Updates are…" and then
    // "Updates…".
    cut = space > 0 ? cut.left(space) : cut.left(cut.size() - 1);
    const QString candidate = cut.trimmed() + QStringLiteral("…");
    if (metrics.boundingRect(rect, flags, candidate).height() <= rect.height()) return candidate;
  }
  // Reached when no cut, however short, fits: only the ellipsis is drawn.
  return QStringLiteral("…");
}

}  // namespace

CTaskbarNotifier::CTaskbarNotifier(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      owner_(owner),
      screenArea_(&CTaskbarNotifier::PrimaryScreenArea) {
  // Together with the window flags, showing the notifier does not take the focus from the window
  // the user is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setCursor(Qt::PointingHandCursor);
  setMouseTracking(true);
  normalFont_ = hoverFont_ = font();
  // Per-step delays are small (500 ms over 75 steps is 6 ms), hence precise timers; the appear and
  // hide timers repeat until Appear and Disappear stop them.
  for (QTimer* timer : {&appearTimer_, &stayTimer_, &hideTimer_}) timer->setTimerType(Qt::PreciseTimer);
  stayTimer_.setSingleShot(true);
  connect(&appearTimer_, &QTimer::timeout, this, &CTaskbarNotifier::Appear);
  connect(&stayTimer_, &QTimer::timeout, this, &CTaskbarNotifier::StayOver);
  connect(&hideTimer_, &QTimer::timeout, this, &CTaskbarNotifier::Disappear);
}

CTaskbarNotifier::ScreenArea CTaskbarNotifier::PrimaryScreenArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const QRect work = screen->availableGeometry();
  const QRect whole = screen->geometry();
  // Right and bottom are exclusive, as Rect expects: x plus width. Without a primary screen the
  // area is all zero, which PlacementOf reads as Bottom.
  return {.workArea = {work.x(), work.y(), work.x() + work.width(), work.y() + work.height()},
          .screenWidth = whole.width(),
          .screenHeight = whole.height()};
}

bool CTaskbarNotifier::SetSkin(int pictureId, QColor) {
  const common::ResourceModule* module = common::CurrentResourceModule();
  // On failure skin_ keeps what it had, so the window's size does not change.
  if (!module) return false;
  const QImage picture = module->Picture(pictureId, common::kBackgroundType);
  if (picture.isNull()) return false;
  skin_ = QPixmap::fromImage(picture);
  return true;
}

void CTaskbarNotifier::SetTextFont(const QString& face, int sizeTenths, int normalStyle, int hoverStyle) {
  normalFont_ = StyledFont(face, sizeTenths, normalStyle);
  hoverFont_ = StyledFont(face, sizeTenths, hoverStyle);
  update();
}

void CTaskbarNotifier::SetTextColor(QColor normal, QColor hover) {
  normalColor_ = normal;
  hoverColor_ = hover;
  update();
}

void CTaskbarNotifier::SetTextRect(const QRect& rect) {
  textRect_ = rect;
  update();
}

void CTaskbarNotifier::Show(const QString& text, int showMs, int stayMs, int hideMs, int) {
  text_ = text;
  stayMs_ = stayMs;
  // A slide already running keeps its plan and timers; the new stay time matters only if the stay
  // timer has not started yet.
  if (state_ != kHidden) return;
  const ScreenArea area = screenArea_();
  plan_ = PlanSlide(area.workArea, area.screenWidth, area.screenHeight, skin_.width(), skin_.height(), showMs, hideMs);
  current_ = plan_.start;
  // Shown where it starts, just outside the work area, so it never flashes elsewhere first.
  Place(current_);
  show();
  // The first move comes one show delay later; state_ stays kHidden until then.
  appearTimer_.start(plan_.showDelayMs);
}

void CTaskbarNotifier::Hide() {
  appearTimer_.stop();
  stayTimer_.stop();
  hideTimer_.stop();
  setGeometry(0, 0, 0, 0);
  hide();
  state_ = kHidden;
}

void CTaskbarNotifier::Appear() {
  state_ = kAppearing;
  const bool moved = StepIn(plan_, skin_.width(), skin_.height(), current_);
  // The last call, with nothing moved, places the same point again and then starts the stay.
  // Example: bottom edge at 1080, skin 150 high: 75 moves from y 1080 to 930, shown at 925.
  Place({current_.x - kShownOffset, current_.y - kShownOffset});
  if (moved) return;
  appearTimer_.stop();
  stayTimer_.start(stayMs_);
  state_ = kWaiting;
}

void CTaskbarNotifier::StayOver() {
  stayTimer_.stop();
  hideTimer_.start(plan_.hideDelayMs);
}

// finished is emitted after Hide, so a receiver sees the state back at kHidden.
void CTaskbarNotifier::Disappear() {
  state_ = kHiding;
  if (StepOut(plan_, current_)) {
    Place(current_);
    return;
  }
  hideTimer_.stop();
  Hide();
  emit finished();
}

void CTaskbarNotifier::Place(const Point& topLeft) {
  // Placed without taking the focus or changing its place among the windows.
  setGeometry(topLeft.x, topLeft.y, skin_.width(), skin_.height());
}

void CTaskbarNotifier::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, skin_);
  const QFont& font = CurrentFont();
  painter.setFont(font);
  painter.setPen(mouseOver_ ? hoverColor_ : normalColor_);
  // The text is fitted again on each paint with the font in use, so the hover font may cut it
  // differently.
  painter.drawText(textRect_, Qt::AlignCenter | Qt::TextWordWrap, FittedText(text_, font, textRect_));
}

void CTaskbarNotifier::enterEvent(QEnterEvent*) {
  mouseOver_ = true;
  update();
}

void CTaskbarNotifier::leaveEvent(QEvent*) {
  mouseOver_ = false;
  update();
}

void CTaskbarNotifier::mouseReleaseEvent(QMouseEvent* event) {
  // owner_ is a QPointer: an owner already destroyed reads as null and the click is dropped.
  if (event->button() != Qt::LeftButton || !owner_) return;
  const QPoint at = event->position().toPoint();
  // Packs as a Win32 lParam: y in bits 16 to 31, x in bits 0 to 15. Example: a click at (30, 80)
  // gives 0x0050001E.
  const int64_t position = (int64_t(at.y() & 0xFFFF) << 16) | (at.x() & 0xFFFF);
  common::PostWindowMessage(owner_, WM_NOTIFIER_CLICKED, 0, position);
}

}  // namespace herald
