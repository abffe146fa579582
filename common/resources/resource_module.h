#pragma once
// The language resource module (kor.dll, tray_kor.dll): a resource bundle that holds every
// user-visible text, picture and dialog template of the suite, looked up by number.
//
// Inside the bundle:
//   STRING/table.txt          the numbered texts (format in string_table.h)
//   BACKGROUND/<id>.png       whole-window backgrounds
//   CUSTBTN/<id>.png          skinned button strips (four cells side by side, or one)
//   ICON/<id>.png, BITMAP/<id>.png   icons and other pictures
//   DIALOG/<id>.ui            dialog templates (Qt Designer forms, controls named as in dialog_template.h)
//   STYLE/skin.qss            the style sheet of the controls of every skinned window
// A picture may also be stored as .bmp, .jpg or .gif; the first existing one of png, bmp, jpg, gif wins.
#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/string_table/string_table.h"

class QUiLoader;
class QWidget;

namespace common {

// Resource types of pictures.
inline constexpr std::string_view kBackgroundType = "BACKGROUND";
inline constexpr std::string_view kButtonFaceType = "CUSTBTN";
inline constexpr std::string_view kIconType = "ICON";
inline constexpr std::string_view kBitmapType = "BITMAP";

class ResourceModule {
 public:
  // Maps the bundle at path (a Windows path, or a host path). nullptr when the file does not exist,
  // is not a resource bundle, or holds no readable text table.
  static std::unique_ptr<ResourceModule> Load(const std::string& path);
  ~ResourceModule();
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;

  // Numbered text as UTF-8, empty when the module has no such entry.
  std::string Text(int id) const;
  QString QText(int id) const { return QString::fromStdString(Text(id)); }
  bool HasText(int id) const { return texts_.count(id) != 0; }
  const StringTable& Texts() const { return texts_; }

  // Whether the module holds picture id of type (an empty stored picture counts).
  bool HasPicture(int id, std::string_view type) const { return PictureFile(id, type).has_value(); }
  // Bytes of a picture by id and type; empty when there is none.
  QByteArray PictureData(int id, std::string_view type) const;
  // The picture decoded; a null image when there is none or it cannot be read.
  QImage Picture(int id, std::string_view type) const;
  // Icon id of type ICON.
  QIcon Icon(int id) const;

  // The style sheet of the skinned windows; empty when the module has none.
  QString StyleSheet() const;

  // The Designer form of dialog template id; empty when there is none.
  QByteArray DialogTemplate(int id) const;
  // Builds the template's widget tree with the given loader (a loader that knows the skinned
  // classes, or a plain QUiLoader, which makes each skinned control its Qt base class).
  // nullptr when the template is missing or cannot be read.
  QWidget* LoadDialogTemplate(int id, QUiLoader& loader, QWidget* parent) const;

  // The host file the module was mapped from.
  const std::string& HostPath() const { return hostPath_; }

 private:
  ResourceModule(std::string hostPath, QString mapRoot, StringTable texts);
  std::optional<QByteArray> FileData(const QString& relativePath) const;
  std::optional<QByteArray> PictureFile(int id, std::string_view type) const;

  std::string hostPath_;
  QString mapRoot_;  // each module is mapped under its own root, so two modules never mix
  StringTable texts_;
};

// The module that serves the whole run (Part of each program's start-up); nullptr when none is
// loaded. Set it before worker threads start: lookups from any thread only read it.
const ResourceModule* CurrentResourceModule();
// Installs module as the current one (nullptr frees the current one).
void SetCurrentResourceModule(std::unique_ptr<ResourceModule> module);

// Numbered text of the current module; empty when there is no module or no such text.
std::string ResourceText(int id);
QString ResourceQText(int id);

}  // namespace common
