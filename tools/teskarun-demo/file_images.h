#pragma once
// The bytes of the demo machine's binary files: program images that carry version information, and
// shell shortcuts.
#include <string>

namespace demo {

// What a program's version resource says (English, Unicode: translation 0409/04B0).
struct VersionStrings {
  std::string companyName;
  std::string fileDescription;
  std::string legalCopyright;
  std::string productName;
  std::string fileVersion;  // "a.b.c.d", also the fixed record's file and product version
};

// A 32-bit PE image holding only a resource section with the version resource: enough for every
// reader of version information, and it runs nowhere.
std::string VersionedProgramImage(const VersionStrings& version);

// A shell shortcut (.lnk) to the target, given by its path relative to the shortcut's folder.
std::string ShortcutFile(const std::string& target);

}  // namespace demo
