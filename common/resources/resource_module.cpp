/*
 * Maps a resource bundle file into Qt's resource tree under a root of its own, then serves
 * numbered texts, pictures, the style sheet and dialog templates from it. Load registers the file
 * and parses STRING/table.txt once into a StringTable; if that fails, it unregisters the file and
 * gives up. Every later lookup goes through FileData, which reads ":" + root + "/" + the relative
 * path. The destructor unregisters the file. One module is kept in a function-local static, which
 * the free functions read and replace.
 */
#include "common/resources/resource_module.h"

#include <QBuffer>
#include <QFile>
#include <QPixmap>
#include <QResource>
#include <QUiLoader>
#include <QWidget>
#include <atomic>

#include "platform/paths.h"

namespace common {
namespace {

// The order matters, because PictureFile returns the first of these that exists.
constexpr const char* kPictureExtensions[] = {"png", "bmp", "jpg", "gif"};
const QString kStringTablePath = QStringLiteral("STRING/table.txt");

// A function-local static exists on first use, whatever order static initialisation runs in.
std::unique_ptr<ResourceModule>& CurrentModuleStorage() {
  static std::unique_ptr<ResourceModule> current;
  return current;
}

QString TypeFolder(std::string_view type) { return QString::fromUtf8(type.data(), qsizetype(type.size())); }

}  // namespace

std::unique_ptr<ResourceModule> ResourceModule::Load(const std::string& path) {
  const std::optional<std::filesystem::path> hostPath = platform::toHostPath(path);
  // A path toHostPath cannot convert, a missing file and a non-regular file all give nullptr
  // before anything is registered.
  if (!hostPath || !std::filesystem::is_regular_file(*hostPath)) return nullptr;

  // The counter starts at 1 and gives roots "/teskar_module_1", "/teskar_module_2" and so on, so a
  // second live module is mapped apart from the first. It is atomic, so concurrent loads never get
  // the same number.
  static std::atomic<int> nextModule{1};
  const QString mapRoot = QStringLiteral("/teskar_module_%1").arg(nextModule++);
  const QString file = QString::fromStdString(hostPath->string());
  if (!QResource::registerResource(file, mapRoot)) return nullptr;

  // Once the bundle is registered, the table sits at ":/teskar_module_N/STRING/table.txt".
  QFile table(QLatin1Char(':') + mapRoot + QLatin1Char('/') + kStringTablePath);
  StringTable texts;
  try {
    // A missing table takes the same path as a table that ParseStringTable rejects with
    // std::invalid_argument.
    if (!table.open(QIODevice::ReadOnly)) throw std::invalid_argument("no text table");
    const QByteArray content = table.readAll();
    texts = ParseStringTable(std::string_view(content.constData(), size_t(content.size())));
  } catch (const std::invalid_argument&) {
    // The registration is undone, so a rejected file leaves no mapping behind.
    QResource::unregisterResource(file, mapRoot);
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it and new is used instead.
  return std::unique_ptr<ResourceModule>(new ResourceModule(hostPath->string(), mapRoot, std::move(texts)));
}

ResourceModule::ResourceModule(std::string hostPath, QString mapRoot, StringTable texts)
    : hostPath_(std::move(hostPath)), mapRoot_(std::move(mapRoot)), texts_(std::move(texts)) {}

// Uses the same file name and root as Load, so the mapping disappears with the module.
ResourceModule::~ResourceModule() { QResource::unregisterResource(QString::fromStdString(hostPath_), mapRoot_); }

std::string ResourceModule::Text(int id) const {
  const auto entry = texts_.find(id);
  // A missing id gives an empty string, which looks the same as an empty stored text; HasText
  // tells the two apart.
  return entry == texts_.end() ? std::string() : entry->second;
}

std::optional<QByteArray> ResourceModule::FileData(const QString& relativePath) const {
  QFile file(QLatin1Char(':') + mapRoot_ + QLatin1Char('/') + relativePath);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // An existing but empty file yields an empty array rather than nullopt, which is why HasPicture
  // counts empty pictures.
  return file.readAll();
}

std::optional<QByteArray> ResourceModule::PictureFile(int id, std::string_view type) const {
  for (const char* extension : kPictureExtensions) {
    std::optional<QByteArray> data =
        FileData(QStringLiteral("%1/%2.%3").arg(TypeFolder(type)).arg(id).arg(QLatin1String(extension)));
    if (data) return data;
  }
  return std::nullopt;
}

QByteArray ResourceModule::PictureData(int id, std::string_view type) const {
  // A missing picture and an empty stored one both come out as an empty array.
  return PictureFile(id, type).value_or(QByteArray());
}

// QImage::fromData gives a null image for empty or undecodable bytes.
QImage ResourceModule::Picture(int id, std::string_view type) const { return QImage::fromData(PictureData(id, type)); }

QIcon ResourceModule::Icon(int id) const {
  const QImage picture = Picture(id, kIconType);
  return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}

QString ResourceModule::StyleSheet() const {
  // The sheet names its own pictures under @MODULE@, the root this module is mapped at.
  QString sheet = QString::fromUtf8(FileData(QStringLiteral("STYLE/skin.qss")).value_or(QByteArray()));
  // Example: with mapRoot_ "/teskar_module_1", "url(@MODULE@/BACKGROUND/7.png)" becomes
  // "url(:/teskar_module_1/BACKGROUND/7.png)".
  return sheet.replace(QStringLiteral("@MODULE@"), QLatin1Char(':') + mapRoot_);
}

QByteArray ResourceModule::DialogTemplate(int id) const {
  return FileData(QStringLiteral("DIALOG/%1.ui").arg(id)).value_or(QByteArray());
}

QWidget* ResourceModule::LoadDialogTemplate(int id, QUiLoader& loader, QWidget* parent) const {
  QByteArray form = DialogTemplate(id);
  // A missing or empty template never reaches the loader.
  if (form.isEmpty()) return nullptr;
  QBuffer buffer(&form);
  // The buffer reads form in place, and both live until load returns.
  buffer.open(QIODevice::ReadOnly);
  // When parent is given, it owns the new widget tree; otherwise the caller does.
  return loader.load(&buffer, parent);
}

const ResourceModule* CurrentResourceModule() { return CurrentModuleStorage().get(); }

// Assigning destroys the previous module, which unregisters its bundle; any pointer taken earlier
// from CurrentResourceModule then dangles.
void SetCurrentResourceModule(std::unique_ptr<ResourceModule> module) { CurrentModuleStorage() = std::move(module); }

std::string ResourceText(int id) {
  const ResourceModule* module = CurrentResourceModule();
  // Gives an empty string both when no module is installed and when the id is unknown.
  return module ? module->Text(id) : std::string();
}

QString ResourceQText(int id) { return QString::fromStdString(ResourceText(id)); }

}  // namespace common
