#pragma once
// The numbered texts of a language module (kor.dll), read by the command-line tools, which carry no
// window library: the module is a resource bundle, and its text table is the file STRING/table.txt
// inside it (see common/resources/resource_module.h). The windows read the same module through
// common::ResourceModule.
#include <optional>
#include <string>

#include "common/string_table/string_table.h"

namespace common {

// The texts of the module at path (a Windows path or a host path); nullopt with the reason in
// *error when the file cannot be read, is not a resource bundle, or holds no readable text table.
std::optional<common::StringTable> ReadModuleTexts(const std::string& path, std::string* error);

// The module of an installation: InstallDir\kor.dll.
std::string InstalledModulePath(const std::string& installDir);

}  // namespace common
