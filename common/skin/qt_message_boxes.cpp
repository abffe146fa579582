#include "common/skin/qt_message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "common/resources/resource_module.h"
#include "common/skin/qt_translations.h"
#include "common/skin/window_placement.h"

namespace common {
namespace {

// How often an open box asks whether it still holds.
constexpr int kStillHoldsCheckMs = 50;

QMessageBox::Icon IconOf(unsigned style) {
  switch (style & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

bool IsBox(const QWidget* window) { return qobject_cast<const QMessageBox*>(window) != nullptr; }

// A window a user works with: not a box, a menu, a tooltip or a splash.
bool IsWorkWindow(const QWidget* window) {
  if (!window || IsBox(window) || !window->isVisible()) return false;
  const Qt::WindowType type = window->windowType();
  return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

// Centred on its owner (on the screen when the program shows no window), placed before the window
// system shows it: the toolkit's own placement guesses the frames of other windows and leaves a box
// without owner to the window manager, which may put it in a corner.
class OwnedMessageBox final : public QMessageBox {
 public:
  OwnedMessageBox(Icon icon, const QString& caption, const QString& text, QWidget* owner)
      : QMessageBox(icon, caption, text, NoButton, owner) {}

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // sizes the box to its text first
    PlaceCentred(*this, parentWidget() ? parentWidget()->window() : nullptr);
  }
};

// The answer of a box closed without a choice.
int DismissedAnswer(unsigned style) {
  switch (style & 0xF) {
    case MB_YESNO: return IDNO;
    case MB_OKCANCEL: return IDCANCEL;
    default: return IDOK;
  }
}

}  // namespace

QWidget* MessageBoxOwner() {
  // The top modal window; a box on top stands for the window it belongs to.
  for (QWidget* modal = QApplication::activeModalWidget(); modal;) {
    if (!IsBox(modal)) return modal;
    QWidget* parent = modal->parentWidget();
    modal = parent ? parent->window() : nullptr;
  }
  if (QWidget* active = QApplication::activeWindow(); IsWorkWindow(active)) return active;
  QWidget* last = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (IsWorkWindow(window)) last = window;
  return last;
}

int QtMessageBoxService::Show(const std::string& text, const std::string& caption, unsigned style) {
  return ShowBox(text, caption, style, {});
}

int QtMessageBoxService::ShowResource(int textId, int captionId, unsigned style) {
  return Show(ResourceText(textId), captionId ? ResourceText(captionId) : std::string(), style);
}

int QtMessageBoxService::ShowResourceWhile(int textId, int captionId, unsigned style,
                                           const std::function<bool()>& stillHolds) {
  if (stillHolds && !stillHolds()) return DismissedAnswer(style);
  return ShowBox(ResourceText(textId), captionId ? ResourceText(captionId) : std::string(), style, stillHolds);
}

std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, const std::string& caption, unsigned style,
                                            QWidget* owner) {
  auto box = std::make_unique<OwnedMessageBox>(IconOf(style), QString::fromStdString(caption),
                                               QString::fromStdString(text), owner);
  switch (style & 0xF) {
    case MB_OKCANCEL:
      box->setDefaultButton(box->addButton(QMessageBox::Ok));
      box->addButton(QMessageBox::Cancel);
      break;
    case MB_YESNO:
      box->setDefaultButton(box->addButton(QMessageBox::Yes));
      box->addButton(QMessageBox::No);
      break;
    default: box->setDefaultButton(box->addButton(QMessageBox::Ok));
  }
  return box;
}

int QtMessageBoxService::ShowBox(const std::string& text, const std::string& caption, unsigned style,
                                 const std::function<bool()>& stillHolds) {
  // On the heap and watched: the owner may be destroyed while the box waits, and takes the box along.
  QPointer<QMessageBox> box = MakeMessageBox(text, caption, style, MessageBoxOwner()).release();
  const QAbstractButton* second = box->button((style & 0xF) == MB_YESNO ? QMessageBox::No : QMessageBox::Cancel);

  bool dismissed = false;
  if (stillHolds) {
    auto* watch = new QTimer(box);
    QObject::connect(watch, &QTimer::timeout, box, [&dismissed, &stillHolds, box = box.data()] {
      if (stillHolds()) return;
      dismissed = true;
      box->done(QMessageBox::Cancel);
    });
    watch->start(kStillHoldsCheckMs);
  }
  box->exec();
  if (!box) return DismissedAnswer(style);
  const QAbstractButton* clicked = box->clickedButton();
  delete box;
  if (dismissed) return DismissedAnswer(style);
  const bool firstChosen = !second || clicked != second;
  if ((style & 0xF) == MB_YESNO) return firstChosen ? IDYES : IDNO;
  if ((style & 0xF) == MB_OKCANCEL) return firstChosen ? IDOK : IDCANCEL;
  return IDOK;
}

void InstallQtMessageBoxes() {
  // The boxes' buttons in the module's language, with the toolkit's other words.
  InstallQtTranslations();
  static QtMessageBoxService service;
  SetMessageBoxService(&service);
}

}  // namespace common
