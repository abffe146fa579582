/*
 * Turns a program and the folder it was given into the path of its language module, loads that
 * module and installs it as the current one for the run. LoadProgramResources drives the chain:
 * ResourceModulePath builds the path, ResolveBareName places a bare name in InstallDir,
 * ResourceModule::Load maps the file, and SetCurrentResourceModule keeps the result. When loading
 * fails, the program's failure text is shown, unless that text is empty.
 */
#include "common/resources/resource_loading.h"

#include "common/message_box.h"
#include "common/resources/resource_module.h"
#include "platform/paths.h"

namespace common {
namespace {

// A bare module name is found by the ordinary module search, which looks in InstallDir first.
std::string InFolder(const std::string& folder, const std::string& name) {
  // An empty folder yields the bare name, which ResolveBareName then places in InstallDir.
  if (folder.empty()) return name;
  const char last = folder.back();
  // Example: "C:\App" and "kor.dll" give "C:\App\kor.dll", and "C:\App\" gives the same path
  // without a doubled separator.
  return (last == '\\' || last == '/') ? folder + name : folder + '\\' + name;
}

std::string ResolveBareName(const std::string& path) {
  // Any slash or backslash counts as a folder part; only a name with neither is joined to
  // platform::installDir().
  const bool hasFolder = path.find_first_of("\\/") != std::string::npos;
  return hasFolder ? path : InFolder(platform::installDir(), path);
}

}  // namespace

std::string ResourceModuleName(SuiteProgram program) {
  return program == SuiteProgram::Sentinel ? "tray_kor.dll" : "kor.dll";
}

std::string ResourceModulePath(SuiteProgram program, const std::string& folder) {
  const std::string name = ResourceModuleName(program);
  // Tunedesk never uses folder and always gets the bare name.
  return program == SuiteProgram::Tunedesk ? name : InFolder(folder, name);
}

std::string ResourceFailureText(SuiteProgram program) {
  switch (program) {
    case SuiteProgram::Tunedesk: return "Resource file not founded.";
    case SuiteProgram::Refresher: return "resource not founded11111111111";
    case SuiteProgram::Sentinel: return "";
    case SuiteProgram::Herald:
    case SuiteProgram::Bootlist:
    case SuiteProgram::Surveyor:
    case SuiteProgram::Courier:
    case SuiteProgram::Gatekeeper: return "resource not founded";
  }
  // Reached only for a value that is none of the enumerators.
  return "";
}

bool LoadProgramResources(SuiteProgram program, const std::string& folder) {
  std::unique_ptr<ResourceModule> module = ResourceModule::Load(ResolveBareName(ResourceModulePath(program, folder)));
  if (!module) {
    const std::string text = ResourceFailureText(program);
    // The box has no owner and an empty caption.
    if (!text.empty()) MessageBoxes().Show(text, "", MB_OK | MB_ICONERROR);
    return false;
  }
  SetCurrentResourceModule(std::move(module));
  return true;
}

}  // namespace common
