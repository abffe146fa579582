#pragma once
// The running processes of the machine, each shown by its Windows path, and the start of programs
// from a Windows command line.
//
// The processes of the prefix are exactly these, and no other process is ever listed, opened or ended:
//  - Wine processes: the executable is Wine's loader and the environment names this prefix in
//    WINEPREFIX (or names none while the prefix is $HOME/.wine). Their image path is argv[0], which
//    Wine sets to the Windows path ("C:\windows\system32\cmd.exe"). Their modules are the mapped PE
//    files; Wine's built-in libraries, mapped from its own folders outside the prefix, are shown
//    where the prefix holds their stand-ins.
//  - Host processes of the current user whose executable lies on a drive of the prefix other than
//    the host root (z:), or in InstallDir. Their modules are the mapped files with executable code.
//
// A Wine process runs the Windows program of its loader's word size. A 32-bit one on a prefix with
// a syswow64 folder sees that folder as its system32 (and system32 as sysnative), as on 64-bit
// Windows: its image and modules are shown by the paths of the files it really runs, so
// "C:\windows\system32\notepad.exe" of its command line is C:\windows\syswow64\notepad.exe, and
// Wine's built-in libraries of a 32-bit folder (i386-windows) are in syswow64, those of a 64-bit
// folder (x86_64-windows) in system32.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace platform {

struct ProcessEntry {
  int pid = 0;
  int parentPid = 0;
  int threadCount = 0;
  std::string imagePath;  // Windows path of the executable
  bool underWine = false;
  int wineBitness = 0;  // Wine processes: 32 or 64, the word size of the loader they run
  // The image lies inside the machine (platform/machine_bounds.h): only then is it the machine's
  // to scan and treat.
  bool imageInsideMachine = false;
};

struct ModuleEntry {
  std::string path;            // Windows path
  std::uint64_t base = 0;      // lowest address the file is mapped at
  std::uint64_t size = 0;      // from there to the end of its last mapping
  bool insideMachine = false;  // as ProcessEntry::imageInsideMachine
  // The file really mapped, as reachFile tells a file (volume and index): the same file whatever
  // name it has now. Zero for an executable not mapped from a file that can be seen.
  FileIdentity identity;
};

// The pid of the calling process.
int currentProcessId();

// Whether the host shows its processes at all (/proc is mounted and readable).
bool processListingAvailable();

// The processes of the prefix by ascending pid. A process that ends while it is looked at is left out.
std::vector<ProcessEntry> listProcesses();

// One process of the prefix; nullopt when the pid is outside the set or has ended.
std::optional<ProcessEntry> findProcess(int pid);

// The modules of a process of the prefix, its executable first; nullopt when the pid is outside the
// set or the process has ended.
std::optional<std::vector<ModuleEntry>> listModules(int pid);

// An open process. Holds a pidfd, so it keeps naming the same process even when its pid is reused.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  bool valid() const { return pidfd_ >= 0; }
  int pid() const { return pid_; }

  // Ends the process with SIGKILL and waits up to kTerminateWaitMs for it to be gone; true when it
  // ended. A host process cannot be handed an exit code, so `exitCode` is remembered in this program
  // and answered by every handle of this program to that process (see exitCode()).
  bool terminate(std::uint32_t exitCode);

  // True when the process has ended within `timeoutMs` milliseconds (negative: no limit).
  bool waitForExit(int timeoutMs);

  // The exit code once the process has ended, nullopt while it runs. A process started by this
  // program answers its own exit status (the code given to terminate when this program ended it,
  // 128 + the signal number when something else killed it). Another process answers the code given
  // to terminate by this program, and nullopt when it ended otherwise (its code is unknown here).
  std::optional<std::uint32_t> exitCode();

  static constexpr int kTerminateWaitMs = 5000;

 private:
  friend std::optional<ProcessHandle> openProcess(int pid);
  friend std::optional<ProcessHandle> openProcessIn(int pid, std::string_view folder);
  friend struct ProcessStarter;
  // A handle of the process pid when it is still the one that started at startTime.
  static std::optional<ProcessHandle> openChecked(int pid, std::uint64_t startTime);
  void close();
  bool reapIfChild(bool block);

  int pidfd_ = -1;
  int pid_ = 0;
  std::uint64_t startTime_ = 0;  // with the pid, names the process for the remembered exit codes
  bool child_ = false;           // started by this program: its status is collected here
  bool reaped_ = false;
  int waitStatus_ = 0;
};

// Opens a process of the prefix; nullopt when the pid is outside the set or has ended.
std::optional<ProcessHandle> openProcess(int pid);

// The processes of this user that run an executable from folder (a Windows path, on a drive of the
// prefix or on Z:), wherever the folder lies and wherever the caller runs from: an installation's
// running programs, for the program that replaces their files. A Wine process of the prefix counts
// when its image path lies in the folder. By ascending pid; empty when the folder does not map.
std::vector<ProcessEntry> listProcessesIn(std::string_view folder);

// Opens a process that listProcessesIn(folder) lists; nullopt when it runs from elsewhere or has ended.
std::optional<ProcessHandle> openProcessIn(int pid, std::string_view folder);

namespace recordings {
// Tests: the process list, the processes' details and their modules are read from a recorded copy
// of /proc (one folder per pid holding stat, exe, cmdline, environ and maps) instead of the live
// one; an empty path goes back to /proc. A recorded process is never opened: no live process
// stands behind it.
void readProcessesFrom(const std::filesystem::path& recordedProc);
}  // namespace recordings

// Win32 error codes of a failed start.
enum StartError : long {
  kStartOk = 0,
  kStartFileNotFound = 2,
  kStartAccessDenied = 5,
  kStartGeneralFailure = 31,
  kStartInvalidCommandLine = 87,  // empty, or quotes that do not pair up
  kStartBadExeFormat = 193,
};

struct StartResult {
  long error = kStartOk;
  std::string message;    // why the start failed, for logs and message boxes; empty on success
  ProcessHandle process;  // valid on success
  explicit operator bool() const { return error == kStartOk; }
};

// Starts a program from a Windows command line, as CreateProcess does without an application name:
//  - The first element is the program: quoted ("C:\Program Files\x.exe" ...) or bare. A bare first
//    element containing blanks is resolved by trying ever longer blank-separated prefixes, the
//    shortest existing file winning. A name without extension is tried with ".exe" first, then as
//    written (host programs have no extension). A name without a folder is looked for in
//    InstallDir, the current folder, the system folder and the Windows folder.
//  - The rest is split into arguments by the Windows rules (CommandLineToArgv) and handed to the
//    program as its argv, after argv[0] = the first element as written.
//  - A host executable (ELF, or a script starting with "#!", with its execute bit) runs directly
//    with the prefix in WINEPREFIX; a PE file runs through `wine` when it is on PATH.
//  - Failures: kStartInvalidCommandLine, kStartFileNotFound, kStartAccessDenied (no execute bit),
//    kStartBadExeFormat (neither a host executable nor a runnable PE file).
// `currentFolder` is a Windows path; when absent the child keeps this program's current folder.
StartResult startProcess(std::string_view commandLine, const std::optional<std::string>& currentFolder = std::nullopt);

// The arguments of a command line after its program element, split by the Windows rules: blanks
// and tabs separate; "..." groups; 2n backslashes before a quote give n backslashes and the quote
// groups, 2n+1 give n backslashes and a literal quote; "" inside a group is a literal quote; other
// backslashes are literal. nullopt when a group is left open.
std::optional<std::vector<std::string>> splitArguments(std::string_view arguments);

// The whole command line: the program element (Windows rules for argv[0]: up to the closing quote
// or the first blank, backslashes literal) followed by splitArguments of the rest.
std::optional<std::vector<std::string>> splitCommandLine(std::string_view commandLine);

}  // namespace platform
