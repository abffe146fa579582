#pragma once
// A folder's entries for a walk that looks only at their names, kinds and sizes (the disk
// cleaner's): the kind comes from the listing itself and a file's size from one status read, where
// findFiles (files.h) reads every entry's status and attributes. Links are judged as findFiles
// judges them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FolderEntry {
  enum class Kind {
    File,  // a file, or anything else that is no folder (a pipe, a device)
    Folder,
    ClosedLink,  // a link leaving its drive or leading nowhere: findFiles' FILE_ATTRIBUTE_REPARSE_POINT
  };
  std::string name;  // the Windows name (windowsNameOf the host's)
  Kind kind = Kind::File;
  bool link = false;  // a link (a File or Folder one leads, in its drive, to what it is listed as)
  uint64_t size = 0;  // of a file (of what a link leads to)
};

// The entries of the folder, "." and ".." left out, in findFiles' order. An empty list with
// lastError() as findFiles gives it for a folder that cannot be listed or holds nothing.
std::vector<FolderEntry> listFolderEntries(std::string_view folder);

}  // namespace platform
