#pragma once
// Windows paths of the suite mapped to host paths of the prefix, and back.
//
// A Windows path is "C:\windows\temp\a.gdb": the drive letter goes through <prefix>/dosdevices, each
// later component is matched without regard to case, "\" and "/" both separate. An absolute host path
// ("/tmp/x") is accepted too and means drive Z: (the host root). ".." is taken lexically, as Windows
// does, and may never climb above the drive root.
//
// Links (linkPassage below holds the rule, and every walk, listing and file call follows it):
// - a link whose target stays inside its drive is followed;
// - a link that is itself one of the user's (or Public's) own folders, as User Shell Folders names
//   them (shell_folders.h: Wine links Desktop, Documents, Downloads... to the user's host folders), is
//   that folder: the path goes on in the folder it leads to, and the links met below it are judged
//   against that folder instead of the drive, so a path passes at most one such link. The link
//   itself is never removed, moved or replaced (ERROR_ACCESS_DENIED); a link to the host's root is
//   no such folder;
// - any other link whose target leaves its drive maps to its own host path, but no path maps
//   through it.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows_path.h"

namespace platform {

// Why a Windows path has no host path.
enum class PathFault {
  None,
  Malformed,           // relative, UNC, empty, or an unknown drive syntax
  NoSuchDrive,         // the letter has no entry in dosdevices, or its target is missing
  EscapesDrive,        // ".." would climb above the drive root
  ThroughForeignLink,  // a component before the last is a link whose target leaves the drive
};

struct PathResolution {
  std::filesystem::path hostPath;   // set when fault == None
  std::filesystem::path driveRoot;  // the host folder of the path's drive, links resolved
  PathFault fault = PathFault::None;
  bool leafIsForeignLink = false;  // the last component is a link whose target leaves the drive
  bool throughLink = false;        // a component (the last one too) is a link that stays in the drive
  // The host path of the link of a user's own folder that the path passes or names; empty when none.
  std::filesystem::path shellFolderLink;
  bool leafIsShellFolder = false;  // the last component is that link
  // The folder the links of the path must lead into to be followed: the drive root, or past a
  // shell folder's link the folder it leads to (both as followLinksByText gives them).
  std::filesystem::path linkBoundary;
  explicit operator bool() const { return fault == PathFault::None; }
};

// How a symbolic link met on a path or in a folder's listing is taken (the rule above).
enum class LinkPassage {
  Inside,       // leads inside the boundary: followed
  ShellFolder,  // leaves it, and is itself one of the user's own folders: followed as that folder
  Closed,       // leaves it: listed as a reparse point, never entered, removed through or written through
};
// link: the host path of a symbolic link as a resolution builds it; linkBoundary: the folder links
// there must lead into (PathResolution::linkBoundary of the folder holding it). A link below a
// shell folder's link is never taken as another one.
LinkPassage linkPassage(const std::filesystem::path& link, const std::filesystem::path& linkBoundary,
                        bool belowShellFolder);

// The full answer of toHostPath, for callers that need to know why a path does not map.
PathResolution resolveWindowsPath(std::string_view windowsPath);

// True when the absolute, normal path is folder itself or lies below it.
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder);

// True when hostPath is a symbolic link whose target, followed to its end, lies outside driveRoot
// (a target that cannot be told counts as outside). A link whose target does not exist (yet) is
// judged by where its text points: writing to it would create the file there.
bool linkLeavesDrive(const std::filesystem::path& hostPath, const std::filesystem::path& driveRoot);

// Where a host path leads once every link on it is followed by its target text, whether that target
// exists or not (names that do not exist stand as written). nullopt for a loop of links or more
// links than the system follows.
std::optional<std::filesystem::path> followLinksByText(const std::filesystem::path& hostPath);

// Host path of a Windows path (drive letter through <prefix>/dosdevices, each component resolved
// without regard to case; components that do not exist yet keep their spelling), for handing to a
// library or writing: the same check as the platform's own file calls. nullopt when the drive does
// not exist, the path is relative/malformed, ".." would climb above the drive root, or the path goes
// through or names a link that leaves its drive (resolveWindowsPath gives such a link's own path).
std::optional<std::filesystem::path> toHostPath(std::string_view windowsPath);

// Windows path of a host path, through the drive that holds it (z: for anything outside the
// prefix's other drives). The drive root is "C:\", anything else has no trailing backslash.
std::string toWindowsPath(const std::filesystem::path& hostPath);

// InstallDir as a Windows path, no trailing backslash: where the suite's programs, language modules
// and pages are found and where it keeps its records, settings, backups and quarantine.
// - Run from a folder the user can write (the build's bin folder): that folder, the running
//   executable's own.
// - Run from a shared installation (a folder the user cannot write, or one holding the file
//   kSharedInstallationMark, as the package lays it out): the machine's own installation of the suite,
//   a folder of the user's ($XDG_DATA_HOME, else ~/.local/share, /teskarun/machines/<prefix name>-<hash
//   of the prefix path>), so each prefix keeps its own data as a Windows installation would. It holds
//   links to the shipped programs, modules, pages and signature databases (a new package is reached
//   through them; the updater replaces a link with the user's own file) and the machine's own copies
//   of the settings file and the other databases. It is set up on first use by whichever program of
//   the suite comes first (filled under a temporary name and renamed into place, so programs starting
//   at once never see half of one) and completed at each start with what a new package added; it is
//   named through Z:, where those links lead. When it cannot be set up (a read-only or full disk), the
//   reason is written to standard error once, installDirProblem() tells it, and the shared folder
//   serves read-only. A prefix that does not exist gets none (the program folder is answered).
std::string installDir();

// The file a shared installation holds in its folder so that even a user who may write there (root)
// keeps each machine's data apart.
inline constexpr const char* kSharedInstallationMark = "shared-installation";

// The host folder of the running executable.
std::filesystem::path programFolder();

// The machine's own installation folder (host path) when the programs run from a shared installation;
// nullopt for a folder of the user's own, where InstallDir is the program folder.
std::optional<std::filesystem::path> machineInstallFolder();

// Why the machine's own installation folder could not be set up; empty when it is ready or not needed.
std::string installDirProblem();

// The shared installation whose programs serve a machine's own installation folder (a host folder
// that names the current prefix in its prefix.txt and links to programs of a shared installation);
// nullopt for any other folder.
std::optional<std::filesystem::path> sharedInstallationServing(const std::filesystem::path& folder);

// What the last component of a Windows path names, that component not followed when it is a
// symbolic link. Windows shows such a link as a junction (a reparse point), which a walk of the
// drive does not enter: what it leads to is reached where it lies. Special is what Windows has no
// file for (a FIFO, a socket, a device): opening one as a file may wait forever.
// ShellFolder is a link that is one of the user's own folders: it lists and opens as the folder it
// leads to, but is never removed itself.
enum class EntryKind { Missing, File, Folder, Link, Special, ShellFolder };
EntryKind entryKind(std::string_view windowsPath);

// The host folder that the link of one of the user's own folders leads to, when the Windows path
// names such a link (EntryKind::ShellFolder); nullopt for any other path.
std::optional<std::filesystem::path> shellFolderTarget(std::string_view windowsPath);

// Which file or folder a path opens, as GetFileInformationByHandle tells it: the volume and the
// file's index on it. Two paths with the same identity reach the same file (through links, or as
// hard links of it).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// Below a user's own folder (Wine links it to the user's home, which may hold the prefix itself),
// the prefix's own folder is closed like a link leaving it: the machine's drives reach what it holds
// where it lies, and no walk goes through the machine twice. True for that folder's identity.
bool isPrefixFolder(const FileIdentity& identity);

// What a Windows path opens, every link on it followed: its identity and, when a link on the way
// led elsewhere, the Windows path where it lies (GetFinalPathNameByHandle); finalPath is empty when
// the path passes no link. A user's own folder stays where its link stands: a path through it is
// final, and one that a link below it leads elsewhere in it is given through the same link. nullopt when nothing is
// there, links go round a loop, or the path goes through or names a link that leaves its drive.
struct ReachedFile {
  FileIdentity identity;
  std::string finalPath;
};
std::optional<ReachedFile> reachFile(std::string_view windowsPath);

// resolveWindowsPath and reachFile for many paths in a row, as a walk of a folder tree asks them:
// each drive's host folder (its dosdevices entry, every link on the way followed) is looked up once
// per resolver instead of once per path. Every component of every path is still looked at each
// time, so a link that appears inside the drive meanwhile is judged as resolveWindowsPath judges
// it; only a drive entry changed while the resolver lives goes unseen. Keep one for one walk, on
// one thread.
class PathResolver {
 public:
  PathResolution resolve(std::string_view windowsPath);
  std::optional<ReachedFile> reach(std::string_view windowsPath);

 private:
  // Per drive letter: not looked up yet, or the answer of driveRoot (nullopt: no such drive).
  std::optional<std::optional<std::filesystem::path>> roots_[26];
};

}  // namespace platform
