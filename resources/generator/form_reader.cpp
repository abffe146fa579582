/*
 * Reads a Qt Designer form file into a Form, keeping each widget's class, name, absolute geometry
 * and converted property values. ReadForm opens the file, takes the template number from the start
 * of the file name, checks that the document element is "ui" and passes the first top-level widget
 * to ReadWidget. ReadWidget fills one element from its properties, using ReadValue to turn each
 * property into a QVariant, and recurses into child widgets. The recursion flattens every
 * descendant into one list in depth-first file order and shifts each rectangle by its parent's
 * position. Every failure is thrown as std::runtime_error whose text starts with the path.
 */
#include "form_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <stdexcept>

namespace resgen {
namespace {

// Returned rather than thrown, so callers write "throw FormError(...)" and the message reads
// "path: why".
std::runtime_error FormError(const QString& path, const QString& why) {
  return std::runtime_error((path + QStringLiteral(": ") + why).toStdString());
}

// Reads every child of a property element; when there are several recognised children, the last
// one wins, and unknown kinds are skipped, leaving an invalid QVariant.
QVariant ReadValue(QXmlStreamReader& xml) {
  QVariant value;
  while (xml.readNextStartElement()) {
    const auto kind = xml.name();
    if (kind == u"rect") {
      QRect rect;
      while (xml.readNextStartElement()) {
        // Non-numeric text gives 0; the order of x, y, width and height does not matter, so x 10,
        // y 20, width 100, height 30 gives QRect(10, 20, 100, 30).
        const int number = xml.readElementText().toInt();
        if (xml.name() == u"x")
          rect.moveLeft(number);
        else if (xml.name() == u"y")
          rect.moveTop(number);
        else if (xml.name() == u"width")
          rect.setWidth(number);
        else if (xml.name() == u"height")
          rect.setHeight(number);
      }
      value = rect;
    } else if (kind == u"number") {
      value = xml.readElementText().toInt();
    } else if (kind == u"bool") {
      // Only the exact text "true" is true.
      value = xml.readElementText() == u"true";
    } else if (kind == u"string" || kind == u"cstring" || kind == u"enum" || kind == u"set") {
      value = xml.readElementText();
    } else {
      xml.skipCurrentElement();
    }
  }
  return value;
}

// Children are positioned from the geometry read so far, so they are offset by this widget's
// top-left only when its geometry property comes before them; otherwise the default QRect adds (0,
// 0).
void ReadWidget(QXmlStreamReader& xml, const QPoint& origin, FormElement& element, std::vector<FormElement>& below) {
  element.className = xml.attributes().value(QLatin1String("class")).toString();
  element.name = xml.attributes().value(QLatin1String("name")).toString();
  std::vector<FormElement> children;
  while (xml.readNextStartElement()) {
    if (xml.name() == u"property") {
      const QString name = xml.attributes().value(QLatin1String("name")).toString();
      const QVariant value = ReadValue(xml);
      if (name == u"geometry")
        element.geometry = value.toRect().translated(origin);
      else
        element.properties.insert(name, value);
    } else if (xml.name() == u"widget") {
      FormElement child;
      std::vector<FormElement> grandChildren;
      // The child's origin already includes this widget's own origin, so offsets add up through
      // every level of nesting.
      ReadWidget(xml, element.geometry.topLeft(), child, grandChildren);
      below.push_back(std::move(child));
      // Each child is placed directly before its own descendants, which keeps the flat list in
      // file order.
      below.insert(below.end(), grandChildren.begin(), grandChildren.end());
    } else {
      xml.skipCurrentElement();
    }
  }
}

}  // namespace

Form ReadForm(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw FormError(path, QStringLiteral("cannot be opened"));
  Form form;
  form.fileName = QFileInfo(path).fileName();
  bool numbered = false;
  // "120-main-window.ui" is cut at '-' to "120"; "7.ui" is cut at '.' to "7"; "main.ui" leaves
  // "main", which does not parse as a number.
  form.id = form.fileName.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('.'), 0, 0).toInt(&numbered);
  if (!numbered) throw FormError(path, QStringLiteral("the file name does not start with the template number"));

  QXmlStreamReader xml(&file);
  if (!xml.readNextStartElement() || xml.name() != u"ui") throw FormError(path, QStringLiteral("not a form"));
  bool rootSeen = false;
  while (xml.readNextStartElement()) {
    // Only the first top-level widget is read; any later ones are skipped.
    if (xml.name() == u"widget" && !rootSeen) {
      ReadWidget(xml, QPoint(0, 0), form.root, form.elements);
      rootSeen = true;
    } else {
      xml.skipCurrentElement();
    }
  }
  // readNextStartElement also returns false on malformed XML, so the error is checked only after
  // the loop.
  if (xml.hasError()) throw FormError(path, xml.errorString());
  if (!rootSeen) throw FormError(path, QStringLiteral("no widget"));
  return form;
}

}  // namespace resgen
