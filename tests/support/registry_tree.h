#pragma once
// The registry below a key as text, to compare a tree before and after: every key below root\path
// with its values, one line each ("  name (type) = 01 02"), in registry order; empty when the key
// is missing.
#include <string>

#include "platform/registry.h"

namespace testsupport {

std::string RegistryTree(platform::HKEY root, const std::string& path);

}  // namespace testsupport
