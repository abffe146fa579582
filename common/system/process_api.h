#pragma once
// Process enumeration and ending for the engines: the two enumeration interfaces the suite knows
// (process status and tool help), forcing a process open, ending it, ending every process that
// has a file loaded, ending a process by its file name, and telling the suite's own programs.
//
// Only the processes of the machine are ever seen or ended (see platform/processes.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace common {

// Access rights callers ask for when they open a process.
constexpr std::uint32_t PROCESS_TERMINATE = 0x0001, PROCESS_VM_READ = 0x0010, PROCESS_QUERY_INFORMATION = 0x0400,
                        PROCESS_ALL_ACCESS = 0x1F0FFF;

enum class ProcessInterface { ProcessStatus, ToolHelp };

// Init's answer: the interface asked for first is in use (0), neither is available (1), or only
// the other one is (2, partial availability).
constexpr int kProcessApiReady = 0, kProcessApiNone = 1, kProcessApiPartial = 2;

// The status rule on the availability of each interface.
int ProcessApiStatusOf(ProcessInterface first, bool processStatusAvailable, bool toolHelpAvailable);

struct ProcessRecord {
  std::uint32_t processId = 0;
  std::uint32_t parentProcessId = 0;
  std::uint32_t threadCount = 0;
  std::string exeName;  // the executable's file name, as tool help gives it ("IEXPLORE.EXE")
  std::string exePath;  // its full Windows path, as process status gives it
  // The executable lies inside the machine (platform/machine_bounds.h); what lies outside (the
  // host's programs and libraries) is never the machine's to scan or treat.
  bool insideMachine = false;
};

struct ModuleRecord {
  std::string moduleName;  // file name
  std::string exePath;     // full Windows path
  std::uint64_t baseAddress = 0;
  std::uint64_t baseSize = 0;
  bool insideMachine = false;       // as ProcessRecord::insideMachine
  platform::FileIdentity identity;  // the file really mapped (platform::ModuleEntry::identity)
};

// The enumeration loader. Both interfaces read the machine's process list; the process-status
// interface also needs the module lists, so it is missing where those cannot be read.
class CProcessApi {
 public:
  // Takes the interface asked for first, the other when it is missing; answers the status.
  int Init(ProcessInterface first);
  int Status() const { return status_; }
  bool Ready() const { return status_ != kProcessApiNone; }
  ProcessInterface Interface() const { return interface_; }

  // False when no interface was loaded.
  bool ProcessesGet(std::vector<ProcessRecord>* processes) const;
  // The modules of one process, its executable first; false when no interface was loaded or the
  // process is not (or no longer) one of the machine.
  bool ModulesGet(std::uint32_t processId, std::vector<ModuleRecord>* modules) const;

 private:
  int status_ = kProcessApiNone;
  ProcessInterface interface_ = ProcessInterface::ProcessStatus;
};

// Opens a process of the machine for the access asked for. The processes of the machine belong to
// the current user, who holds every access to them, so the access-list and ownership steps of
// Windows have nothing to change here; nullopt when the process is not one of the machine.
std::optional<platform::ProcessHandle> ForceOpenProcess(std::uint32_t processId, std::uint32_t desiredAccess);

// Force-opens the process with terminate access and ends it with exit code 1; true when it ended.
bool TerminateProcessById(std::uint32_t processId);

// Ends (exit code 1) every process, other than the suite's own programs and the caller itself,
// that has the file at `windowsPath` itself loaded as a module (the executable counts as a module):
// the same file by volume and index, whatever name it was loaded under. A process with another file
// of the same name loaded (a clean library of that name in its own folder, the system's explorer.exe)
// is left alone. False when the file cannot be reached or the process list cannot be taken.
bool TerminateProcessesUsingFile(const std::string& windowsPath);

// Ends the first process whose executable file name equals `fileName` (both upper-cased and
// trimmed), with exit code -1, then waits 100 ms; true when a process was ended.
bool TerminateProcessByFileName(const std::string& fileName);

// Ends every process, other than the caller itself, whose executable file name equals `fileName`
// (both upper-cased and trimmed), with exit code -1 and no pause; the number of processes ended.
int TerminateProcessesByFileName(const std::string& fileName);

// True when the path's folder is InstallDir (without regard to case, "/" read as "\") and its file
// name is sentinel.exe or tunedesk.exe.
bool IsOwnProgram(const std::string& executablePath);

// Enabling is implicit on Linux: a capability is in force while the process holds it. Answers
// whether the privilege is held (see platform::privilegeHeld for the names known), which is what
// "really granted" means here.
bool EnablePrivilege(const std::string& privilegeName);

}  // namespace common
