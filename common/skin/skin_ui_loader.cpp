/*
 * Builds dialog templates, letting chosen class names come from registered factories instead of
 * the toolkit's own classes. The constructor registers the three skinned controls, and
 * createWidget looks each class name up in that map before falling back to QUiLoader.
 */
#include "common/skin/skin_ui_loader.h"

#include "common/skin/CBackGrdButton.h"
#include "common/skin/CGradientProgressCtrl.h"
#include "common/skin/CLabel.h"

namespace common {

CSkinUiLoader::CSkinUiLoader(QObject* parent) : QUiLoader(parent) {
  RegisterWidgetClass(QStringLiteral("CBackGrdButton"), [](QWidget* p) { return new CBackGrdButton(p); });
  RegisterWidgetClass(QStringLiteral("CGradientProgressCtrl"), [](QWidget* p) { return new CGradientProgressCtrl(p); });
  RegisterWidgetClass(QStringLiteral("CLabel"), [](QWidget* p) { return new CLabel(p); });
}

void CSkinUiLoader::RegisterWidgetClass(const QString& className, Factory factory) {
  // Assignment replaces an earlier factory for the same name.
  factories_[className] = std::move(factory);
}

QWidget* CSkinUiLoader::createWidget(const QString& className, QWidget* parent, const QString& name) {
  const auto factory = factories_.find(className);
  // Unregistered names are built by QUiLoader itself.
  if (factory == factories_.end()) return QUiLoader::createWidget(className, parent, name);
  QWidget* widget = factory->second(parent);
  // A factory gets only the parent, so the template's object name is set here.
  widget->setObjectName(name);
  return widget;
}

}  // namespace common
