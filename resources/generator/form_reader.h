#pragma once
// Reads the parts of a dialog template (a Qt Designer form) that its background picture and its
// button faces are drawn from.
#include <QMap>
#include <QRect>
#include <QString>
#include <QVariant>
#include <vector>

namespace resgen {

struct FormElement {
  QString className;
  QString name;
  QRect geometry;                      // in the form's coordinates
  QMap<QString, QVariant> properties;  // every property of the element, by name
  QString Text(const char* property) const { return properties.value(QString::fromLatin1(property)).toString(); }
  int Number(const char* property) const { return properties.value(QString::fromLatin1(property)).toInt(); }
  bool Has(const char* property) const { return properties.contains(QString::fromLatin1(property)); }
};

struct Form {
  int id = 0;  // the template number, from the file name ("120-main-window.ui" is 120)
  QString fileName;
  FormElement root;                   // the form's own widget
  std::vector<FormElement> elements;  // every widget below it, in file order
};

// Throws std::runtime_error naming the file when it cannot be read.
Form ReadForm(const QString& path);

}  // namespace resgen
