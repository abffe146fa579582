#pragma once
// The machine the suite maintains: a folder laid out like a Wine prefix.
#include <filesystem>

namespace platform {

// The prefix folder, chosen as Wine chooses it: $WINEPREFIX, else $HOME/.wine.
// Read on every call, so a test can point the process at a fresh prefix.
std::filesystem::path prefixRoot();

}  // namespace platform
