#pragma once
// A folder that a program fills with many files of names it makes up itself (the quarantine, say):
// resolved and listed once, its names then kept without regard to case as the program adds files,
// so that each new name is checked and written without listing the folder again. Looking a name up
// in a folder without regard to case means reading the whole folder, and such a folder holds every
// file ever kept in it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace platform {

class NewFilesFolder {
 public:
  // nullopt, with lastError(), when the folder cannot be reached or listed (ERROR_PATH_NOT_FOUND
  // when it is missing or is no folder).
  static std::optional<NewFilesFolder> open(std::string_view windowsFolder);

  // The Windows path of an entry of the folder.
  std::string pathOf(std::string_view name) const;
  // True when an entry of that name is there in any spelling: one listed, one this object added,
  // or one of exactly that spelling added by anyone since.
  bool holds(std::string_view name);
  // Writes a new file of that name, whole or not at all, as writeWholeFile does (its flush
  // deferred under a DeferredFlushes). A name the folder holds gives ERROR_FILE_EXISTS and is never
  // replaced; a folder that is no longer the one listed (removed, or swapped for a link) is
  // resolved and listed again first.
  bool writeNewFile(std::string_view name, std::string_view bytes);

 private:
  NewFilesFolder() = default;
  bool stillListed() const;
  bool list();

  std::string windowsFolder_;
  std::filesystem::path host_;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  std::unordered_set<std::string> foldedNames_;  // ASCII lower case, Windows spelling
};

}  // namespace platform
