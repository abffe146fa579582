#pragma once
// The file dialog of the suite's windows: files of the machine, never of the host. It opens on
// drive C, names folders by their Windows paths ("C:\users\kim\Documents"), offers the machine's own
// drives (not those that lead out of it, as Z: does) and never goes above a drive's root or through
// a link that leaves its drive (the user's shell folders, which Wine links to the host's home, are
// folders of the machine). Its own words are the toolkit's, in the language the program runs in.
#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QDialogButtonBox;
class QFileSystemModel;
class QLineEdit;
class QToolButton;
class QTreeView;

namespace common {

class MachineFileDialog : public QDialog {
  Q_OBJECT

 public:
  enum class Choice { OneFile, Files };

  explicit MachineFileDialog(Choice choice, QWidget* parent = nullptr);

  // The Windows paths of the files chosen (empty when the dialog was cancelled).
  const std::vector<std::string>& ChosenFiles() const { return chosen_; }
  // The folder shown, as a Windows path ("C:\" for a drive's root).
  const std::string& Folder() const { return folder_; }

  // Shows a folder of the machine; false (nothing changes) when it is not one: no such folder, or one
  // reached only through a link out of its drive.
  bool ShowFolder(const std::string& windowsFolder);

  // Runs the dialog modally over parent; the Windows paths chosen, empty when cancelled.
  static std::vector<std::string> Choose(Choice choice, QWidget* parent);

  void accept() override;

 protected:
  // Opens centred on the window it belongs to.
  void showEvent(QShowEvent* event) override;

 private:
  void FillPlaces();
  void ShowPlace(int index);
  void Activated(const QModelIndex& index);
  void SelectionChanged();
  std::string ChildPath(const QString& name) const;

  Choice choice_;
  std::string folder_;
  std::vector<std::string> chosen_;
  QFileSystemModel* model_;
  QComboBox* places_;
  QToolButton* up_;
  QTreeView* view_;
  QLineEdit* name_;
  QComboBox* types_;
  QDialogButtonBox* buttons_;
};

}  // namespace common
