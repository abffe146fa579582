#pragma once
// A machine for the report collector's tests: a temporary prefix of a user named "tester", with
// helpers that write registry values and files by their Windows paths, and a sink that records the
// collector's reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/windows_path.h"
#include "surveyor/report/system_report.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"
#include "tools/teskarun-demo/file_images.h"

namespace report_tests {

inline constexpr const char* kToolbarLabel = "도구 모음";

class ReportMachine {
 public:
  explicit ReportMachine(prefixtool::WindowsVersion windows = prefixtool::WindowsVersion::Windows7)
      : prefix_(prefixtool::PrefixOptions{.windows = windows, .userName = "tester"}) {}

  const testsupport::TemporaryPrefix& Prefix() const { return prefix_; }

  static void Text(platform::HKEY root, const std::string& key, const std::string& name, const std::string& value,
                   uint32_t type = platform::REG_SZ) {
    ASSERT_EQ(platform::RegWriteString(root, key, name, value, type), platform::ERROR_SUCCESS) << key << " " << name;
  }
  static void Dword(platform::HKEY root, const std::string& key, const std::string& name, uint32_t value) {
    ASSERT_EQ(platform::RegWriteDword(root, key, name, value), platform::ERROR_SUCCESS) << key << " " << name;
  }
  static void Raw(platform::HKEY root, const std::string& key, const std::string& name, uint32_t type,
                  const std::string& bytes) {
    ASSERT_EQ(platform::RegWriteValue(root, key, name, type, bytes.data(), bytes.size()), platform::ERROR_SUCCESS)
        << key << " " << name;
  }
  static void Multi(platform::HKEY root, const std::string& key, const std::string& name,
                    const std::vector<std::string>& texts) {
    std::string bytes;
    for (const std::string& text : texts) bytes += text + '\0';
    Raw(root, key, name, platform::REG_MULTI_SZ, bytes + '\0');
  }
  static void Key(platform::HKEY root, const std::string& key) {
    platform::HKEY handle = nullptr;
    ASSERT_EQ(platform::RegCreateKeyEx(root, key, platform::KEY_ALL_ACCESS, &handle), platform::ERROR_SUCCESS) << key;
    platform::RegCloseKey(handle);
  }
  // A registered class: its name and in-process server.
  static void Class(const std::string& id, const std::string& name, const std::string& server,
                    uint32_t serverType = platform::REG_SZ) {
    if (!name.empty()) Text(platform::HKEY_CLASSES_ROOT, "CLSID\\" + id, "", name);
    if (!server.empty()) Text(platform::HKEY_CLASSES_ROOT, "CLSID\\" + id + "\\InprocServer32", "", server, serverType);
  }

  static std::filesystem::path Host(const std::string& windowsPath) {
    const auto host = platform::toHostPath(windowsPath);
    EXPECT_TRUE(host) << windowsPath;
    return host.value_or(std::filesystem::path());
  }
  static void File(const std::string& windowsPath, const std::string& bytes = "plain bytes\r\n") {
    testsupport::writeFile(Host(windowsPath), bytes);
  }
  // A program image whose version information names its maker and what it is.
  static void Program(const std::string& windowsPath, const std::string& company, const std::string& description) {
    File(windowsPath, demo::VersionedProgramImage({company, description, "(c) " + company, description, "1.2.3.4"}));
  }

 private:
  testsupport::TemporaryPrefix prefix_;
};

// Records what the collector reports.
class RecordingReportSink : public report::ReportSink {
 public:
  void Phase(int, const std::string& text) override { phases.push_back(text); }
  void CurrentItem(const std::string& item) override { items.push_back(item); }
  void RowAdded(size_t index, const report::SectionDone& row) override {
    EXPECT_EQ(index, sections.size());
    sections.push_back(row);
  }
  void Finished(const report::ReportSummary& summary) override {
    ++finishedCalls;
    stopped = summary.stopped;
  }

  std::vector<std::string> phases;
  std::vector<std::string> items;
  std::vector<report::SectionDone> sections;
  int finishedCalls = 0;
  bool stopped = false;
};

// Collects the report of the current machine.
inline report::SystemReport Collect(RecordingReportSink* sink = nullptr) {
  RecordingReportSink ownSink;
  std::stop_source never;
  auto collected =
      report::CollectSystemReport({.toolbarLabel = kToolbarLabel}, never.get_token(), sink ? *sink : ownSink);
  EXPECT_TRUE(collected);
  return collected.value_or(report::SystemReport{});
}

// The lines of a text cut at CR LF; the text must end with one.
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "the text does not end with CR LF";
  return lines;
}

// The sections of a report file's text, as its first line measures them.
inline report::SystemReport ParsedReport(const std::string& text) {
  report::SystemReport report;
  size_t at = text.find("\r\n");
  EXPECT_NE(at, std::string::npos) << "no first line";
  if (at == std::string::npos) return report;
  at += 2;
  for (int section = 0; section < report::kSectionCount; ++section) {
    const size_t length = std::stoul(text.substr(section * 11, 10));
    report.sections[section] = text.substr(at, length);
    at += length;
  }
  EXPECT_EQ(at, text.size()) << "the lengths do not add up to the file";
  return report;
}

// The report less the records of the program running from imagePath (a Windows path): its process
// (section 1) and its modules (section 5). The program that collects a report is listed in it, so
// two programs collecting one machine differ there and nowhere else.
inline report::SystemReport WithoutProgram(report::SystemReport report, const std::string& imagePath) {
  const std::string process = "1" + imagePath + "|";
  const std::string modules = "5" + std::string(platform::leafName(imagePath)) + " : ";
  for (std::string* section : {&report.sections[0], &report.sections[4]}) {
    std::string kept;
    for (const std::string& record : CrLfLines(*section))
      if (!record.starts_with(process) && !record.starts_with(modules)) kept += record + "\r\n";
    *section = kept;
  }
  return report;
}

// The Windows path of the running test program, as the report lists it.
inline std::string ThisProgram() {
  const std::optional<platform::ProcessEntry> self = platform::findProcess(platform::currentProcessId());
  EXPECT_TRUE(self && !self->imagePath.empty()) << "the test program is no process of the machine";
  return self ? self->imagePath : std::string();
}

}  // namespace report_tests
