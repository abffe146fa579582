#include "common/skin/qt_message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "common/resources/resource_module.h"

namespace common {
namespace {

QMessageBox::Icon IconOf(unsigned style) {
  switch (style & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

int QtMessageBoxService::Show(const std::string& text, const std::string& caption, unsigned style) {
  QMessageBox box(IconOf(style), QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::NoButton,
                  QApplication::activeWindow());
  QPushButton* first = nullptr;
  QPushButton* second = nullptr;
  switch (style & 0xF) {
    case MB_OKCANCEL:
      first = box.addButton(QMessageBox::Ok);
      second = box.addButton(QMessageBox::Cancel);
      break;
    case MB_YESNO:
      first = box.addButton(QMessageBox::Yes);
      second = box.addButton(QMessageBox::No);
      break;
    default:
      first = box.addButton(QMessageBox::Ok);
  }
  box.setDefaultButton(first);
  box.exec();
  const bool firstChosen = box.clickedButton() != second || !second;
  if ((style & 0xF) == MB_YESNO) return firstChosen ? IDYES : IDNO;
  if ((style & 0xF) == MB_OKCANCEL) return firstChosen ? IDOK : IDCANCEL;
  return IDOK;
}

int QtMessageBoxService::ShowResource(int textId, int captionId, unsigned style) {
  return Show(ResourceText(textId), captionId ? ResourceText(captionId) : std::string(), style);
}

void InstallQtMessageBoxes() {
  static QtMessageBoxService service;
  SetMessageBoxService(&service);
}

}  // namespace common
