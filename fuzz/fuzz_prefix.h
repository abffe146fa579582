#pragma once
// A machine for the targets that reach files and the registry: one prefix made once per fuzzing
// process in a fresh folder of the temporary directory, chosen through WINEPREFIX for the whole run.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace fuzzsupport {

// The prefix root, made on the first call.
const std::filesystem::path& FuzzPrefix();

// Writes the bytes to one scratch file of the prefix's drive C: (C:\fuzz\input.bin) and answers its
// host path; its Windows path is kInputFolder + "\\" + name.
std::filesystem::path WriteInput(const uint8_t* data, size_t size, std::string_view name = "input.bin");
inline constexpr std::string_view kInputFolder = "C:\\fuzz";

}  // namespace fuzzsupport
