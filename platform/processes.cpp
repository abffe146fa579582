#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/drives.h"
#include "platform/machine_bounds.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/shell_folders.h"

extern char** environ;

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr char kHostRootLetter = 'Z';
// The names Wine's loader runs under (with and without its preloader, 32 and 64 bits).
constexpr std::array<std::string_view, 4> kWineLoaderNames = {"wine", "wine64", "wine-preloader", "wine64-preloader"};

// The live /proc, or a recorded copy of it that tests read instead (recordings::readProcessesFrom).
std::mutex recordedProcMutex;
fs::path recordedProc;

fs::path procRoot() {
  std::lock_guard lock(recordedProcMutex);
  return recordedProc.empty() ? fs::path("/proc") : recordedProc;
}

bool readingRecording() {
  std::lock_guard lock(recordedProcMutex);
  return !recordedProc.empty();
}

fs::path procPath(int pid, const char* leaf) { return procRoot() / std::to_string(pid) / leaf; }

// Through syscall(): glibc 2.36 declares its pidfd wrappers without C linkage for C++.
int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int signalPidfd(int pidfd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

std::optional<std::string> readWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

// The NUL-separated list of /proc/PID/cmdline and /proc/PID/environ.
std::vector<std::string> splitNulList(const std::string& bytes) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    items.emplace_back(bytes, start, end - start);
    start = end + 1;
  }
  return items;
}

// The executable or a mapped file of a process; the kernel marks a replaced or removed file.
std::string withoutDeletedMark(std::string path) {
  constexpr std::string_view mark = " (deleted)";
  if (path.size() > mark.size() && path.compare(path.size() - mark.size(), mark.size(), mark) == 0)
    path.resize(path.size() - mark.size());
  return path;
}

struct ProcStat {
  char state = '?';
  int parentPid = 0;
  int threadCount = 0;
  std::uint64_t startTime = 0;  // clock ticks after boot: with the pid, names one process
};

std::optional<ProcStat> readStat(int pid) {
  const auto text = readWholeFile(procPath(pid, "stat"));
  if (!text) return std::nullopt;
  // The command name in parentheses may hold blanks and parentheses: the fields follow the last ')'.
  const size_t close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text->substr(close + 1));
  std::vector<std::string> values{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
  // values[0] is field 3 of proc(5): state; 4 ppid; 20 num_threads; 22 starttime.
  if (values.size() < 20) return std::nullopt;
  ProcStat stat;
  try {
    stat.state = values[0].empty() ? '?' : values[0][0];
    stat.parentPid = std::stoi(values[1]);
    stat.threadCount = std::stoi(values[17]);
    stat.startTime = std::stoull(values[19]);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return stat;
}

bool looksLikeWindowsPath(std::string_view path) {
  return path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// The word size of an ELF program: 32 or 64; 0 when the file is no ELF program or cannot be read.
int elfBitness(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[5] = {};
  if (!in.read(head, sizeof head) || std::string_view(head, 4) != std::string_view("\x7f"
                                                                                   "ELF",
                                                                                   4))
    return 0;
  return head[4] == 1 ? 32 : head[4] == 2 ? 64 : 0;  // EI_CLASS: ELFCLASS32, ELFCLASS64
}

// The word size of the Windows programs of a Wine library folder (<libdir>/wine/<arch>-windows);
// 0 for any other folder or an architecture not known here.
int wineLibraryBitness(const fs::path& file) {
  const fs::path folder = file.parent_path();
  if (folder.parent_path().filename() != "wine") return 0;
  static constexpr std::pair<std::string_view, int> kArchitectures[] = {{"i386-windows", 32},
                                                                        {"arm-windows", 32},
                                                                        {"x86_64-windows", 64},
                                                                        {"aarch64-windows", 64},
                                                                        {"arm64ec-windows", 64}};
  const std::string name = folder.filename().string();
  for (const auto& [architecture, bits] : kArchitectures)
    if (name == architecture) return bits;
  return 0;
}

bool startsWithFolder(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && (path[folder.size()] == '\\' || path[folder.size()] == '/') &&
         equalsIgnoringCase(path.substr(0, folder.size()), folder);
}

// What decides membership, read once per listing.
struct Membership {
  fs::path prefix;                   // canonical
  std::vector<Drive> drives;         // every drive, to name host paths by
  std::vector<fs::path> driveRoots;  // the prefix's drives other than the host root
  fs::path installFolder;            // the host folder of the suite's programs
  std::string machineInstallDir;     // InstallDir when it is the machine's own folder, not installFolder
  fs::path runningFrom;              // listProcessesIn: the host folder asked about, links resolved
  bool thisMachineOnly = false;      // runningFrom is the shared installation: processes of this prefix only
  uid_t user = 0;
  MachineBounds bounds;
  std::string systemFolder;  // C:\windows\system32
  std::string wow64Folder;   // C:\windows\syswow64; empty on a prefix without one (32-bit)
  std::string nativeFolder;  // C:\windows\sysnative: a 32-bit program's name of system32

  static Membership current() {
    Membership membership;
    std::error_code error;
    membership.bounds = MachineBounds::current();
    membership.systemFolder = systemDirectory();
    const std::string windowsFolder = windowsDirectory();
    const std::string wow64 = windowsFolder + "\\syswow64";
    membership.nativeFolder = windowsFolder + "\\sysnative";
    if (const auto host = toHostPath(wow64); host && fs::is_directory(*host, error)) membership.wow64Folder = wow64;
    membership.prefix = fs::weakly_canonical(prefixRoot(), error);
    membership.drives = listDrives();
    for (const Drive& drive : membership.drives) {
      if (drive.letter != kHostRootLetter && drive.root != drive.root.root_path())
        membership.driveRoots.push_back(drive.root);
    }
    membership.installFolder = programFolder();
    if (machineInstallFolder()) membership.machineInstallDir = installDir();
    membership.user = geteuid();
    return membership;
  }

  bool onPrefixDrive(const fs::path& hostPath) const {
    return std::any_of(driveRoots.begin(), driveRoots.end(),
                       [&](const fs::path& root) { return isWithin(hostPath, root); });
  }

  bool inInstallDir(const fs::path& hostPath) const {
    return !installFolder.empty() && isWithin(hostPath, installFolder);
  }

  bool inFolderAskedAbout(const fs::path& hostPath) const {
    return !runningFrom.empty() && isWithin(hostPath, runningFrom);
  }

  // A path of a 32-bit program's own view as the path of the file it names: its system32 is
  // syswow64, its sysnative the real system32.
  std::string seenBy32BitProgram(const std::string& path) const {
    if (wow64Folder.empty()) return path;
    if (startsWithFolder(path, systemFolder)) return wow64Folder + path.substr(systemFolder.size());
    if (startsWithFolder(path, nativeFolder)) return systemFolder + path.substr(nativeFolder.size());
    return path;
  }

  // Where the prefix holds the stand-in of one of Wine's built-in libraries: drivers (.sys) in the
  // drivers folder of the system folder, as Wine installs them, everything else in the folder itself.
  std::string builtinLibraryPath(const fs::path& file, int bits) const {
    const std::string& folder = bits == 32 && !wow64Folder.empty() ? wow64Folder : systemFolder;
    const std::string name = file.filename().string();
    return folder + (endsWithIgnoringCase(name, ".sys") ? "\\drivers\\" : "\\") + name;
  }

  // Whether a Wine process's environment names this prefix, as Wine chooses it.
  bool namesThisPrefix(const std::vector<std::string>& environment) const {
    std::optional<std::string> chosen, home;
    for (const std::string& entry : environment) {
      if (entry.rfind("WINEPREFIX=", 0) == 0 && entry.size() > 11) chosen = entry.substr(11);
      if (entry.rfind("HOME=", 0) == 0) home = entry.substr(5);
    }
    if (!chosen && home) chosen = (fs::path(*home) / ".wine").string();
    if (!chosen) return false;
    std::error_code error;
    return fs::weakly_canonical(*chosen, error) == prefix && !error;
  }
};

struct Member {
  ProcessEntry entry;
  std::uint64_t startTime = 0;
  fs::path hostImage;  // the image's host path, links resolved; empty when a Wine image has none
};

std::optional<Member> classify(int pid, const Membership& membership) {
  struct stat owner {};
  if (stat(procPath(pid, "").c_str(), &owner) != 0 || owner.st_uid != membership.user) return std::nullopt;
  std::error_code error;
  const fs::path executable = withoutDeletedMark(fs::read_symlink(procPath(pid, "exe"), error).string());
  if (error || executable.empty()) return std::nullopt;  // kernel threads, or the process is gone
  // Most of the user's processes are told apart by their executable alone, before anything else of
  // them is read: the cost of a listing stays with the machine's own processes.
  const std::string name = executable.filename().string();
  const bool wineLoader = std::find(kWineLoaderNames.begin(), kWineLoaderNames.end(), name) != kWineLoaderNames.end();
  if (!wineLoader && !membership.onPrefixDrive(executable) && !membership.inInstallDir(executable) &&
      !membership.inFolderAskedAbout(executable))
    return std::nullopt;
  const auto procStat = readStat(pid);
  if (!procStat || procStat->state == 'Z' || procStat->state == 'X') return std::nullopt;  // ended, not yet collected

  Member member;
  member.startTime = procStat->startTime;
  member.entry.pid = pid;
  member.entry.parentPid = procStat->parentPid;
  member.entry.threadCount = procStat->threadCount;
  if (wineLoader) {
    const auto environment = readWholeFile(procPath(pid, "environ"));
    if (!environment || !membership.namesThisPrefix(splitNulList(*environment))) return std::nullopt;
    const auto commandLine = readWholeFile(procPath(pid, "cmdline"));
    if (!commandLine) return std::nullopt;
    const auto arguments = splitNulList(*commandLine);
    // Until the loader has set argv[0] to the Windows path the process is not a Windows program yet.
    if (arguments.empty() || !looksLikeWindowsPath(arguments[0])) return std::nullopt;
    // The loader as the process runs it (even when its file was replaced since).
    member.entry.wineBitness = elfBitness(procPath(pid, "exe"));
    member.entry.imagePath =
        member.entry.wineBitness == 32 ? membership.seenBy32BitProgram(arguments[0]) : arguments[0];
    member.entry.underWine = true;
    member.entry.imageInsideMachine = membership.bounds.containsWindowsPath(member.entry.imagePath);
    if (!membership.runningFrom.empty())
      if (const auto host = toHostPath(member.entry.imagePath)) member.hostImage = fs::weakly_canonical(*host, error);
    return member;
  }
  member.hostImage = executable;
  member.entry.imagePath = toWindowsPath(executable, membership.drives);
  // The suite's programs run from the shared installation for the machine's own InstallDir, whose
  // links lead to them: they are named there, as the programs of this machine's suite.
  if (!membership.machineInstallDir.empty() && executable.parent_path() == membership.installFolder)
    member.entry.imagePath = membership.machineInstallDir + "\\" + windowsNameOf(executable.filename().string());
  member.entry.imageInsideMachine = membership.bounds.containsHostPath(executable);
  return member;
}

std::optional<Member> findMember(int pid) {
  if (pid <= 0) return std::nullopt;
  return classify(pid, Membership::current());
}

// The membership that also takes in the processes running from folder (a Windows path); nullopt
// when the folder does not map.
std::optional<Membership> membershipWith(std::string_view folder) {
  const auto host = toHostPath(folder);
  if (!host) return std::nullopt;
  std::error_code error;
  Membership membership = Membership::current();
  membership.runningFrom = fs::weakly_canonical(*host, error);
  if (error || membership.runningFrom.empty()) return std::nullopt;
  // The machine's own InstallDir runs its programs from the shared installation, which serves the
  // other machines too: there, only the processes that work on this machine count.
  if (const auto shared = sharedInstallationServing(membership.runningFrom)) {
    membership.runningFrom = *shared;
    membership.thisMachineOnly = true;
  }
  return membership;
}

// A member of the membership that runs from the folder asked about.
std::optional<Member> findMemberIn(int pid, const Membership& membership) {
  if (pid <= 0) return std::nullopt;
  auto member = classify(pid, membership);
  if (!member || member->hostImage.empty() || !membership.inFolderAskedAbout(member->hostImage)) return std::nullopt;
  if (membership.thisMachineOnly && !member->entry.underWine) {
    const auto environment = readWholeFile(procPath(pid, "environ"));
    if (!environment || !membership.namesThisPrefix(splitNulList(*environment))) return std::nullopt;
  }
  return member;
}

bool startsWithMz(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[2] = {};
  return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

struct Mapping {
  fs::path file;
  std::uint64_t base = 0;
  std::uint64_t end = 0;
  bool executable = false;
  FileIdentity identity;
};

// The identity of a mapped file from the maps line's device ("fe:01", major and minor in hex) and
// inode, as stat gives them for the file; zero when they cannot be read.
FileIdentity mappedFileIdentity(const std::string& device, const std::string& inode) {
  const size_t colon = device.find(':');
  if (colon == std::string::npos) return {};
  try {
    const auto major = static_cast<unsigned>(std::stoul(device.substr(0, colon), nullptr, 16));
    const auto minor = static_cast<unsigned>(std::stoul(device.substr(colon + 1), nullptr, 16));
    return {static_cast<std::uint64_t>(makedev(major, minor)), std::stoull(inode)};
  } catch (const std::exception&) {
    return {};
  }
}

// The mapped files of a process in address order, each once.
std::optional<std::vector<Mapping>> readMappings(int pid) {
  std::ifstream in(procPath(pid, "maps"));
  if (!in) return std::nullopt;
  std::vector<Mapping> mappings;
  std::unordered_map<std::string, size_t> indexOf;
  std::string line;
  while (std::getline(in, line)) {
    // start-end perms offset dev inode path; the path (which may hold blanks) starts at column 73 on
    // 64-bit kernels but only the first five fields are fixed, so skip them.
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode;
    if (!(fields >> range >> perms >> offset >> device >> inode) || inode == "0") continue;
    std::string path;
    std::getline(fields >> std::ws, path);
    if (path.empty() || path.front() != '/') continue;
    path = withoutDeletedMark(path);
    const size_t dash = range.find('-');
    if (dash == std::string::npos) continue;
    std::uint64_t start = 0, end = 0;
    try {
      start = std::stoull(range.substr(0, dash), nullptr, 16);
      end = std::stoull(range.substr(dash + 1), nullptr, 16);
    } catch (const std::exception&) {
      continue;
    }
    const bool executable = perms.size() > 2 && perms[2] == 'x';
    auto [at, added] = indexOf.emplace(path, mappings.size());
    if (added) {
      mappings.push_back({path, start, end, executable, mappedFileIdentity(device, inode)});
    } else {
      Mapping& known = mappings[at->second];
      known.base = std::min(known.base, start);
      known.end = std::max(known.end, end);
      known.executable = known.executable || executable;
    }
  }
  if (in.bad()) return std::nullopt;
  return mappings;
}

std::string moduleFileName(std::string_view path) { return std::string(leafName(path)); }

// Exit codes given to terminate, by process (pid and start time), for processes this program ended.
class RememberedExitCodes {
 public:
  void remember(int pid, std::uint64_t startTime, std::uint32_t code) {
    std::lock_guard lock(mutex_);
    if (codes_.size() >= kLimit) forgetEnded();
    codes_[{pid, startTime}] = code;
  }
  std::optional<std::uint32_t> find(int pid, std::uint64_t startTime) {
    std::lock_guard lock(mutex_);
    auto at = codes_.find({pid, startTime});
    if (at == codes_.end()) return std::nullopt;
    return at->second;
  }

 private:
  static constexpr size_t kLimit = 256;
  // Keeps the table small: a process whose pid now names another process (or none) is forgotten.
  void forgetEnded() {
    for (auto at = codes_.begin(); at != codes_.end();) {
      const auto stat = readStat(at->first.first);
      at = (!stat || stat->startTime != at->first.second) ? codes_.erase(at) : std::next(at);
    }
  }
  std::mutex mutex_;
  std::map<std::pair<int, std::uint64_t>, std::uint32_t> codes_;
};

RememberedExitCodes& rememberedExitCodes() {
  static RememberedExitCodes codes;
  return codes;
}

bool pollForExit(int pidfd, int timeoutMs) {
  pollfd watched{pidfd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int wait = timeoutMs;
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    const int ready = poll(&watched, 1, wait);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

int currentProcessId() { return static_cast<int>(getpid()); }

bool processListingAvailable() {
  std::error_code error;
  if (readingRecording()) return fs::is_directory(procRoot(), error);
  return fs::is_directory("/proc/self", error) && !fs::read_symlink("/proc/self/exe", error).empty();
}

namespace {

// The processes of /proc that find(pid) answers, by ascending pid.
template <typename Find>
std::vector<ProcessEntry> listWith(Find&& find) {
  std::vector<ProcessEntry> processes;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir(procRoot().c_str()), closedir);
  if (!proc) return processes;
  while (const dirent* entry = readdir(proc.get())) {
    const std::string_view name = entry->d_name;
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    int pid = 0;
    try {
      pid = std::stoi(std::string(name));
    } catch (const std::exception&) {
      continue;
    }
    if (auto member = find(pid)) processes.push_back(std::move(member->entry));
  }
  std::sort(processes.begin(), processes.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return processes;
}

}  // namespace

std::vector<ProcessEntry> listProcesses() {
  const Membership membership = Membership::current();
  return listWith([&](int pid) { return classify(pid, membership); });
}

std::vector<ProcessEntry> listProcessesIn(std::string_view folder) {
  const std::optional<Membership> membership = membershipWith(folder);
  if (!membership) return {};
  return listWith([&](int pid) { return findMemberIn(pid, *membership); });
}

std::optional<ProcessEntry> findProcess(int pid) {
  auto member = findMember(pid);
  if (!member) return std::nullopt;
  return std::move(member->entry);
}

std::optional<std::vector<ModuleEntry>> listModules(int pid) {
  const Membership membership = Membership::current();
  const auto member = pid > 0 ? classify(pid, membership) : std::nullopt;
  if (!member) return std::nullopt;
  const auto mappings = readMappings(pid);
  if (!mappings) return std::nullopt;
  // The process may have ended and its pid been reused while the maps were read.
  const auto after = readStat(pid);
  if (!after || after->startTime != member->startTime) return std::nullopt;

  std::vector<ModuleEntry> modules;
  std::optional<size_t> executableAt;
  const std::string& image = member->entry.imagePath;
  for (const Mapping& mapping : *mappings) {
    std::string path;
    bool inside = false;
    if (member->entry.underWine) {
      // Wine's built-in libraries are PE files by the layout of its folders; elsewhere a PE file
      // is told by its first bytes (Wine's own Unix libraries and data files are not).
      const int libraryBits = membership.onPrefixDrive(mapping.file) ? 0 : wineLibraryBitness(mapping.file);
      if (libraryBits) {
        path = membership.builtinLibraryPath(mapping.file, libraryBits);
        inside = membership.bounds.containsWindowsPath(path);
      } else {
        if (!startsWithMz(mapping.file)) continue;
        path = toWindowsPath(mapping.file, membership.drives);
        inside = membership.bounds.containsHostPath(mapping.file);
      }
    } else {
      if (!mapping.executable) continue;  // data files, fonts, locale archives
      // The executable by the name the process is listed by (a program of a shared installation is
      // named in the machine's InstallDir).
      path = mapping.file == member->hostImage ? image : toWindowsPath(mapping.file, membership.drives);
      inside = membership.bounds.containsHostPath(mapping.file);
    }
    if (equalsIgnoringCase(path, image)) executableAt = modules.size();
    modules.push_back({std::move(path), mapping.base, mapping.end - mapping.base, inside, mapping.identity});
  }
  if (executableAt) {
    std::rotate(modules.begin(), modules.begin() + static_cast<std::ptrdiff_t>(*executableAt),
                modules.begin() + static_cast<std::ptrdiff_t>(*executableAt) + 1);
  } else {
    // Not mapped from a file we can see.
    modules.insert(modules.begin(), ModuleEntry{image, 0, 0, member->entry.imageInsideMachine, {}});
  }
  return modules;
}

// ---- handles

ProcessHandle::~ProcessHandle() { close(); }

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept { *this = std::move(other); }

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    close();
    pidfd_ = std::exchange(other.pidfd_, -1);
    pid_ = other.pid_;
    startTime_ = other.startTime_;
    child_ = other.child_;
    reaped_ = other.reaped_;
    waitStatus_ = other.waitStatus_;
  }
  return *this;
}

void ProcessHandle::close() {
  if (pidfd_ < 0) return;
  if (child_ && !reapIfChild(false)) {
    // A started program nobody waits for: collect its status when it ends, so it leaves no zombie.
    std::thread([pidfd = pidfd_] {
      siginfo_t info{};
      while (waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) != 0 && errno == EINTR) {}
      ::close(pidfd);
    }).detach();
  } else {
    ::close(pidfd_);
  }
  pidfd_ = -1;
}

bool ProcessHandle::reapIfChild(bool block) {
  if (!child_ || reaped_) return reaped_;
  siginfo_t info{};
  int result;
  while ((result = waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | (block ? 0 : WNOHANG))) != 0 &&
         errno == EINTR) {}
  if (result != 0 || info.si_pid == 0) return false;
  reaped_ = true;
  waitStatus_ = info.si_code == CLD_EXITED ? info.si_status : -info.si_status;  // negative: the signal
  return true;
}

bool ProcessHandle::terminate(std::uint32_t exitCode) {
  if (!valid()) return false;
  if (waitForExit(0)) return false;  // already gone: nothing was ended
  rememberedExitCodes().remember(pid_, startTime_, exitCode);
  if (signalPidfd(pidfd_, SIGKILL) != 0) return false;
  return waitForExit(kTerminateWaitMs);
}

bool ProcessHandle::waitForExit(int timeoutMs) {
  if (!valid()) return false;
  if (reaped_) return true;
  if (!pollForExit(pidfd_, timeoutMs)) return false;
  reapIfChild(true);  // readable: the child has ended, collecting it does not block
  return true;
}

std::optional<std::uint32_t> ProcessHandle::exitCode() {
  if (!waitForExit(0)) return std::nullopt;
  const auto remembered = rememberedExitCodes().find(pid_, startTime_);
  if (!child_) return remembered;
  if (waitStatus_ >= 0) return static_cast<std::uint32_t>(waitStatus_);
  if (remembered && -waitStatus_ == SIGKILL) return remembered;
  return 128u + static_cast<std::uint32_t>(-waitStatus_);
}

std::optional<ProcessHandle> ProcessHandle::openChecked(int pid, std::uint64_t startTime) {
  if (readingRecording()) return std::nullopt;  // a pidfd would name whatever live process has the pid
  const int pidfd = openPidfd(pid);
  if (pidfd < 0) return std::nullopt;
  ProcessHandle handle;
  handle.pidfd_ = pidfd;
  handle.pid_ = pid;
  handle.startTime_ = startTime;
  // The pid may have been reused between the check and the open: the handle must name the process checked.
  const auto stat = readStat(pid);
  if (!stat || stat->startTime != startTime) return std::nullopt;
  return handle;
}

std::optional<ProcessHandle> openProcess(int pid) {
  const auto member = findMember(pid);
  if (!member) return std::nullopt;
  return ProcessHandle::openChecked(pid, member->startTime);
}

std::optional<ProcessHandle> openProcessIn(int pid, std::string_view folder) {
  const std::optional<Membership> membership = membershipWith(folder);
  if (!membership) return std::nullopt;
  const auto member = findMemberIn(pid, *membership);
  if (!member) return std::nullopt;
  return ProcessHandle::openChecked(pid, member->startTime);
}

namespace recordings {

void readProcessesFrom(const std::filesystem::path& recordedProc) {
  std::lock_guard lock(recordedProcMutex);
  platform::recordedProc = recordedProc;
}

}  // namespace recordings

// ---- command lines

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::vector<std::string>> splitArguments(std::string_view text) {
  std::vector<std::string> arguments;
  size_t at = 0;
  for (;;) {
    while (at < text.size() && isBlank(text[at])) ++at;
    if (at == text.size()) return arguments;
    std::string argument;
    bool grouped = false;
    while (at < text.size() && (grouped || !isBlank(text[at]))) {
      const char c = text[at];
      if (c == '\\') {
        size_t run = at;
        while (run < text.size() && text[run] == '\\') ++run;
        const size_t count = run - at;
        if (run < text.size() && text[run] == '"') {
          argument.append(count / 2, '\\');
          if (count % 2 == 1) {
            argument += '"';
            ++run;
          }
        } else {
          argument.append(count, '\\');
        }
        at = run;
      } else if (c == '"') {
        if (grouped && at + 1 < text.size() && text[at + 1] == '"') {
          argument += '"';
          at += 2;
        } else {
          grouped = !grouped;
          ++at;
        }
      } else {
        argument += c;
        ++at;
      }
    }
    if (grouped) return std::nullopt;
    arguments.push_back(std::move(argument));
  }
}

namespace {

struct ProgramElement {
  std::string program;    // as written, without its quotes
  std::string_view rest;  // what follows it
  bool quoted = false;
};

// The program element: up to the closing quote, or up to the first blank. nullopt for an empty
// line or a quote that is never closed.
std::optional<ProgramElement> programElement(std::string_view line) {
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  if (line.empty()) return std::nullopt;
  if (line.front() == '"') {
    const size_t close = line.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    return ProgramElement{std::string(line.substr(1, close - 1)), line.substr(close + 1), true};
  }
  size_t end = 0;
  while (end < line.size() && !isBlank(line[end])) ++end;
  return ProgramElement{std::string(line.substr(0, end)), line.substr(end), false};
}

}  // namespace

std::optional<std::vector<std::string>> splitCommandLine(std::string_view commandLine) {
  const auto element = programElement(commandLine);
  if (!element) return std::nullopt;
  auto arguments = splitArguments(element->rest);
  if (!arguments) return std::nullopt;
  arguments->insert(arguments->begin(), element->program);
  return arguments;
}

// ---- starting programs

namespace {

std::string currentFolderWindows() {
  std::error_code error;
  const fs::path here = fs::current_path(error);
  return toWindowsPath(error ? fs::path("/") : here);
}

bool hasFolder(std::string_view name) {
  return name.find_first_of("\\/") != std::string_view::npos || name.find(':') != std::string_view::npos;
}

bool isAbsoluteWindowsPath(std::string_view name) {
  return looksLikeWindowsPath(name) || (!name.empty() && name.front() == '/');
}

bool hasExtension(std::string_view name) {
  const std::string file = moduleFileName(name);
  return file.find('.') != std::string::npos;
}

std::string joinWindows(const std::string& folder, std::string_view name) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + std::string(name);
  return folder + "\\" + std::string(name);
}

// The host file a program name of a command line stands for, searched as CreateProcess searches.
std::optional<fs::path> resolveProgram(std::string_view name, const std::string& currentFolder) {
  if (name.empty()) return std::nullopt;
  std::vector<std::string> spellings;
  if (!hasExtension(name)) spellings.push_back(std::string(name) + ".exe");
  spellings.emplace_back(name);

  std::vector<std::string> candidates;
  for (const std::string& spelling : spellings) {
    if (isAbsoluteWindowsPath(spelling)) {
      candidates.push_back(spelling);
    } else if (hasFolder(spelling)) {
      candidates.push_back(joinWindows(currentFolder, spelling));
    } else {
      for (const std::string& folder : {installDir(), currentFolder, systemDirectory(), windowsDirectory()})
        candidates.push_back(joinWindows(folder, spelling));
    }
  }
  for (const std::string& candidate : candidates) {
    const auto host = toHostPath(candidate);
    std::error_code error;
    if (host && fs::is_regular_file(*host, error)) return *host;
  }
  return std::nullopt;
}

std::optional<fs::path> findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::istringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

enum class ImageKind { Host, Windows, Unknown };

ImageKind imageKind(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[4] = {};
  in.read(head, sizeof head);
  const std::string_view bytes(head, static_cast<size_t>(in.gcount()));
  if (bytes == std::string_view("\x7f"
                                "ELF",
                                4) ||
      bytes.substr(0, 2) == "#!")
    return ImageKind::Host;
  if (bytes.substr(0, 2) == "MZ") return ImageKind::Windows;
  return ImageKind::Unknown;
}

StartResult failure(long error, std::string message) {
  StartResult result;
  result.error = error;
  result.message = std::move(message);
  return result;
}

long startErrorOf(int errorNumber) {
  switch (errorNumber) {
    case ENOENT: return kStartFileNotFound;
    case EACCES:
    case EPERM: return kStartAccessDenied;
    case ENOEXEC: return kStartBadExeFormat;
    default: return kStartGeneralFailure;
  }
}

std::vector<std::string> childEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, "WINEPREFIX=", 11) != 0) environment.emplace_back(*entry);
  }
  environment.push_back("WINEPREFIX=" + prefixRoot().string());
  return environment;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// Builds the handle of a program this program started.
struct ProcessStarter {
  static StartResult spawn(const fs::path& executable, std::vector<std::string> arguments,
                           const std::optional<fs::path>& folder) {
    std::vector<std::string> environment = childEnvironment();
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Nothing of this program is inherited: no descriptors beyond the standard three, no blocked
    // or ignored signals.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
      return failure(startErrorOf(spawned), "cannot start " + executable.string() + ": " + std::strerror(spawned));

    StartResult result;
    result.process.pid_ = pid;
    result.process.child_ = true;
    result.process.pidfd_ = openPidfd(pid);  // a child stays ours until collected: no race
    if (result.process.pidfd_ < 0) {
      const int error = errno;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return failure(kStartGeneralFailure, std::string("cannot watch the started program: ") + std::strerror(error));
    }
    if (const auto stat = readStat(pid)) result.process.startTime_ = stat->startTime;
    return result;
  }
};

StartResult startProcess(std::string_view commandLine, const std::optional<std::string>& currentFolder) {
  const auto element = programElement(commandLine);
  if (!element) {
    return failure(kStartInvalidCommandLine, commandLine.find('"') != std::string_view::npos
                                                 ? "the command line has a quote that is never closed"
                                                 : "the command line is empty");
  }
  if (!splitArguments(element->rest))
    return failure(kStartInvalidCommandLine, "the command line has a quote that is never closed");

  std::optional<fs::path> folder;
  if (currentFolder) {
    folder = toHostPath(*currentFolder);
    std::error_code error;
    if (!folder || !fs::is_directory(*folder, error))
      return failure(kStartFileNotFound, "the folder " + *currentFolder + " does not exist");
  }

  // A bare program element with blanks: ever longer prefixes of the line, as Windows tries them.
  const std::string here = currentFolderWindows();
  std::string program = element->program;
  std::string_view rest = element->rest;
  std::optional<fs::path> executable = resolveProgram(program, here);
  if (!element->quoted) {
    std::string_view line = commandLine;
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    size_t end = program.size();
    while (!executable && end < line.size()) {
      while (end < line.size() && isBlank(line[end])) ++end;
      size_t next = end;
      while (next < line.size() && !isBlank(line[next])) ++next;
      if (end == next || line.substr(end, next - end).find('"') != std::string_view::npos) break;
      end = next;
      executable = resolveProgram(line.substr(0, end), here);
      if (executable) {
        program = std::string(line.substr(0, end));
        rest = line.substr(end);
      }
    }
  }
  if (!executable) return failure(kStartFileNotFound, "the program " + element->program + " does not exist");

  std::vector<std::string> arguments = *splitArguments(rest);
  arguments.insert(arguments.begin(), program);
  switch (imageKind(*executable)) {
    case ImageKind::Host:
      if (access(executable->c_str(), X_OK) != 0)
        return failure(kStartAccessDenied, "the program " + program + " may not be run (no execute permission)");
      return ProcessStarter::spawn(*executable, std::move(arguments), folder);
    case ImageKind::Windows: {
      const auto wine = findOnPath("wine");
      if (!wine)
        return failure(kStartBadExeFormat,
                       "the program " + program + " is a Windows program and wine is not installed");
      arguments[0] = executable->string();
      arguments.insert(arguments.begin(), "wine");
      return ProcessStarter::spawn(*wine, std::move(arguments), folder);
    }
    case ImageKind::Unknown: break;
  }
  return failure(kStartBadExeFormat, "the file " + program + " is not a program");
}

}  // namespace platform
