#pragma once
// The files that section 8 names: a text of an autostart entry (a data item, a value name, a
// subkey name) turned into the path of a file and that file's company name and description.
#include <map>
#include <string>
#include <utility>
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
  // with the first translation of its translation list. One thread at a time.
  FileRecord Find(const std::string& text) const;

 private:
  std::string SearchPathFolders(const std::string& name) const;

  // A folder the search looks in, listed once: the report asks many names of the same few folders,
  // and a listing per name of a folder of 100,000 files would cost a second each time. The report
  // runs in moments, in which the folders are taken to stay as they are.
  struct FolderListing {
    std::vector<std::string> names;                      // as listed
    std::vector<std::pair<std::string, size_t>> byName;  // lower-cased, sorted, with their place in names
  };
  const FolderListing& Listing(const std::string& folder) const;
  // The name of the first file (not folder) that the pattern matches, in findFiles's order, as it
  // would answer folder + pattern; empty when none does. Only the names that match are looked at.
  std::string FirstFileMatching(const std::string& folder, const std::string& pattern) const;

  std::vector<std::string> pathFolders_;
  mutable std::map<std::string, FolderListing> listings_;  // by folder, with its trailing separator
};

// CompanyName and FileDescription of a file's version information, read with the first entry of
// its translation list ("\StringFileInfo\%08lx\..."); both empty without version information.
void ReadFirstTranslationStrings(const std::string& path, std::string* companyName, std::string* fileDescription);

}  // namespace report
