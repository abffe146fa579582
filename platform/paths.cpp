#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/drives.h"
#include "platform/prefix.h"
#include "platform/shell_folders.h"
#include "platform/walk_lookups.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr char kHostRootLetter = 'Z';

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Characters Windows refuses inside a file name (":" only as the drive's), and U+F000 that escapes
// nothing: no host name is spelled so.
bool isValidComponent(std::string_view name) {
  return std::none_of(name.begin(), name.end(),
                      [](char c) {
                        return static_cast<unsigned char>(c) < 0x20 ||
                               std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
                      }) &&
         hostNameOf(name).has_value();
}

struct ParsedPath {
  char letter = 0;
  std::vector<std::string> components;  // "." and ".." already applied
  PathFault fault = PathFault::None;
};

// Splits a Windows path (or an absolute host path, which is drive Z:) into its drive and its
// components, applying "." and ".." lexically as Windows does before touching the file system.
ParsedPath parse(std::string_view path) {
  ParsedPath parsed;
  // Win32 namespace prefixes name the same file: "\\?\C:\x" and the native "\??\C:\x".
  for (std::string_view prefix : {"\\\\?\\", "\\??\\"}) {
    if (path.substr(0, prefix.size()) == prefix) {
      path.remove_prefix(prefix.size());
      break;
    }
  }
  std::string_view rest;
  if (path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0])) {
    parsed.letter = asciiUpper(path[0]);
    rest = path.substr(2);
    if (!rest.empty() && !isSeparator(rest.front())) parsed.fault = PathFault::Malformed;  // "C:x" is drive-relative
  } else if (!path.empty() && path.front() == '/' && (path.size() == 1 || !isSeparator(path[1]))) {
    parsed.letter = kHostRootLetter;
    rest = path;
  } else {
    parsed.fault = PathFault::Malformed;  // relative, "\x" on the current drive, UNC, empty
  }
  if (parsed.fault != PathFault::None || path.find('\0') != std::string_view::npos) {
    parsed.fault = PathFault::Malformed;
    return parsed;
  }
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const std::string_view component = rest.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (parsed.components.empty()) {
        parsed.fault = PathFault::EscapesDrive;
        return parsed;
      }
      parsed.components.pop_back();
      continue;
    }
    if (!isValidComponent(component)) {
      parsed.fault = PathFault::Malformed;
      return parsed;
    }
    parsed.components.emplace_back(component);
  }
  return parsed;
}

// The host entry of `folder` whose Windows name is `name` without regard to case.
std::optional<std::string> findEntryIgnoringCase(const fs::path& folder, const std::string& name) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view candidate = entry->d_name;
    if (!equalsIgnoringCase(windowsNameOf(candidate), name)) continue;
    // Several spellings can coexist on a host file system: pick one the same way every time.
    if (!best || candidate < *best) best = std::string(candidate);
  }
  return best;
}

}  // namespace

bool isWithin(const fs::path& path, const fs::path& folder) {
  const auto folderEnd = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first;
  // A trailing separator of the folder shows up as an empty last element.
  return folderEnd == folder.end() || (std::next(folderEnd) == folder.end() && folderEnd->empty());
}

bool linkLeavesDrive(const fs::path& hostPath, const fs::path& driveRoot) {
  const std::optional<fs::path> target = followLinksByText(hostPath);
  return !target || !isWithin(*target, driveRoot);  // a target that cannot be told is not trusted
}

std::optional<fs::path> followLinksByText(const fs::path& hostPath) {
  // The system gives up after 40 links on one path (ELOOP); so does this.
  constexpr int kMostLinks = 40;
  int links = 0;
  std::error_code error;
  const fs::path absolute = fs::absolute(hostPath, error);
  if (error) return std::nullopt;
  const fs::path names = absolute.relative_path();
  std::deque<fs::path> rest(names.begin(), names.end());
  fs::path resolved = "/";
  while (!rest.empty()) {
    const fs::path name = std::move(rest.front());
    rest.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {  // what is resolved so far holds no link, so ".." is its parent
      resolved = resolved.parent_path();
      continue;
    }
    const fs::path next = resolved / name;
    struct stat info {};
    if (lstat(next.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      resolved = next;  // a file, a folder, or nothing yet: the name stands as written
      continue;
    }
    if (++links > kMostLinks) return std::nullopt;
    const fs::path target = fs::read_symlink(next, error);
    if (error) return std::nullopt;
    // The target's own names come next, in front of what was left, from the root when absolute.
    const fs::path targetNames = target.relative_path();
    rest.insert(rest.begin(), targetNames.begin(), targetNames.end());
    if (target.is_absolute()) resolved = "/";
  }
  return resolved;
}

namespace {

// Which links the resolution of a path follows as the user's own folders.
enum class ShellFolders { Followed, NotYetKnown };

// resolveWindowsPath with the drive's host folder found by rootOf(letter). NotYetKnown takes every
// link leaving its drive as closed: the shell folders' own paths are resolved so.
template <typename RootOf>
PathResolution resolveWith(std::string_view windowsPath, RootOf&& rootOf,
                           ShellFolders shellFolders = ShellFolders::Followed) {
  PathResolution resolution;
  ParsedPath parsed = parse(windowsPath);
  if (parsed.fault != PathFault::None) {
    resolution.fault = parsed.fault;
    return resolution;
  }
  std::optional<fs::path> root = rootOf(parsed.letter);
  if (!root && parsed.letter == kHostRootLetter) root = fs::path("/");  // host paths work in any prefix
  if (!root) {
    resolution.fault = PathFault::NoSuchDrive;
    return resolution;
  }
  resolution.driveRoot = *root;
  resolution.linkBoundary = *root;
  fs::path current = *root;
  bool parentExists = true;
  for (size_t i = 0; i < parsed.components.size(); ++i) {
    const std::string& component = parsed.components[i];
    const bool isLast = i + 1 == parsed.components.size();
    struct stat info {};
    // The host spells the name its own way where it holds characters Windows forbids.
    fs::path next = current / hostNameOf(component).value_or(component);
    bool exists = parentExists && lstat(next.c_str(), &info) == 0;
    if (parentExists && !exists) {
      if (auto spelled = findEntryIgnoringCase(current, component)) {
        next = current / *spelled;
        exists = lstat(next.c_str(), &info) == 0;
      }
    }
    current = std::move(next);
    const bool belowShellFolder = !resolution.shellFolderLink.empty();
    std::optional<LinkPassage> passage;
    if (exists && S_ISLNK(info.st_mode)) {
      passage = shellFolders == ShellFolders::Followed
                    ? linkPassage(current, resolution.linkBoundary, belowShellFolder)
                    : (linkLeavesDrive(current, resolution.linkBoundary) ? LinkPassage::Closed : LinkPassage::Inside);
    }
    if (exists && belowShellFolder && passage != LinkPassage::Closed) {
      struct stat reached = info;
      if ((!S_ISLNK(info.st_mode) || stat(current.c_str(), &reached) == 0) && S_ISDIR(reached.st_mode) &&
          isPrefixFolder({static_cast<uint64_t>(reached.st_dev), static_cast<uint64_t>(reached.st_ino)}))
        passage = LinkPassage::Closed;
    }
    if (passage) {
      switch (*passage) {
        case LinkPassage::Inside: resolution.throughLink = true; break;
        case LinkPassage::ShellFolder:
          resolution.shellFolderLink = current;
          resolution.leafIsShellFolder = isLast;
          resolution.linkBoundary = followLinksByText(current).value_or(fs::path());
          break;
        case LinkPassage::Closed:
          if (!isLast) {
            resolution.fault = PathFault::ThroughForeignLink;
            return resolution;
          }
          resolution.leafIsForeignLink = true;
          break;
      }
    }
    parentExists = exists;
  }
  resolution.hostPath = current;
  return resolution;
}

// reachFile's answer from the path's resolution; *links, when given, the names the file has.
std::optional<ReachedFile> reachResolved(const PathResolution& resolution, uint64_t* links = nullptr) {
  if (!resolution || resolution.leafIsForeignLink) return std::nullopt;
  struct stat info {};
  if (stat(resolution.hostPath.c_str(), &info) != 0) return std::nullopt;  // missing, or a loop (ELOOP)
  ReachedFile reached;
  reached.identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  if (links) *links = static_cast<uint64_t>(info.st_nlink);
  if (resolution.throughLink) {
    std::error_code error;
    const fs::path real = fs::canonical(resolution.hostPath, error);
    if (error) return std::nullopt;
    const fs::path boundary = fs::canonical(resolution.linkBoundary, error);
    if (error || !isWithin(real, boundary)) return std::nullopt;
    if (resolution.shellFolderLink.empty()) {
      reached.finalPath = toWindowsPath(real);
    } else {
      // Where the link of the user's folder stands (links before it resolved), then the rest in it.
      const fs::path& link = resolution.shellFolderLink;
      std::string path = toWindowsPath(fs::weakly_canonical(link.parent_path(), error) / link.filename());
      for (const auto& component : real.lexically_relative(boundary)) {
        if (component.empty() || component == ".") continue;
        path += '\\';
        path += windowsNameOf(component.string());
      }
      reached.finalPath = std::move(path);
    }
  }
  return reached;
}

// The host paths of the links that are the user's own folders, as resolutions build them. Read
// again when the prefix, or a hive file that names them, changed.
class ShellFolderLinks {
 public:
  bool contains(const fs::path& link) {
    const std::lock_guard lock(mutex_);
    const std::string stamp = currentStamp();
    if (stamp != stamp_) {
      links_.clear();
      for (const std::string& folder : userOwnFolders()) {
        const PathResolution resolution = resolveWith(
            folder, [](char letter) { return driveRoot(letter); }, ShellFolders::NotYetKnown);
        if (resolution && resolution.leafIsForeignLink) links_.push_back(resolution.hostPath);
      }
      stamp_ = stamp;
    }
    return std::find(links_.begin(), links_.end(), link) != links_.end();
  }

 private:
  static std::string currentStamp() {
    const fs::path prefix = prefixRoot();
    std::string stamp = prefix.string();
    for (const char* hive : {"user.reg", "system.reg"}) {
      struct stat info {};
      stamp += '|';
      if (::stat((prefix / hive).c_str(), &info) != 0) continue;
      for (const auto part : {uint64_t(info.st_dev), uint64_t(info.st_ino), uint64_t(info.st_size),
                              uint64_t(info.st_mtim.tv_sec), uint64_t(info.st_mtim.tv_nsec)})
        stamp += std::to_string(part) + ':';
    }
    return stamp;
  }

  std::mutex mutex_;
  std::string stamp_ = "\n";  // no prefix path holds a newline: the first call always reads
  std::vector<fs::path> links_;
};

// The identity of the prefix's folder, with the prefix path it was read for.
struct PrefixFolder {
  std::mutex mutex;
  fs::path path;
  std::optional<FileIdentity> identity;
};

ShellFolderLinks& shellFolderLinks() {
  static ShellFolderLinks links;
  return links;
}

}  // namespace

bool isPrefixFolder(const FileIdentity& identity) {
  static PrefixFolder prefix;
  const std::lock_guard lock(prefix.mutex);
  const fs::path path = prefixRoot();
  if (path != prefix.path || !prefix.identity) {
    struct stat info {};
    prefix.path = path;
    prefix.identity.reset();
    if (::stat(path.c_str(), &info) == 0)
      prefix.identity = FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  }
  return prefix.identity == identity;
}

LinkPassage linkPassage(const fs::path& link, const fs::path& linkBoundary, bool belowShellFolder) {
  if (!linkLeavesDrive(link, linkBoundary)) return LinkPassage::Inside;
  if (belowShellFolder || !shellFolderLinks().contains(link)) return LinkPassage::Closed;
  // The user's folder is a folder: a link of that name to a file, to nothing, or to the host's whole
  // root is no such folder.
  const std::optional<fs::path> target = followLinksByText(link);
  struct stat info {};
  if (!target || *target == target->root_path() || ::stat(target->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return LinkPassage::Closed;
  return LinkPassage::ShellFolder;
}

PathResolution resolveWindowsPath(std::string_view windowsPath) {
  return resolveWith(windowsPath, [](char letter) { return driveRoot(letter); });
}

PathResolution PathResolver::resolve(std::string_view windowsPath) {
  return resolveWith(windowsPath, [this](char letter) {
    const int index = asciiUpper(letter) - 'A';
    if (index < 0 || index >= 26) return driveRoot(letter);
    if (!roots_[index]) roots_[index] = driveRoot(letter);
    return *roots_[index];
  });
}

std::optional<ReachedFile> PathResolver::reach(std::string_view windowsPath) {
  return reachResolved(resolve(windowsPath));
}

std::optional<ReachedFile> reachCountingLinks(PathResolver& resolver, std::string_view windowsPath, uint64_t* links) {
  return reachResolved(resolver.resolve(windowsPath), links);
}

namespace {

// Folders held open by walks at once, in this process. Past it a walk's folder is not held: a walk
// deep in folders never takes the descriptors that its listings, its files and its libraries need.
constexpr int kMostHeldFolders = 128;
std::atomic<int> heldFolders{0};

}  // namespace

std::shared_ptr<const WalkedFolder> WalkedFolder::hold(int listingDescriptor, std::string windowsPath,
                                                       PathResolution resolution) {
  if (heldFolders.fetch_add(1) >= kMostHeldFolders) {
    --heldFolders;
    return nullptr;
  }
  const int descriptor = fcntl(listingDescriptor, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) {
    --heldFolders;
    return nullptr;
  }
  return std::shared_ptr<const WalkedFolder>(
      new WalkedFolder(descriptor, std::move(windowsPath), std::move(resolution)));
}

WalkedFolder::WalkedFolder(int descriptor, std::string windowsPath, PathResolution resolution)
    : descriptor_(descriptor), windowsPath_(std::move(windowsPath)), resolution_(std::move(resolution)) {}

WalkedFolder::~WalkedFolder() {
  ::close(descriptor_);
  --heldFolders;
}

std::string WalkedFolder::pathOf(std::string_view name) const {
  std::string path;
  path.reserve(windowsPath_.size() + 1 + name.size());
  path += windowsPath_;
  path += '\\';
  path += name;
  return path;
}

std::optional<std::string> WalkedFolder::ownHostName(std::string_view name) const {
  // What the resolution of the entry's whole path would meet before its last component: nothing
  // that a walk must judge again (a link on the way, a link leaving the drive), nothing ".." or a
  // separator would change.
  if (!resolution_ || resolution_.leafIsForeignLink || resolution_.throughLink) return std::nullopt;
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/") != std::string_view::npos ||
      !isValidComponent(name))
    return std::nullopt;
  return hostNameOf(name);
}

std::optional<ReachedFile> reachEntryCountingLinks(PathResolver& resolver, const WalkedFolder& folder,
                                                   std::string_view name, uint64_t* links) {
  if (const std::optional<std::string> hostName = folder.ownHostName(name)) {
    // A plain file of the folder is what the whole path reaches: no link to judge, and a folder
    // below a user's own folder (which may be the prefix itself) is no file.
    struct stat info {};
    if (fstatat(folder.descriptor(), hostName->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(info.st_mode) &&
        !S_ISDIR(info.st_mode)) {
      ReachedFile reached;
      reached.identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
      if (links) *links = static_cast<uint64_t>(info.st_nlink);
      return reached;
    }
  }
  // A link, a folder, or a name gone or spelled otherwise meanwhile: judged along the whole path.
  return reachCountingLinks(resolver, folder.pathOf(name), links);
}

std::optional<fs::path> toHostPath(std::string_view windowsPath) {
  PathResolution resolution = resolveWindowsPath(windowsPath);
  if (!resolution || resolution.leafIsForeignLink) return std::nullopt;
  return resolution.hostPath;
}

std::string toWindowsPath(const fs::path& hostPath) { return toWindowsPath(hostPath, listDrives()); }

std::string toWindowsPath(const fs::path& hostPath, const std::vector<Drive>& drives) {
  std::error_code error;
  fs::path absolute = fs::absolute(hostPath, error).lexically_normal();
  if (!absolute.has_filename() && absolute != absolute.root_path()) absolute = absolute.parent_path();  // "x/"

  // The drive whose folder holds the path most closely; the host root (z:) holds everything.
  auto bestDrive = [&](const fs::path& path) -> std::optional<Drive> {
    std::optional<Drive> best;
    for (const Drive& drive : drives) {
      if (drive.letter == kHostRootLetter || !isWithin(path, drive.root)) continue;
      if (!best ||
          std::distance(drive.root.begin(), drive.root.end()) > std::distance(best->root.begin(), best->root.end()))
        best = drive;
    }
    return best;
  };
  fs::path path = absolute;
  std::optional<Drive> drive = bestDrive(path);
  if (!drive && absolute.has_parent_path()) {
    // The path may reach a drive folder through links of its own (the prefix itself may lie behind
    // one); resolve everything but the last component, which may be a link that must stay one.
    const fs::path parent = fs::weakly_canonical(absolute.parent_path(), error);
    if (!error) {
      const fs::path resolved = absolute == absolute.root_path() ? absolute : parent / absolute.filename();
      if ((drive = bestDrive(resolved))) path = resolved;
    }
  }
  const fs::path root = drive ? drive->root : fs::path("/");
  std::string windows{drive ? drive->letter : kHostRootLetter, ':'};
  const fs::path relative = path.lexically_relative(root);
  for (const auto& component : relative) {
    if (component.empty() || component == ".") continue;
    windows += '\\';
    windows += windowsNameOf(component.string());
  }
  if (windows.size() == 2) windows += '\\';
  return windows;
}

EntryKind entryKind(std::string_view windowsPath) {
  const PathResolution resolution = resolveWindowsPath(windowsPath);
  if (!resolution) return EntryKind::Missing;
  if (resolution.leafIsShellFolder) return EntryKind::ShellFolder;
  struct stat info {};
  if (lstat(resolution.hostPath.c_str(), &info) != 0) return EntryKind::Missing;
  if (S_ISLNK(info.st_mode)) return EntryKind::Link;
  if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
  if (S_ISREG(info.st_mode)) return EntryKind::File;
  return EntryKind::Special;
}

std::optional<fs::path> shellFolderTarget(std::string_view windowsPath) {
  const PathResolution resolution = resolveWindowsPath(windowsPath);
  if (!resolution.leafIsShellFolder) return std::nullopt;
  return resolution.linkBoundary;
}

std::optional<ReachedFile> reachFile(std::string_view windowsPath) {
  return reachResolved(resolveWindowsPath(windowsPath));
}

}  // namespace platform
