#pragma once
// The system report: the machine's processes, modules, startup folders, Run keys, services,
// downloaded controls, browser extensions, the product's own settings key and the further
// autostart points, collected into the text of the report file sysinfo.dat. The collector only
// reads the machine.
//
// The report's text: a first line of eight lengths, each "%010d" and separated by one blank, ended
// by CR LF (the byte length of sections 1 to 8), then the eight sections one after the other.
// Every record of a section starts with its digit and ends with CR LF; fields are separated by "|"
// (section 8: by ";", data items and file records in "<...>"). Records of section 7 that describe a
// toolbar start with "8", as the support server reads them.
//
// The collecting program is one of the machine's processes and is listed with its modules like
// every other: two reports of one machine differ by it when different programs collect them
// (surveyor or teskarun-report).
#include <array>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>

#include "common/jobs/job.h"

namespace report {

inline constexpr int kSectionCount = 8;
inline constexpr const char* kReportFileName = "sysinfo.dat";
// The language module's name of the browser toolbars in section 7.
inline constexpr int IDS_TOOLBAR_LABEL = 5206;

struct SystemReport {
  // sections[0] is section 1.
  std::array<std::string, kSectionCount> sections;

  // The first line: the eight lengths and CR LF.
  std::string LengthLine() const;
  // The whole text of the report file.
  std::string Text() const;
};

struct ReportSettings {
  // The text that names a toolbar in section 7 (text 5206 of the language module).
  std::string toolbarLabel;
  // The Windows version code the services section depends on; nullopt: the machine's own.
  std::optional<int> windowsVersionCode;
};

// One section finished: its number (1 to 8) and what it holds.
struct SectionDone {
  int section = 0;
  size_t records = 0;
  size_t bytes = 0;
};

struct ReportSummary {
  bool stopped = false;  // a stop was asked for; no report was made
};

// Phases are named in words ("processes", "further autostart points"); the current item is the key
// or folder being read. Each section's end is a row, numbered in the order of collection.
using ReportSink = common::ProgressSink<SectionDone, ReportSummary>;

// Collects the report in the order services (only when the version code is above 3), processes,
// startup, downloaded controls, modules, browser extensions, product settings, further autostart
// points. nullopt when a stop was asked for. Keys, folders and files that cannot be read contribute
// nothing; collection never stops on a read error.
std::optional<SystemReport> CollectSystemReport(const ReportSettings& settings, std::stop_token stop, ReportSink& sink);

// The report file of an installation: InstallDir\temp\sysinfo.dat.
std::string ReportFilePath(const std::string& installDir);

// Writes the report's text to path (a Windows path) as a whole new file, creating the folder when
// missing, and marks it hidden. False when it could not be written; platform::lastError() says why.
bool WriteReportFile(const std::string& path, const SystemReport& report);

}  // namespace report
