#pragma once
// A machine for the report collector's tests: a temporary prefix of a user named "tester", with
// helpers that write registry values and files by their Windows paths, and a sink that records the
// collector's reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/registry.h"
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
  auto collected = report::CollectSystemReport({.toolbarLabel = kToolbarLabel}, never.get_token(), sink ? *sink : ownSink);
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

}  // namespace report_tests
