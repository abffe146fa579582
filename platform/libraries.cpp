/*
 * Loads host shared objects named by Windows paths and reports each failure as the Windows loader
 * would, through setLastError plus a per-thread text that lastLoadProblem returns. Library::load
 * turns a bare name into a path with searchModule and maps it to a host path. It then reads the
 * file's head to tell a PE image, a foreign ELF and a non-module apart, and only after that calls
 * dlopen. A Library owns its dlopen handle: it can be moved and dlcloses the handle when
 * destroyed. modulePathOf and ownProgramPath turn code addresses and argv[0] into Windows paths.
 */
#include "platform/libraries.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/shell_folders.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Set by each load: the loader's text after a failure, cleared after a success; thread_local, so
// each thread sees only its own loads.
thread_local std::string tlsLoadProblem;

std::optional<Library> refuse(long error, std::string problem) {
  tlsLoadProblem = std::move(problem);
  setLastError(error);
  return std::nullopt;
}

// The start of an ELF file: its identification and machine.
struct ElfIdentity {
  unsigned char elfClass = 0;
  uint16_t machine = 0;
  bool operator==(const ElfIdentity&) const = default;
};

enum class FileKind { Unreadable, Elf, PortableExecutable, Other };

// Twenty bytes cover the 16-byte identification, e_type and e_machine; a file that opens but reads
// short is still judged, never Unreadable.
FileKind readFileKind(const fs::path& file, ElfIdentity* identity) {
  int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return FileKind::Unreadable;
  std::array<unsigned char, 20> head{};
  const ssize_t count = ::read(descriptor, head.data(), head.size());
  ::close(descriptor);
  // Tested before the length check, so even a two-byte "MZ" file counts as a Windows image.
  if (count >= 2 && head[0] == 'M' && head[1] == 'Z') return FileKind::PortableExecutable;
  if (count < static_cast<ssize_t>(head.size()) || std::memcmp(head.data(), ELFMAG, SELFMAG) != 0)
    return FileKind::Other;
  identity->elfClass = head[EI_CLASS];
  // Offset 18 is e_machine, after the identification and the two bytes of e_type.
  std::memcpy(&identity->machine, head.data() + 18, sizeof identity->machine);  // e_machine, host order
  return FileKind::Elf;
}

// What a loadable module must be: the same kind of ELF file as this program.
const ElfIdentity& ownIdentity() {
  // Read once, on the first call; later loads compare against this copy.
  static const ElfIdentity identity = [] {
    ElfIdentity own;
    readFileKind("/proc/self/exe", &own);
    return own;
  }();
  return identity;
}

// A slash, backslash or drive colon means a folder was given and no search runs; "C:x.dll" counts
// as having one.
bool hasFolder(std::string_view path) { return path.find_first_of("\\/:") != std::string_view::npos; }

// LoadLibrary's search for a bare module name: the program's folder, the system folder, the Windows folder.
std::string searchModule(std::string_view name) {
  // The first folder holding a regular file of that name wins; with none, the bare name goes back
  // and load's own check refuses it.
  for (const std::string& folder : {installDir(), systemDirectory(), windowsDirectory()}) {
    std::string candidate = folder + "\\" + std::string(name);
    if (auto host = toHostPath(candidate); host && fs::is_regular_file(*host)) return candidate;
  }
  return std::string(name);
}

}  // namespace

std::optional<Library> Library::load(std::string_view path) {
  const std::string windowsPath = hasFolder(path) ? std::string(path) : searchModule(path);
  auto host = toHostPath(windowsPath);
  std::error_code error;
  // The error_code form keeps is_regular_file from throwing; a folder is refused here as a missing
  // module.
  if (!host || !fs::is_regular_file(*host, error)) return refuse(ERROR_MOD_NOT_FOUND, windowsPath + ": no such module");

  ElfIdentity identity;
  switch (readFileKind(*host, &identity)) {
    case FileKind::Unreadable: return refuse(ERROR_MOD_NOT_FOUND, windowsPath + ": cannot be read");
    case FileKind::PortableExecutable:
      return refuse(ERROR_BAD_EXE_FORMAT, windowsPath + ": a Windows image, which cannot be loaded here");
    case FileKind::Other: return refuse(ERROR_BAD_EXE_FORMAT, windowsPath + ": not a module");
    case FileKind::Elf:
      // Class and machine must both match the running program, so a 32-bit module in a 64-bit
      // program never reaches dlopen.
      if (!(identity == ownIdentity()))
        return refuse(ERROR_BAD_EXE_FORMAT, windowsPath + ": a module for another kind of machine");
      break;
  }
  // dlopen finds the module's own dependencies beside it through its run path, as the altered search does.
  void* handle = ::dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* problem = ::dlerror();
    return refuse(ERROR_MOD_NOT_FOUND, problem ? problem : windowsPath + ": does not load");
  }
  tlsLoadProblem.clear();
  setLastError(ERROR_SUCCESS);
  // The path is rebuilt from the host path, so a searched name reports the folder it was found in.
  return Library(handle, toWindowsPath(*host));
}

Library::Library(Library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    if (handle_) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

Library::~Library() {
  if (handle_) ::dlclose(handle_);
}

void* Library::procAddress(std::string_view name) const {
  // A moved-from Library has no handle and finds nothing; dlsym needs a NUL-terminated name, hence
  // the copy.
  void* address = handle_ ? ::dlsym(handle_, std::string(name).c_str()) : nullptr;
  setLastError(address ? ERROR_SUCCESS : ERROR_PROC_NOT_FOUND);
  return address;
}

std::optional<int32_t> Library::call(std::string_view name) const {
  auto* function = this->function<DllRegisterServerFunction>(name);
  if (!function) return std::nullopt;
  return function();
}

std::string lastLoadProblem() { return tlsLoadProblem; }

std::string modulePathOf(const void* address) {
  Dl_info info{};
  if (!::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
  std::error_code error;
  // Links are resolved so the path names where the file really lies; any failure gives an empty
  // path.
  const fs::path file = fs::canonical(info.dli_fname, error);
  return error ? std::string() : toWindowsPath(file);
}

std::string ownProgramPath(const char* argument0) {
  const std::string asStarted = argument0 ? argument0 : "";
  // "/opt/x/prog" is mapped and "C:\prog.exe" is kept as given; a name started through PATH falls
  // back to where this code was loaded from.
  if (!asStarted.empty() && asStarted.front() == '/') return toWindowsPath(asStarted);
  if (asStarted.size() > 2 && asStarted[1] == ':' && (asStarted[2] == '\\' || asStarted[2] == '/')) return asStarted;
  return modulePathOf(reinterpret_cast<const void*>(&ownProgramPath));
}

}  // namespace platform
