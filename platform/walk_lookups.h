#pragma once
// Look-ups for walks over folders of many entries, where one more system call per entry counts.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {

// resolver.reach(windowsPath), and *links the names the file reached has (its hard links), from the
// same look-up; a folder's count means nothing here.
std::optional<ReachedFile> reachCountingLinks(PathResolver& resolver, std::string_view windowsPath, uint64_t* links);

// A folder a walk has listed, held open with its resolution, so that the files of its listing are
// looked up and opened in it (one call each) instead of along their whole paths again. A folder
// changed meanwhile changes nothing: its entries are found in the folder that was listed, and an
// entry that is no longer a plain file there is taken by its whole path, as every other path is.
class WalkedFolder {
 public:
  // The folder listed through listingDescriptor (left open to its owner), held by a descriptor of
  // its own; null when it cannot be held (see WalkListing).
  static std::shared_ptr<const WalkedFolder> hold(int listingDescriptor, std::string windowsPath,
                                                  PathResolution resolution);
  ~WalkedFolder();
  WalkedFolder(const WalkedFolder&) = delete;
  WalkedFolder& operator=(const WalkedFolder&) = delete;

  // The folder's path as the walk spells it, and an entry's path in it.
  const std::string& windowsPath() const { return windowsPath_; }
  std::string pathOf(std::string_view name) const;
  // The host name of an entry that may be looked up in the held folder: a name of one component in
  // a folder that its path reaches through no link of its drive (as paths.h judges it). nullopt
  // otherwise: the entry's path is then resolved whole.
  std::optional<std::string> ownHostName(std::string_view name) const;
  int descriptor() const { return descriptor_; }
  const PathResolution& resolution() const { return resolution_; }

 private:
  WalkedFolder(int descriptor, std::string windowsPath, PathResolution resolution);

  int descriptor_;
  std::string windowsPath_;
  PathResolution resolution_;
};

// A folder's listing for a walk: its entries as findFiles(folder + "\*.*") gives them (lastError()
// as it sets it), and the folder held open for the look-ups of its files. folder is null when the
// folder could not be listed, or when the walk holds so many folders open already that one more
// could keep a listing or a file from opening: its entries are then taken by their whole paths.
struct WalkListing {
  std::vector<FindData> entries;
  std::shared_ptr<const WalkedFolder> folder;
};
// The folder's path is resolved by the walk's resolver.
WalkListing listFolderForWalk(PathResolver& resolver, std::string_view folder);

// reachCountingLinks(resolver, folder.pathOf(name), links): the same answer, from one status read
// in the held folder when the entry is a plain file there (no link, no folder), else from the
// whole path's resolution.
std::optional<ReachedFile> reachEntryCountingLinks(PathResolver& resolver, const WalkedFolder& folder,
                                                   std::string_view name, uint64_t* links);

// File::open(folder.pathOf(name), ...): the same checks and errors, the file opened in the held
// folder (never through a link) when it is a plain file there, else by its whole path.
std::optional<File> openWalkedFile(const WalkedFolder& folder, std::string_view name, unsigned access,
                                   File::Disposition disposition, FileOpenOptions options = {});

// The names of a folder's entries as findFiles spells them, in no order and without attributes: one
// read of the folder and no look at each entry, for many look-ups of names in a big folder. Empty
// when the folder cannot be listed.
std::vector<std::string> listNames(std::string_view folder);

}  // namespace platform
