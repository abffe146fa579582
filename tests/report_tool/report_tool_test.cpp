// teskarun-report as a program on the demo machine, and the language module's texts read without
// the window library.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "common/string_table/module_texts.h"
#include "surveyor/report/system_report.h"
#include "tests/report_collector/report_machine.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shell_quoted.h"
#include "tools/teskarun-demo/demo_machine.h"

namespace {

namespace fs = std::filesystem;

const std::string kInstalledModule = std::string(TESKAR_INSTALL_DIR) + "/kor.dll";

std::optional<uint32_t> RunTool(const std::string& arguments) {
  platform::ProcessHandle tool = testsupport::startPeer(REPORT_TOOL, arguments);
  return testsupport::exitCodeOf(tool);
}

TEST(ModuleTexts, TheInstalledModuleAndACompressedTable) {
  for (const std::string& module : {kInstalledModule, std::string(COMPRESSED_BUNDLE)}) {
    std::string error;
    const auto texts = common::ReadModuleTexts(module, &error);
    ASSERT_TRUE(texts) << error;
    EXPECT_EQ(texts->at(report::IDS_TOOLBAR_LABEL), "도구 모음") << module;
  }
}

TEST(ModuleTexts, DamagedModulesAreRefusedWithAReason) {
  testsupport::ScratchFolder scratch;
  const std::string installed = testsupport::readFile(kInstalledModule);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not a bundle", "MZ this is no resource bundle at all"},
      {"cut after the header", installed.substr(0, 24)},
      {"cut in half", installed.substr(0, installed.size() / 2)},
      {"unknown version", std::string("qres\0\0\0\x09", 8) + std::string(16, '\0')},
      {"offsets past the end", std::string("qres\0\0\0\x03", 8) + std::string(16, '\xFF')},
  };
  for (const auto& test : cases) {
    testsupport::writeFile(scratch / test.name, test.bytes);
    std::string error;
    EXPECT_FALSE(common::ReadModuleTexts((scratch / test.name).string(), &error)) << test.name;
    EXPECT_FALSE(error.empty()) << test.name;
  }
  std::string error;
  EXPECT_FALSE(common::ReadModuleTexts((scratch / "missing.dll").string(), &error));
  EXPECT_NE(error.find("missing.dll"), std::string::npos) << error;
}

class DemoMachineReport : public ::testing::Test {
 protected:
  void SetUp() override { demo::CreateDemoMachine(machine, {.userName = "demo"}); }

  // The report the collector makes in this process, with the installed module's toolbar label,
  // less this test program's own records.
  std::string CollectedHere() {
    std::string error;
    const auto texts = common::ReadModuleTexts(kInstalledModule, &error);
    EXPECT_TRUE(texts) << error;
    report::ReportSink quiet;
    std::stop_source never;
    auto collected =
        report::CollectSystemReport({.toolbarLabel = texts->at(report::IDS_TOOLBAR_LABEL)}, never.get_token(), quiet);
    return collected ? report_tests::WithoutProgram(*collected, report_tests::ThisProgram()).Text() : "";
  }
  // A report the tool wrote, less the tool's own records; the tool is listed in it.
  static std::string WithoutTheTool(const std::string& written) {
    const std::string tool = platform::toWindowsPath(REPORT_TOOL);
    EXPECT_NE(written.find("\r\n1" + tool + "|"), std::string::npos) << "the tool does not list itself";
    return report_tests::WithoutProgram(report_tests::ParsedReport(written), tool).Text();
  }

  testsupport::ScratchFolder scratch;
  const fs::path machine = scratch / "demo machine";
};

TEST_F(DemoMachineReport, TheToolWritesTheCollectorsReportToAFileAndToStandardOutput) {
  prefixtool::PrefixSelection selection(machine);
  const fs::path file = scratch / "report.dat";
  ASSERT_EQ(RunTool("--output " + testsupport::quoted(file.string())), 0u);
  const std::string written = testsupport::readFile(file);
  EXPECT_EQ(WithoutTheTool(written), CollectedHere());
  // The demo machine has something in every section that does not depend on running programs.
  EXPECT_NE(written.find("\r\n2HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|OneDrive="),
            std::string::npos);
  EXPECT_NE(written.find("\r\n8도구 모음|Browser Helper|C:\\windows\\system32\\wspbho.dll|"), std::string::npos);
  EXPECT_NE(written.find("\r\n3Remote Procedure Call (RPC)(RpcSs)|"), std::string::npos);

  const fs::path output = scratch / "stdout.dat";
  ASSERT_EQ(
      std::system((testsupport::ShellQuoted(REPORT_TOOL) + " > " + testsupport::ShellQuoted(output.string())).c_str()),
      0);
  // Two runs of the tool differ in the tool's own records alone (its modules lie where each run put them).
  EXPECT_EQ(WithoutTheTool(testsupport::readFile(output)), WithoutTheTool(written));
}

// Every machine of a home folder laid out by the test, each report after its heading: the demo
// machine (WINEPREFIX) and a bare one in ~/.wine; --prefix takes the bare one alone.
TEST_F(DemoMachineReport, AllPrefixesReportsEachMachineUnderItsHeading) {
  const fs::path home = scratch / "home";
  prefixtool::CreatePrefix(home / ".wine");
  const std::string run = "HOME=" + testsupport::ShellQuoted(home.string()) +
                          " WINEPREFIX=" + testsupport::ShellQuoted(machine.string()) + " " +
                          testsupport::ShellQuoted(REPORT_TOOL);
  const fs::path output = scratch / "stdout.dat";
  const fs::path errors = scratch / "stderr.txt";
  const auto Run = [&](const std::string& arguments) {
    const int status = std::system((run + " " + arguments + " >" + testsupport::ShellQuoted(output.string()) + " 2>" +
                                    testsupport::ShellQuoted(errors.string()))
                                       .c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(Run("--all-prefixes"), 0) << testsupport::readFile(errors);
  const std::string both = testsupport::readFile(output);
  const std::string firstHeading = "prefix\t" + fs::canonical(machine).string() + "\tWINEPREFIX\n";
  const std::string secondHeading = "prefix\t" + fs::canonical(home / ".wine").string() + "\twine\n";
  ASSERT_EQ(both.rfind(firstHeading, 0), 0u) << both.substr(0, 200);
  const size_t second = both.find(secondHeading);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(both.substr(0, second).find("|OneDrive="), std::string::npos);  // the demo machine's
  EXPECT_EQ(both.substr(second).find("|OneDrive="), std::string::npos);     // not the bare one's

  ASSERT_EQ(Run("--prefix " + testsupport::ShellQuoted((home / ".wine").string())), 0);
  EXPECT_EQ(WithoutTheTool(testsupport::readFile(output)), WithoutTheTool(both.substr(second + secondHeading.size())));
  // One output file cannot take every machine's report.
  EXPECT_EQ(Run("--all-prefixes --output " + testsupport::ShellQuoted((scratch / "r.dat").string())), 2);
  EXPECT_NE(testsupport::readFile(errors).find("--output and --all-prefixes cannot be combined"), std::string::npos);
  EXPECT_FALSE(fs::exists(scratch / "r.dat"));
}

TEST_F(DemoMachineReport, AWindowsPathForTheOutputAndAnotherModule) {
  prefixtool::PrefixSelection selection(machine);
  ASSERT_EQ(RunTool("--output \"C:\\users\\demo\\보고서 1.dat\" --module " + testsupport::quoted(COMPRESSED_BUNDLE)),
            0u);
  const std::string written = testsupport::readFile(machine / "drive_c/users/demo/보고서 1.dat");
  EXPECT_EQ(WithoutTheTool(written), CollectedHere());
}

TEST(ReportToolErrors, UsageAndFailuresEndWithStatusTwo) {
  testsupport::ScratchFolder scratch;
  demo::CreateDemoMachine(scratch / "machine");
  prefixtool::PrefixSelection selection(scratch / "machine");
  EXPECT_EQ(RunTool("--help"), 0u);
  EXPECT_EQ(RunTool("--frobnicate"), 2u);
  EXPECT_EQ(RunTool("--output"), 2u);
  EXPECT_EQ(RunTool("--module " + testsupport::quoted((scratch / "none.dll").string())), 2u);
  EXPECT_EQ(RunTool("--output " + testsupport::quoted((scratch / "no folder" / "r.dat").string())), 2u);
  EXPECT_FALSE(fs::exists(scratch / "no folder"));
  {
    // No machine where WINEPREFIX points.
    std::filesystem::create_directories(scratch / "empty");
    prefixtool::PrefixSelection nowhere(scratch / "empty");
    EXPECT_EQ(RunTool("--output " + testsupport::quoted((scratch / "r.dat").string())), 2u);
    EXPECT_FALSE(fs::exists(scratch / "r.dat"));
  }
  // A name Windows does not allow.
  EXPECT_EQ(RunTool("--output \"C:\\report \"\"1\"\".dat\""), 2u);
}

}  // namespace
