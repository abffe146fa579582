// Builds the contents of a language module: draws its pictures to fit its dialog templates and
// writes the resource list that the resource compiler packs into the module.
//
//   teskar_resgen --strings FILE --faces FILE --pictures FILE --dialogs DIR --qss FILE
//                 --out DIR --qrc FILE
//   teskar_resgen --desktop-icons DIR
//                 the suite's icon at the desktop's usual sizes, as DIR/<n>x<n>/apps/teskarun.png
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <iostream>
#include <map>
#include <stdexcept>

#include "common/string_table/string_table.h"
#include "form_reader.h"
#include "pictures.h"

namespace {

using resgen::FaceDesign;
using resgen::Form;

// One line of the resource list; the alias is the path the module uses to look the file up.
struct Entry {
  QString alias;  // path inside the module
  QString file;   // file on disk
};

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error((path + QStringLiteral(": cannot be opened")).toStdString());
  return file.readAll();
}

void Save(const QImage& image, const QString& path) {
  // Creates missing parent folders such as BACKGROUND or CUSTBTN under the output folder before
  // writing.
  QDir().mkpath(QFileInfo(path).path());
  if (!image.save(path, "PNG")) throw std::runtime_error((path + QStringLiteral(": cannot be written")).toStdString());
}

// Every skinned button must have a face of exactly its size; every background id one template.
void CheckForms(const std::vector<Form>& forms, const std::map<int, FaceDesign>& faces) {
  // Maps each background id to the first file that claimed it, so a duplicate can name both files.
  std::map<int, QString> backgroundOwners;
  for (const Form& form : forms) {
    const int background = form.root.Number("backgroundId");
    // A template without a backgroundId reads as 0 and claims nothing.
    if (background && !backgroundOwners.emplace(background, form.fileName).second)
      throw std::runtime_error((form.fileName + QStringLiteral(": background %1 is also drawn for ").arg(background) +
                                backgroundOwners[background])
                                   .toStdString());
    for (const resgen::FormElement& element : form.elements) {
      // Only skinned buttons that name a face are checked; a button without bitmapId needs no
      // face.
      if (element.className != u"CBackGrdButton" || !element.Has("bitmapId")) continue;
      const int id = element.Number("bitmapId");
      const auto face = faces.find(id);
      if (face == faces.end())
        throw std::runtime_error(
            (form.fileName + QStringLiteral(": no face %1 for ").arg(id) + element.name).toStdString());
      // The sizes must match exactly: a 120x32 button needs a face whose size is 120x32.
      if (face->second.size != element.geometry.size())
        throw std::runtime_error((form.fileName + QStringLiteral(": %1 is %2x%3 but face %4 is %5x%6")
                                                      .arg(element.name)
                                                      .arg(element.geometry.width())
                                                      .arg(element.geometry.height())
                                                      .arg(id)
                                                      .arg(face->second.size.width())
                                                      .arg(face->second.size.height()))
                                     .toStdString());
    }
  }
}

// Writes a Qt resource list (.qrc) for the resource compiler.
void WriteResourceList(const QString& path, const std::vector<Entry>& entries) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
    throw std::runtime_error((path + QStringLiteral(": cannot be written")).toStdString());
  QTextStream out(&file);
  out << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
  for (const Entry& entry : entries)
    out << "  <file alias=\"" << entry.alias << "\">" << QFileInfo(entry.file).absoluteFilePath() << "</file>\n";
  out << "</qresource>\n</RCC>\n";
}

// Everything is read and checked before any picture is drawn, so a bad template or face stops the
// run before a PNG is written. The resource list is written last, after every picture has been
// saved.
int Run(const QCommandLineParser& args) {
  const QString outDir = args.value(QStringLiteral("out"));
  std::vector<Entry> entries;

  const QString stringsPath = args.value(QStringLiteral("strings"));
  const QByteArray strings = ReadAll(stringsPath);
  // Parsed here only to provide window titles for PaintBackground; the table file itself is packed
  // unchanged.
  const common::StringTable texts =
      common::ParseStringTable(std::string_view(strings.constData(), size_t(strings.size())));
  entries.push_back({QStringLiteral("STRING/table.txt"), stringsPath});
  // The style sheet is listed as given, without being read or checked.
  entries.push_back({QStringLiteral("STYLE/skin.qss"), args.value(QStringLiteral("qss"))});

  std::map<int, FaceDesign> faces;
  for (const FaceDesign& face : resgen::ReadFaces(args.value(QStringLiteral("faces")))) {
    // A repeated face id is an error rather than a silent override.
    if (!faces.emplace(face.id, face).second)
      throw std::runtime_error("face " + std::to_string(face.id) + " given twice");
  }

  std::vector<Form> forms;
  const QDir dialogs(args.value(QStringLiteral("dialogs")));
  // Templates are read in file-name order, which fixes the order of the DIALOG entries.
  for (const QString& name : dialogs.entryList({QStringLiteral("*.ui")}, QDir::Files, QDir::Name)) {
    forms.push_back(resgen::ReadForm(dialogs.filePath(name)));
    // The alias uses the template number, not the file name: "120-main-window.ui" becomes
    // DIALOG/120.ui.
    entries.push_back({QStringLiteral("DIALOG/%1.ui").arg(forms.back().id), dialogs.filePath(name)});
  }
  CheckForms(forms, faces);

  for (const Form& form : forms) {
    const int background = form.root.Number("backgroundId");
    // Templates without a backgroundId get no background picture.
    if (!background) continue;
    const QString file = QStringLiteral("%1/BACKGROUND/%2.png").arg(outDir).arg(background);
    Save(resgen::PaintBackground(form, texts), file);
    entries.push_back({QStringLiteral("BACKGROUND/%1.png").arg(background), file});
  }
  // Every face is drawn, in ascending id order, whether or not any button uses it.
  for (const auto& [id, face] : faces) {
    const QString file = QStringLiteral("%1/CUSTBTN/%2.png").arg(outDir).arg(id);
    Save(resgen::PaintFaceStrip(face), file);
    entries.push_back({QStringLiteral("CUSTBTN/%1.png").arg(id), file});
  }
  for (const resgen::PictureDesign& picture : resgen::ReadPictures(args.value(QStringLiteral("pictures")))) {
    const QString alias = QStringLiteral("%1/%2.png").arg(picture.type, picture.name);
    const QString file = outDir + QLatin1Char('/') + alias;
    Save(resgen::PaintPicture(picture), file);
    entries.push_back({alias, file});
  }
  WriteResourceList(args.value(QStringLiteral("qrc")), entries);
  return 0;
}

// The application icon of the language module, drawn again at each size a desktop's menu asks for.
int WriteDesktopIcons(const QString& folder) {
  // Each size is painted separately at its own resolution, for example
  // folder/48x48/apps/teskarun.png for 48.
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const resgen::PictureDesign icon{QStringLiteral("ICON"), QStringLiteral("teskarun"), QStringLiteral("app-icon"),
                                     QSize(size, size)};
    Save(resgen::PaintPicture(icon), QStringLiteral("%1/%2x%2/apps/teskarun.png").arg(folder).arg(size));
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Fonts and painting need a GUI application, but no screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QCommandLineParser args;
  // Every option takes a value, including desktop-icons, whose value is the target folder.
  for (const char* option : {"strings", "faces", "pictures", "dialogs", "qss", "out", "qrc", "desktop-icons"})
    args.addOption(
        QCommandLineOption(QString::fromLatin1(option), QString::fromLatin1(option), QStringLiteral("value")));
  args.process(app);
  // The icon mode needs only its own option and ignores all the others.
  if (args.isSet(QStringLiteral("desktop-icons"))) {
    try {
      return WriteDesktopIcons(args.value(QStringLiteral("desktop-icons")));
    } catch (const std::exception& error) {
      std::cerr << "teskar_resgen: " << error.what() << '\n';
      return 1;
    }
  }
  // A missing option exits with 2, while a failure during the run exits with 1.
  for (const char* option : {"strings", "faces", "pictures", "dialogs", "qss", "out", "qrc"}) {
    if (!args.isSet(QString::fromLatin1(option))) {
      std::cerr << "teskar_resgen: --" << option << " is missing\n";
      return 2;
    }
  }
  try {
    return Run(args);
  } catch (const std::exception& error) {
    std::cerr << "teskar_resgen: " << error.what() << '\n';
    return 1;
  }
}
