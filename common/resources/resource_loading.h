#pragma once
// How each program of the suite finds and loads its language module at start, and what it says
// when the module is missing.
#include <string>

namespace common {

enum class SuiteProgram { Tunedesk, Sentinel, Refresher, Herald, Bootlist, Surveyor, Courier, Gatekeeper };

// File name of the program's module: "tray_kor.dll" for sentinel, "kor.dll" for the others.
std::string ResourceModuleName(SuiteProgram program);

// Windows path of the module the program loads. folder is what the program was given:
//   tunedesk: ignored, the bare name is searched in InstallDir;
//   refresher, herald: the folder named on the command line (herald: empty means the bare name);
//   bootlist, gatekeeper: the program's own folder;
//   surveyor, courier: the first argument, empty for none (then the bare name);
//   sentinel: its InstallDir.
// A backslash is put between folder and name only when the folder does not end in one.
std::string ResourceModulePath(SuiteProgram program, const std::string& folder);

// Text of the box shown when the module cannot be loaded; empty for sentinel, which goes on
// without its module.
std::string ResourceFailureText(SuiteProgram program);

// Loads the program's module and makes it the current one for the whole run. When it cannot be
// loaded, the failure text is shown in a box without owner, with an empty caption and an error icon
// (nothing for sentinel), and false is returned: the caller then ends with exit code 0 (sentinel
// goes on).
bool LoadProgramResources(SuiteProgram program, const std::string& folder = {});

}  // namespace common
