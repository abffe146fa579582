/*
 * A modal file picker for the machine's Windows drives: a QFileSystemModel lists the host folder
 * behind the Windows folder shown, while folder_ keeps that folder's Windows path. Moving to a
 * folder goes through ShowFolder, which checks the path, re-roots the view, clears the selection
 * and the name box and rebuilds the places box from folder_. Double-clicks, the up button, the
 * places box and a typed folder name all lead back into ShowFolder. accept turns the selection or
 * the typed name into Windows paths in chosen_, which Choose returns once exec ends.
 */
#include "common/skin/machine_file_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

#include "common/skin/CSkinnedDialog.h"
#include "common/skin/window_placement.h"
#include "platform/drives.h"
#include "platform/machine_bounds.h"
#include "platform/paths.h"

namespace common {
namespace {

// The toolkit's own words for its file dialog, in the language it was given.
QString DialogText(const char* text) { return QCoreApplication::translate("QFileDialog", text); }

// The drives of the machine: those that lead out of it (Z:, the host's root) are not offered.
std::vector<std::string> MachineDriveRoots() {
  std::vector<std::string> roots;
  for (const std::string& root : platform::getLogicalDriveStrings()) {
    const uint32_t type = platform::getDriveType(root);
    // Only remote and no-root-directory drives are dropped; every other type stays, in the order
    // getLogicalDriveStrings gives.
    if (type != platform::DRIVE_REMOTE && type != platform::DRIVE_NO_ROOT_DIR) roots.push_back(root);
  }
  return roots;
}

// "C:\a\b" -> "C:\", "C:\a", "C:\a\b".
std::vector<std::string> FolderAndItsParents(const std::string& folder) {
  // Climbs with parentFolder until the leaf is empty (a drive's root); the reversal puts the root
  // first, which FillPlaces needs when it matches chain.front() against each drive.
  std::vector<std::string> chain{folder};
  while (!platform::leafName(chain.back()).empty()) chain.push_back(platform::parentFolder(chain.back()));
  return {chain.rbegin(), chain.rend()};
}

}  // namespace

MachineFileDialog::MachineFileDialog(Choice choice, QWidget* parent)
    : QDialog(parent),
      choice_(choice),
      model_(new QFileSystemModel(this)),
      places_(new QComboBox(this)),
      up_(new QToolButton(this)),
      view_(new QTreeView(this)),
      name_(new QLineEdit(this)),
      types_(new QComboBox(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this)) {
  setWindowTitle(DialogText("Open"));
  setLocale(ModuleLocale());
  setSizeGripEnabled(true);
  resize(620, 400);

  // Hidden and system entries are listed too; "." and ".." are not, so going up happens only
  // through the up button.
  model_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  model_->setReadOnly(true);
  view_->setModel(model_);
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setSortingEnabled(true);
  view_->sortByColumn(0, Qt::AscendingOrder);
  // Files lets Ctrl and Shift pick several rows; OneFile keeps one row, and accept still cuts its
  // result to one.
  view_->setSelectionMode(choice == Choice::Files ? QAbstractItemView::ExtendedSelection
                                                  : QAbstractItemView::SingleSelection);
  view_->header()->setStretchLastSection(false);
  // The name column takes the spare width, while the other columns keep their own.
  view_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  connect(view_, &QTreeView::activated, this, &MachineFileDialog::Activated);
  // The selection model exists only once the view has its model, so this must come after setModel.
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MachineFileDialog::SelectionChanged);

  up_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  up_->setToolTip(DialogText("Parent Directory"));
  // At a drive's root ShowFolder has disabled this button, so a parent is only asked for below a
  // root.
  connect(up_, &QToolButton::clicked, this, [this] { ShowFolder(platform::parentFolder(folder_)); });
  connect(places_, &QComboBox::activated, this, &MachineFileDialog::ShowPlace);
  types_->addItem(DialogText("All Files (*)"));
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QGridLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(places_, 1);
  top->addWidget(up_);
  layout->addWidget(new QLabel(DialogText("Look in:"), this), 0, 0);
  layout->addLayout(top, 0, 1, 1, 2);
  layout->addWidget(view_, 1, 0, 1, 3);
  layout->addWidget(new QLabel(DialogText("File &name:"), this), 2, 0);
  layout->addWidget(name_, 2, 1);
  layout->addWidget(new QLabel(DialogText("Files of type:"), this), 3, 0);
  layout->addWidget(types_, 3, 1);
  layout->addWidget(buttons_, 2, 2, 2, 1);

  const std::vector<std::string> drives = MachineDriveRoots();
  if (!ShowFolder("C:\\") && !drives.empty()) ShowFolder(drives.front());
}

bool MachineFileDialog::ShowFolder(const std::string& windowsFolder) {
  // Every check comes before any state changes, so a false return leaves folder_, the view and the
  // places box as they were.
  if (windowsFolder.empty()) return false;
  const std::string folder = platform::withoutTrailingSeparator(windowsFolder);
  if (!platform::isInsideMachine(folder)) return false;
  const std::optional<std::filesystem::path> host = platform::toHostPath(folder);
  if (!host || platform::entryKind(folder) != platform::EntryKind::Folder) return false;
  folder_ = folder;
  const QString hostFolder = QString::fromStdString(host->string());
  // setRootPath makes the model load that host folder and returns its index; as the view's root it
  // lists only that folder's entries.
  view_->setRootIndex(model_->setRootPath(hostFolder));
  view_->clearSelection();
  name_->clear();
  up_->setEnabled(!platform::leafName(folder_).empty());  // a drive's root ("C:\\") has no leaf
  // Runs after folder_ is set, because FillPlaces builds the places from folder_.
  FillPlaces();
  return true;
}

void MachineFileDialog::FillPlaces() {
  places_->clear();
  const std::vector<std::string> chain = FolderAndItsParents(folder_);
  for (const std::string& root : MachineDriveRoots()) {
    // Drives are compared ignoring case. For folder_ "C:\a\b" drive C gives "C:\", "  a", "    b",
    // with data "C:\", "C:\a", "C:\a\b", and the last one becomes current.
    if (!platform::equalsIgnoringCase(root, chain.front())) {
      places_->addItem(QString::fromStdString(root), QString::fromStdString(root));
      continue;
    }
    // The drive shown, with the folders down to the one shown, indented as a path is.
    for (size_t depth = 0; depth < chain.size(); ++depth) {
      const QString shown = depth == 0 ? QString::fromStdString(chain[depth])
                                       : QString(int(depth) * 2, QLatin1Char(' ')) +
                                             QString::fromStdString(std::string(platform::leafName(chain[depth])));
      places_->addItem(shown, QString::fromStdString(chain[depth]));
    }
    places_->setCurrentIndex(places_->count() - 1);
  }
  places_->setToolTip(QString::fromStdString(folder_));
}

void MachineFileDialog::ShowPlace(int index) {
  // When the entry picked cannot be shown, the rebuild puts the box back on the folder still
  // shown.
  if (!ShowFolder(places_->itemData(index).toString().toStdString())) FillPlaces();
}

std::string MachineFileDialog::ChildPath(const QString& name) const {
  // The model's name passes through windowsNameOf before it is joined to folder_, so the result is
  // a Windows path.
  return platform::joinPath(folder_, platform::windowsNameOf(name.toStdString()));
}

void MachineFileDialog::Activated(const QModelIndex& index) {
  if (!index.isValid()) return;
  // A folder opens in place; a file sends the dialog to accept, which reads the current selection.
  if (model_->isDir(index)) {
    ShowFolder(ChildPath(model_->fileName(index)));
    return;
  }
  accept();
}

void MachineFileDialog::SelectionChanged() {
  QStringList names;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows())
    if (!model_->isDir(index)) names << model_->fileName(index);
  // Folders are ignored, and with no file selected the typed text stays. Two files a and b give
  // "a" "b", each quoted.
  if (names.size() == 1)
    name_->setText(names.front());
  else if (!names.isEmpty())
    name_->setText(QLatin1Char('"') + names.join(QStringLiteral("\" \"")) + QLatin1Char('"'));
}

void MachineFileDialog::accept() {
  std::vector<std::string> chosen;
  const QModelIndexList selected = view_->selectionModel()->selectedRows();
  // A selection wins over the typed text; a selection of folders only leaves chosen empty, and the
  // dialog stays open.
  if (!selected.isEmpty()) {
    for (const QModelIndex& index : selected)
      if (!model_->isDir(index)) chosen.push_back(ChildPath(model_->fileName(index)));
  } else if (const QString typed = name_->text().trimmed(); !typed.isEmpty()) {
    // A name typed in the box (or a whole path, "D:\x\y.txt"): a folder is shown, a file chosen.
    const bool whole = typed.size() > 1 && typed[1] == QLatin1Char(':');
    // "D:\x" counts as a whole path because its second character is a colon; anything else is
    // taken inside folder_.
    const std::string path = whole ? typed.toStdString() : ChildPath(typed);
    if (platform::entryKind(path) == platform::EntryKind::Folder) {
      // ShowFolder refuses folders outside the machine, and the dialog stays open either way.
      ShowFolder(path);
      return;
    }
    if (platform::isInsideMachine(path) && platform::entryKind(path) == platform::EntryKind::File)
      chosen.push_back(path);
  }
  if (chosen.empty()) return;
  // OneFile keeps the first selected row.
  if (choice_ == Choice::OneFile) chosen.resize(1);
  chosen_ = std::move(chosen);
  QDialog::accept();
}

void MachineFileDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // WA_Moved is set once the window has been moved, so a place already given is kept.
  if (!testAttribute(Qt::WA_Moved)) PlaceCentred(*this, parentWidget() ? parentWidget()->window() : nullptr);
}

std::vector<std::string> MachineFileDialog::Choose(Choice choice, QWidget* parent) {
  MachineFileDialog dialog(choice, parent);
  // chosen_ is filled only by accept, so a cancel returns empty.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.ChosenFiles();
}

}  // namespace common
