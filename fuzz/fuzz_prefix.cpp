/*
 * Makes one prefix per fuzzing process on first use and keeps it selected. WriteInput puts each
 * input into the prefix's C:\fuzz folder.
 */
#include "fuzz/fuzz_prefix.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "tools/teskarun-prefix/prefix_creator.h"

namespace fuzzsupport {

const std::filesystem::path& FuzzPrefix() {
  static const std::filesystem::path root = [] {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("teskar-fuzz-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    prefixtool::CreatePrefix(folder / "prefix");
    // WriteInput's stream opens a file in this folder but never creates the folder.
    std::filesystem::create_directories(folder / "prefix" / "drive_c" / "fuzz");
    return folder / "prefix";
  }();
  // Kept for the process's life: the selection is what every platform call reads.
  static const prefixtool::PrefixSelection selection(root);
  return root;
}

std::filesystem::path WriteInput(const uint8_t* data, size_t size, std::string_view name) {
  const std::filesystem::path path = FuzzPrefix() / "drive_c" / "fuzz" / std::string(name);
  // trunc drops the tail of a longer earlier input.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace fuzzsupport
