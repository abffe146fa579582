// InstallDir: the program folder itself, or for a shared installation the machine's own folder of
// the suite (see paths.h).
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/windows_path.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Below the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
constexpr const char* kMachinesFolder = "teskarun/machines";
// A machine folder's file naming the prefix it serves, for the user who looks in.
constexpr const char* kPrefixNoteName = "prefix.txt";
// Files of the program folder the suite writes: each machine starts from the shipped copy and keeps
// its own.
constexpr const char* kSettingsFileName = "env.conf";
constexpr const char* kDatabaseFolderName = "db";

// The suite's installation that serves every machine and user: a folder the user cannot write, or
// one the installation marked so (root may write /opt, but its machines still keep data apart).
bool isSharedInstallation(const fs::path& programs) {
  std::error_code error;
  return fs::exists(programs / kSharedInstallationMark, error) || ::access(programs.c_str(), W_OK) != 0;
}

std::optional<fs::path> userDataFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return fs::path(data);
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return fs::path(home) / ".local/share";
  if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir == '/')
    return fs::path(user->pw_dir) / ".local/share";
  return std::nullopt;
}

// The machine folder's name: the prefix folder's name in plain letters (so a user can tell which is
// which) and a hash of its whole path (so two prefixes never share one).
std::string machineFolderName(const fs::path& prefix) {
  const std::string path = prefix.string();
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (char c : path) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::string readable;
  for (char c : prefix.filename().string()) {
    if (readable.size() >= 32) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || (c == '.' && !readable.empty());
    if (plain) readable += c;
  }
  char suffix[20];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(hash));
  return (readable.empty() ? std::string("machine") : readable) + "-" + suffix;
}

// The signature databases are only read and are replaced whole by the updater (a rename over the
// name): they stay links to the shipped ones, so a new package brings new signatures until the user's
// own update replaces them. Every other database holds the machine's own records.
bool isSignatureDatabase(const std::string& name) {
  auto digitsThenXdb = [&](size_t from) {
    return name.size() == from + 6 && std::isdigit(static_cast<unsigned char>(name[from])) &&
           std::isdigit(static_cast<unsigned char>(name[from + 1])) && name.compare(from + 2, 4, ".xdb") == 0;
  };
  return (name.rfind("TeskarunAV", 0) == 0 && digitsThenXdb(10)) ||
         (name.rfind("Teskarun", 0) == 0 && digitsThenXdb(8));
}

// rename() that never replaces what is at `to` (EEXIST then), also where the file system has no
// RENAME_NOREPLACE: a file by a hard link, a folder by rename(), which refuses a folder that holds
// something (every machine folder does).
int renameWithoutReplacing(const fs::path& from, const fs::path& to, bool folder) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  if (folder) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

class SetUpError : public std::runtime_error {
 public:
  SetUpError(const fs::path& path, const std::string& what, int code)
      : std::runtime_error(what + " " + path.string() + ": " + std::strerror(code)) {}
};

// A link from the machine folder to the shipped file; one that is there already (or a file the
// machine made its own) stays.
void linkIfMissing(const fs::path& shipped, const fs::path& entry) {
  if (::symlink(shipped.c_str(), entry.c_str()) != 0 && errno != EEXIST) throw SetUpError(entry, "cannot link", errno);
}

// The machine's own copy of a shipped file, made beside it and put in place only when the name is
// still free, so a copy of a program that started at the same moment, or the machine's own records,
// are never replaced.
void copyIfMissing(const fs::path& shipped, const fs::path& entry) {
  struct stat present {};
  if (::lstat(entry.c_str(), &present) == 0) return;
  const fs::path temporary =
      entry.parent_path() / ("." + entry.filename().string() + ".new" + std::to_string(::getpid()));
  std::error_code error;
  fs::remove(temporary, error);
  if (!fs::copy_file(shipped, temporary, error)) throw SetUpError(entry, "cannot copy", error.value());
  ::chmod(temporary.c_str(), 0644);
  const int code = renameWithoutReplacing(temporary, entry, false);
  if (code != 0) {
    fs::remove(temporary, error);
    if (code != EEXIST) throw SetUpError(entry, "cannot copy", code);
  }
}

void folderIfMissing(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw SetUpError(folder, "cannot make", errno);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) throw SetUpError(folder, "cannot make", ENOTDIR);
}

// Adds to the machine folder what the program folder holds and it lacks: links to the programs, the
// language modules and the pages, the machine's own copies of the settings and databases. Runs at
// every start, so files a new package adds are reached, and nothing the machine holds is replaced.
void fillMachineFolder(const fs::path& programs, const fs::path& machine, bool topLevel) {
  std::error_code error;
  fs::directory_iterator entries(programs, error);
  if (error) throw SetUpError(programs, "cannot read", error.value());
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    const fs::path target = machine / name;
    if (topLevel && name == kSharedInstallationMark) continue;
    if (entry.is_directory(error)) {
      folderIfMissing(target);
      if (topLevel && name == kDatabaseFolderName) {
        for (const fs::directory_entry& database : fs::directory_iterator(entry.path(), error)) {
          const std::string file = database.path().filename().string();
          if (!database.is_regular_file(error)) continue;
          if (isSignatureDatabase(file))
            linkIfMissing(database.path(), target / file);
          else
            copyIfMissing(database.path(), target / file);
        }
        if (error) throw SetUpError(entry.path(), "cannot read", error.value());
      } else {
        fillMachineFolder(entry.path(), target, false);
      }
    } else if (topLevel && name == kSettingsFileName) {
      copyIfMissing(entry.path(), target);
    } else {
      linkIfMissing(entry.path(), target);
    }
  }
}

// The suite starts the programs its InstallDir names: a folder that another user made or may change
// (a shared XDG_DATA_HOME, a link planted in its place) could have it start theirs.
void refuseUnlessTheUsersOwn(const fs::path& folder, bool mayBeShared) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) throw SetUpError(folder, "cannot read", errno);
  const bool owned = info.st_uid == ::getuid() || (mayBeShared && info.st_uid == 0);
  const bool othersMayChange = (info.st_mode & 022) != 0 && !(mayBeShared && (info.st_mode & S_ISVTX));
  if (!S_ISDIR(info.st_mode) || !owned || othersMayChange)
    throw std::runtime_error(folder.string() + " is not a folder of this user's own that only the user may change");
}

// A fresh machine folder is filled under a name of its own and renamed into place whole, so a
// program never sees half of one; when two programs set it up at once, the first rename wins and the
// other's folder goes.
void setUpMachineFolder(const fs::path& programs, const fs::path& machine, const fs::path& prefix) {
  std::error_code error;
  // The user's data folder as the system makes it; the suite's own two levels only the user may change.
  const fs::path suite = machine.parent_path().parent_path();
  fs::create_directories(suite.parent_path(), error);
  if (error) throw SetUpError(suite.parent_path(), "cannot make", error.value());
  for (const fs::path& folder : {suite, machine.parent_path()}) {
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) throw SetUpError(folder, "cannot make", errno);
    refuseUnlessTheUsersOwn(folder, true);
  }
  struct stat present {};
  if (::lstat(machine.c_str(), &present) == 0) {
    refuseUnlessTheUsersOwn(machine, false);
    fillMachineFolder(programs, machine, true);
    return;
  }
  std::string pattern = (machine.parent_path() / ("." + machine.filename().string() + ".XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw SetUpError(machine.parent_path(), "cannot make a folder in", errno);
  const fs::path fresh = pattern;
  try {
    {
      std::FILE* note = std::fopen((fresh / kPrefixNoteName).c_str(), "w");
      if (!note) throw SetUpError(fresh / kPrefixNoteName, "cannot write", errno);
      const bool written = std::fprintf(note, "%s\n", prefix.c_str()) > 0;
      if (std::fclose(note) != 0 || !written) throw SetUpError(fresh / kPrefixNoteName, "cannot write", errno);
    }
    fillMachineFolder(programs, fresh, true);
    if (const int code = renameWithoutReplacing(fresh, machine, true); code != 0) {
      if (code != EEXIST && code != ENOTEMPTY) throw SetUpError(machine, "cannot make", code);
      fs::remove_all(fresh, error);  // another program was first
      refuseUnlessTheUsersOwn(machine, false);
      fillMachineFolder(programs, machine, true);
    }
  } catch (...) {
    fs::remove_all(fresh, error);
    throw;
  }
}

struct MachineFolders {
  std::mutex lock;
  std::map<fs::path, std::string> problems;  // each machine folder set up by this process: "" when ready
};

MachineFolders& machineFolders() {
  static MachineFolders folders;
  return folders;
}

}  // namespace

fs::path programFolder() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path(error) : executable.parent_path();
}

std::optional<fs::path> machineInstallFolder() {
  const fs::path programs = programFolder();
  if (!isSharedInstallation(programs)) return std::nullopt;
  const std::optional<fs::path> data = userDataFolder();
  if (!data) return std::nullopt;
  std::error_code error;
  const fs::path prefix = fs::weakly_canonical(fs::absolute(prefixRoot(), error), error);
  return *data / kMachinesFolder / machineFolderName(prefix);
}

std::optional<fs::path> sharedInstallationServing(const fs::path& folder) {
  std::error_code error;
  std::ifstream note(folder / kPrefixNoteName, std::ios::binary);
  if (!note.is_open()) return std::nullopt;
  std::string named((std::istreambuf_iterator<char>(note)), std::istreambuf_iterator<char>());
  if (!named.empty() && named.back() == '\n') named.pop_back();
  if (named.empty()) return std::nullopt;
  const fs::path prefix = fs::weakly_canonical(fs::absolute(prefixRoot(), error), error);
  if (error || fs::weakly_canonical(named, error) != prefix || error) return std::nullopt;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_symlink(error)) continue;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (error || !target.is_absolute()) continue;
    const fs::path programs = fs::weakly_canonical(target.parent_path(), error);
    if (!error && isSharedInstallation(programs)) return programs;
  }
  return std::nullopt;
}

std::string installDirProblem() {
  const std::optional<fs::path> machine = machineInstallFolder();
  if (!machine) return {};
  installDir();
  MachineFolders& folders = machineFolders();
  std::lock_guard hold(folders.lock);
  const auto found = folders.problems.find(*machine);
  return found == folders.problems.end() ? std::string() : found->second;
}

std::string installDir() {
  const fs::path programs = programFolder();
  const std::optional<fs::path> machine = machineInstallFolder();
  std::error_code error;
  // A machine that is not there yet gets no folder: the program says the prefix is missing.
  if (!machine || !fs::is_directory(prefixRoot(), error)) return toWindowsPath(programs);
  MachineFolders& folders = machineFolders();
  std::lock_guard hold(folders.lock);
  auto [known, first] = folders.problems.try_emplace(*machine);
  if (first) {
    try {
      setUpMachineFolder(programs, *machine, fs::weakly_canonical(prefixRoot(), error));
    } catch (const std::exception& failure) {
      known->second = "the suite's folder of the machine " + prefixRoot().string() + " cannot be set up (" +
                      failure.what() + "): its records, settings and quarantine cannot be kept";
      std::cerr << known->second << '\n';
    }
  }
  // Without its own folder the machine is served read-only from the shared one: what only reads works,
  // what saves fails and says so.
  if (!known->second.empty()) return toWindowsPath(programs);
  // Through the host root, which reaches the shipped files its links lead to.
  std::string windows = "Z:";
  for (const auto& component : machine->relative_path()) {
    windows += '\\';
    windows += windowsNameOf(component.string());
  }
  return windows;
}

}  // namespace platform
