#pragma once
// Builds dialog templates with the skinned controls: the classes CBackGrdButton,
// CGradientProgressCtrl and CLabel named in a template become those classes. A window may add its
// own classes (for example a list that accepts dropped files) before loading.
#include <QUiLoader>
#include <functional>
#include <map>

namespace common {

class CSkinUiLoader : public QUiLoader {
  Q_OBJECT

 public:
  using Factory = std::function<QWidget*(QWidget* parent)>;

  explicit CSkinUiLoader(QObject* parent = nullptr);

  // Makes className in templates build with factory (replacing an earlier one).
  void RegisterWidgetClass(const QString& className, Factory factory);

  QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override;

 private:
  std::map<QString, Factory> factories_;
};

}  // namespace common
