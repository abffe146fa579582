#pragma once
// The drives of the machine: the letters of <prefix>/dosdevices and the host folders they lead to.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

struct Drive {
  char letter;                  // upper case, 'A'..'Z'
  std::filesystem::path root;   // the host folder the letter leads to, symbolic links resolved
};

// Every drive whose dosdevices entry leads to an existing folder, in letter order.
std::vector<Drive> listDrives();

// The host folder of one drive letter (either case); nullopt when the drive does not exist.
std::optional<std::filesystem::path> driveRoot(char letter);

}  // namespace platform
