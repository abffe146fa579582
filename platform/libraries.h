#pragma once
// In-process modules (LoadLibrary, GetProcAddress, FreeLibrary): the host's shared objects, found by
// Windows paths. A module of the suite is a shared object built under a Windows name (TeskarShellEx.dll);
// its exports have C linkage and Windows signatures with narrow strings (see the function types
// below). A PE file never loads here: that is the "does not load" answer every caller already
// handles.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.h"

namespace platform {

// HRESULT values of the registration exports.
constexpr int32_t S_OK = 0, S_FALSE = 1;
constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t SELFREG_E_CLASS = static_cast<int32_t>(0x80040201u);

// The exports the suite calls, as they are declared by the modules (extern "C").
using DllRegisterServerFunction = int32_t();  // also DllUnregisterServer
using RemoveControlByNameFunction = int32_t(const char* file, const char* classId, const char* typeLibraryId,
                                            int32_t forceRemove, uint32_t isDistributionUnit);

class Library {
 public:
  // LoadLibraryEx with the module's own folder first (LOAD_WITH_ALTERED_SEARCH_PATH). A name without
  // a folder ("OCCACHE.DLL") is looked for in InstallDir, the system folder and the Windows folder.
  // nullopt with lastError():
  //   ERROR_MOD_NOT_FOUND   no such file, a folder, or a module it needs is missing
  //   ERROR_BAD_EXE_FORMAT  a PE file, or anything else that is not a shared object for this machine
  // lastLoadProblem() then says what the loader saw.
  static std::optional<Library> load(std::string_view path);

  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library();  // FreeLibrary

  // GetProcAddress: nullptr with lastError() ERROR_PROC_NOT_FOUND when the module has no such export.
  void* procAddress(std::string_view name) const;
  template <class Function>
  Function* function(std::string_view name) const {
    return reinterpret_cast<Function*>(procAddress(name));
  }
  // Calls an export without arguments that returns a 32-bit result (DllRegisterServer,
  // DllUnregisterServer); nullopt when the module has no such export.
  std::optional<int32_t> call(std::string_view name) const;

  const std::string& path() const { return path_; }  // the Windows path of the loaded file

 private:
  Library(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* handle_ = nullptr;
  std::string path_;
};

// Why the last Library::load of this thread failed, in the loader's words; empty after a success.
std::string lastLoadProblem();

// GetModuleFileName of the module that holds the code or data at address (a module calls it with one
// of its own functions to learn where it was loaded from): a Windows path; empty when no module holds it.
std::string modulePathOf(const void* address);

// The running program's own path as a Windows path: argv[0] as started (the Windows path a program
// of the suite starts it with, or an absolute host path), else where the program was loaded from
// (started through PATH or from a relative folder).
std::string ownProgramPath(const char* argument0);

}  // namespace platform
