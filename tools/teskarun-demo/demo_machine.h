#pragma once
// The demo machine: a fresh prefix with something to find on every page of the suite, and the demo
// signature databases that find its virus files and spyware traces. Everything comes from the one
// table of demo_items.h, so the machine and the signatures always agree.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/teskarun-prefix/prefix_creator.h"

namespace demo {

// Creates the machine in dir (missing or empty; an existing machine is never touched).
// Throws std::runtime_error with the reason when it cannot.
void CreateDemoMachine(const std::filesystem::path& dir, const prefixtool::PrefixOptions& options = {});
// Writes the demo's files and registry entries into the machine WINEPREFIX names, as
// CreateDemoMachine does into the prefix it makes (a prefix that wineboot made takes them too).
// Throws std::runtime_error with the reason when it cannot.
void WriteDemoItems();

// A row of virus_info.
struct VirusRow {
  int type = 0;
  int mode = 0;
  std::string signature;
};
std::vector<VirusRow> DemoVirusRows();

// The content of a demo virus file (the entry inside the archive for VirusInArchive): it names the
// item's path as the table writes it and carries its marker line.
std::string DemoFileContent(const std::string& tablePath, const std::string& marker);

// Writes installDir\db\TeskarunAV01.xdb (virus_info) and installDir\db\Teskarun01.xdb (spyware_info,
// spyware_file, spyware_pattern), protected, creating the folders when missing, and the results of
// a scheduled spyware run, installDir\schedule_result.
void WriteDemoSignatures(const std::string& installDir);

}  // namespace demo
