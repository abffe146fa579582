#pragma once
// The files that section 8 names: a text of an autostart entry (a data item, a value name, a
// subkey name) turned into the path of a file and that file's company name and description.
#include <string>
#include <vector>

namespace report {

struct FileRecord {
  std::string path;
  std::string companyName;
  std::string fileDescription;
};

class FileRecordFinder {
 public:
  // pathFolders: the folders searched for bare file names, in order.
  explicit FileRecordFinder(std::vector<std::string> pathFolders) : pathFolders_(std::move(pathFolders)) {}
  // The folders of the machine's environment variable Path, read once.
  static FileRecordFinder ForMachine();

  // The text lower-cased, then:
  //  - "x:\..." or "x:/..." (more than two characters): the path is the text itself;
  //  - a "{" with a "}" after it names a class: the default value of
  //    HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 (an expandable text expanded), or the
  //    lower-cased text itself when the class is not registered;
  //  - else a bare file name, ".*" appended unless it holds ".exe" or ".dll", searched along the
  //    Path folders in order: the folder, a backslash (unless the folder ends in one) and the name
  //    of the first file found there; "" when no folder has one.
  std::string LocatePath(const std::string& text) const;

  // LocatePath, and for a file with version information its CompanyName and FileDescription read
  // with the first translation of its translation list.
  FileRecord Find(const std::string& text) const;

 private:
  std::string SearchPathFolders(const std::string& name) const;

  std::vector<std::string> pathFolders_;
};

// CompanyName and FileDescription of a file's version information, read with the first entry of
// its translation list ("\StringFileInfo\%08lx\..."); both empty without version information.
void ReadFirstTranslationStrings(const std::string& path, std::string* companyName, std::string* fileDescription);

}  // namespace report
