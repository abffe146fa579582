#pragma once
// The machine the suite maintains: a folder laid out like a Wine prefix.
#include <filesystem>
#include <string>

namespace platform {

// The prefix folder, chosen as Wine chooses it: $WINEPREFIX, else $HOME/.wine.
// Read on every call, so a test can point the process at a fresh prefix.
std::filesystem::path prefixRoot();

// Why there is no machine to work on, for a program to say before anything else: the prefix folder
// it looked for (and why that one) does not exist or is no folder, and how to choose one. Empty
// when the prefix is there.
std::string missingPrefixText();

}  // namespace platform
