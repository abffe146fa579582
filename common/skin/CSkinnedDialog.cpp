#include "common/skin/CSkinnedDialog.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QWindow>
#include <cmath>

#include "common/resources/resource_module.h"
#include "common/skin/CBackGrdButton.h"
#include "common/skin/skin_ui_loader.h"
#include "common/skin/window_placement.h"

namespace common {
namespace {

constexpr double kCornerRadius = 11.0 / 2.0;

int TemplateNumber(const QWidget& form, const char* property) {
  const QVariant value = form.property(property);
  return value.isValid() ? value.toInt() : 0;
}

}  // namespace

QLocale ModuleLocale() { return QLocale(QLocale::Korean, QLocale::SouthKorea); }

QRegion RoundedWindowRegion(const QSize& size) {
  const int width = size.width() + 1;
  const int height = size.height() + 1;
  QRegion region(0, 0, width, height);
  // Each corner row loses the pixels outside the corner ellipse.
  const int cornerRows = int(std::ceil(kCornerRadius));
  for (int row = 0; row < cornerRows && row < height / 2; ++row) {
    const double dy = kCornerRadius - (row + 0.5);
    const int cut =
        int(std::ceil(kCornerRadius - std::sqrt(std::max(0.0, kCornerRadius * kCornerRadius - dy * dy)) - 0.5));
    if (cut <= 0) continue;
    for (const int y : {row, height - 1 - row}) {
      region -= QRegion(0, y, cut, 1);
      region -= QRegion(width - cut, y, cut, 1);
    }
  }
  return region;
}

CSkinnedDialog::CSkinnedDialog(int templateId, Frame frame, QWidget* parent, CSkinUiLoader* loader,
                               const ResourceModule* module)
    : QDialog(parent), module_(module ? module : CurrentResourceModule()), templateId_(templateId), frame_(frame) {
  // Times and dates follow the language module (오전/오후), whatever locale the host runs in; the
  // controls of the template inherit it.
  setLocale(ModuleLocale());
  if (frame == Frame::FreeStanding)
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  else
    setWindowFlags(Qt::Widget);

  if (!module_) return;
  if (loader) {
    BuildFromTemplate(*loader, *module_);
  } else {
    CSkinUiLoader skinLoader;
    BuildFromTemplate(skinLoader, *module_);
  }
}

void CSkinnedDialog::BuildFromTemplate(CSkinUiLoader& loader, const ResourceModule& module) {
  form_ = module.LoadDialogTemplate(templateId_, loader, this);
  if (!form_) return;
  // The template's own widget is only a transparent carrier of the controls, covering the dialog:
  // presses on its empty parts reach the dialog, which drags.
  resize(form_->size());
  form_->move(0, 0);
  setFont(form_->font());
  setStyleSheet(module.StyleSheet());
  qDeleteAll(form_->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^") + kDecorationPrefix)));

  for (QPushButton* button : form_->findChildren<QPushButton*>()) button->setAutoDefault(false);
  for (CBackGrdButton* button : form_->findChildren<CBackGrdButton*>()) button->ApplyTemplateFace(&module);

  if (const int backgroundId = TemplateNumber(*form_, kBackgroundIdProperty)) SetBackground(backgroundId);
  if (const int titleId = TemplateNumber(*form_, kTitleTextIdProperty)) setWindowTitle(module.QText(titleId));
  if (frame_ == Frame::FreeStanding) {
    const QIcon icon = module.Icon(kWindowIconId);
    if (!icon.isNull()) setWindowIcon(icon);
  }
  ConnectSharedFrameButtons();
}

void CSkinnedDialog::ConnectSharedFrameButtons() {
  // Minimise is posted, as the system command it stands for: the window goes down after the click.
  if (auto* minimize = Control<QAbstractButton>(IDC_MINIMIZE))
    connect(minimize, &QAbstractButton::clicked, this, &QWidget::showMinimized, Qt::QueuedConnection);
  // Through lambdas, so the overrides of a window decide at the click.
  if (auto* close = Control<QAbstractButton>(IDC_CLOSE))
    connect(close, &QAbstractButton::clicked, this, [this] { CloseCommand(); });
  if (auto* cancel = Control<QAbstractButton>(IDC_CANCEL))
    connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
}

void CSkinnedDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (frame_ == Frame::FreeStanding && !testAttribute(Qt::WA_Moved))
    PlaceCentred(*this, parentWidget() ? parentWidget()->window() : nullptr);
}

void CSkinnedDialog::CloseCommand() { reject(); }

bool CSkinnedDialog::SetBackground(int backgroundId) {
  if (!background_.LoadImage(backgroundId, kBackgroundType, module_)) return false;
  update();
  return true;
}

void CSkinnedDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap& picture = background_.Pixmap();
  // Whatever the picture does not cover keeps the window colour.
  if (picture.width() < width() || picture.height() < height())
    painter.fillRect(rect(), palette().color(QPalette::Window));
  if (!picture.isNull()) painter.drawPixmap(0, 0, picture);
}

void CSkinnedDialog::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape never reach the dialog's own handling, so they never close it.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->accept(); return;
    default: QDialog::keyPressEvent(event);
  }
}

void CSkinnedDialog::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (frame_ != Frame::FreeStanding || event->button() != Qt::LeftButton) return;
  // The whole client area acts as the caption. Where only the system may move windows (Wayland),
  // it moves this one. Elsewhere the window follows the pointer itself: the system's move there
  // starts from where the toolkit last heard the window was (a window just placed by the manager
  // jumps by its own position) and, for a press handled after its release, goes on following the
  // pointer with no button held.
  if (!WindowsPlaceThemselves()) {
    QWindow* window = windowHandle();
    if (window && window->startSystemMove()) return;
  }
  // Both points are the ones the system reported with the press, so the window's true place at the
  // press is known even when the toolkit's record of it is stale.
  drag_ = Drag{event->globalPosition().toPoint(), (event->globalPosition() - event->position()).toPoint()};
}

void CSkinnedDialog::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!drag_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint clientTopLeft = drag_->clientAtPress + (event->globalPosition().toPoint() - drag_->pointerAtPress);
  // move() places the frame; a frameless window's frame is its client area, unless the manager says
  // otherwise.
  move(clientTopLeft - (geometry().topLeft() - frameGeometry().topLeft()));
}

void CSkinnedDialog::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) drag_.reset();
}

bool CSkinnedDialog::WindowsPlaceThemselves() {
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void CSkinnedDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (form_) form_->resize(size());
  if (frame_ == Frame::FreeStanding) setMask(RoundedWindowRegion(size()));
}

void ShowFittedText(QLabel* label, const QString& text, Qt::TextElideMode mode) {
  if (!label) return;
  const QString shown = label->fontMetrics().elidedText(text, mode, label->contentsRect().width());
  label->setText(shown);
  label->setToolTip(shown == text ? QString() : text);
}

void SetStaticColors(QWidget* control, COLORREF textColor) {
  if (!control) return;
  // The skinned windows carry a style sheet, which overrides palette colours of their controls:
  // the colours go into the control's own style sheet instead.
  control->setStyleSheet(
      QStringLiteral("color: %1; background-color: #FFFFFF;").arg(ColorFromColorRef(textColor).name()));
}

}  // namespace common
