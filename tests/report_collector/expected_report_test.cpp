// The report of a prepared machine, compared line by line with the expected report file beside this
// test: every section's records, the empty line after the startup files, the quotes taken out of
// Run values, and the data items and file records of the further autostart points.
#include <gtest/gtest.h>

#include <numeric>
#include <sstream>

#include "tests/report_collector/report_machine.h"

namespace report_tests {
namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kWinlogon = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr const char* kServices = "System\\CurrentControlSet\\Services";
constexpr const char* kUserStartup =
    "C:\\users\\tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp";
constexpr const char* kCommonStartup = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp";

// Everything the expected report lists, written onto a fresh machine (the prefix creator's services
// and environment included: Path is C:\windows\system32;C:\windows;C:\windows\system32\wbem).
void PrepareMachine() {
  using M = ReportMachine;
  // Startup folders: a Hangul name, desktop.ini and a folder left out.
  M::File(std::string(kUserStartup) + "\\메모 도우미.lnk");
  M::File(std::string(kUserStartup) + "\\desktop.ini");
  M::File(std::string(kUserStartup) + "\\Old Items\\old.lnk");
  M::File(std::string(kCommonStartup) + "\\Office Startup.lnk");

  // Run keys.
  M::Text(HKEY_LOCAL_MACHINE, kRun, "Tool", "\"C:\\Program Files\\Tool\\tool.exe\" /min");
  M::Program("C:\\Program Files\\Tool\\tool.exe", "Tool Maker", "Tool Tray");
  M::Text(HKEY_LOCAL_MACHINE, kRun, "Empty", "");
  M::Text(HKEY_LOCAL_MACHINE, kRun, "Pad", "notepad");
  M::Program("C:\\windows\\notepad.exe", "Pad Maker", "Note Pad");
  M::Raw(HKEY_LOCAL_MACHINE, kRun, "Binary", platform::REG_BINARY, "\x01\x02");
  M::Text(HKEY_LOCAL_MACHINE, kRun, "한글", "C:\\Program Files\\한글\\app.exe");
  M::Dword(HKEY_CURRENT_USER, kRun, "Counter", 7);
  M::Text(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "Setup", "setup.exe /q",
          platform::REG_EXPAND_SZ);
  M::Text(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices", "Svc", "\"quoted\"");

  // Winlogon: Userinit with its comma, Shell a bare name found along Path, UIHost missing.
  M::Text(HKEY_LOCAL_MACHINE, kWinlogon, "Userinit", "C:\\windows\\system32\\userinit.exe,");
  M::Program("C:\\windows\\system32\\userinit.exe", "Windows Maker", "Userinit Logon");
  M::Text(HKEY_LOCAL_MACHINE, kWinlogon, "Shell", "explorer.exe");
  M::File("C:\\windows\\explorer.exe");

  // A service with a Hangul name, a dependency list and an expandable image path.
  const std::string helper = std::string(kServices) + "\\TskHelper";
  M::Text(HKEY_LOCAL_MACHINE, helper, "DisplayName", "도우미 \"Helper\"");
  M::Multi(HKEY_LOCAL_MACHINE, helper, "DependOnService", {"RpcSs", "Eventlog"});
  M::Text(HKEY_LOCAL_MACHINE, helper, "ObjectName", "LocalSystem");
  M::Dword(HKEY_LOCAL_MACHINE, helper, "Start", 2);
  M::Dword(HKEY_LOCAL_MACHINE, helper, "Type", 0x10);
  M::Text(HKEY_LOCAL_MACHINE, helper, "ImagePath", "%SystemRoot%\\system32\\tskhelp.exe", platform::REG_EXPAND_SZ);
  M::Program("C:\\windows\\system32\\tskhelp.exe", "Teskar", "Helper Service");
  // A file-system driver (type 2) is not a program service.
  M::Dword(HKEY_LOCAL_MACHINE, std::string(kServices) + "\\TskFs", "Type", 2);

  // Downloaded controls: one listed, two of the operating system's maker left out, one unregistered.
  const std::string units = "Software\\Microsoft\\Code Store Database\\Distribution Units\\";
  M::Class("{44444444-0000-4000-8000-000000000004}", "Demo Viewer Control",
           "C:\\windows\\Downloaded Program Files\\viewer.ocx");
  M::Text(HKEY_LOCAL_MACHINE, units + "{44444444-0000-4000-8000-000000000004}\\DownloadInformation", "CODEBASE",
          "http://downloads.example.com/viewer.cab");
  M::Class("{55555555-0000-4000-8000-000000000005}", "Microsoft XML Parser for Java", "C:\\windows\\msxml.dll");
  M::Key(HKEY_LOCAL_MACHINE, units + "{55555555-0000-4000-8000-000000000005}");
  M::Class("{66666666-0000-4000-8000-000000000006}", "Update Control", "C:\\windows\\upd.ocx");
  M::Text(HKEY_LOCAL_MACHINE, units + "{66666666-0000-4000-8000-000000000006}\\DownloadInformation", "CODEBASE",
          "http://download.Microsoft.com/upd.cab");
  M::Key(HKEY_LOCAL_MACHINE, units + "{77777777-0000-4000-8000-000000000007}");

  // Browser helpers (one registered, one not) and toolbars (the built-in one left out).
  const std::string helpers = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\";
  M::Class("{88888888-0000-4000-8000-000000000008}", "Page Helper", "C:\\Program Files\\Helper\\helper.dll");
  M::Program("C:\\Program Files\\Helper\\helper.dll", "Helper Maker", "Page Helper Module");
  M::Key(HKEY_LOCAL_MACHINE, helpers + "{88888888-0000-4000-8000-000000000008}");
  M::Key(HKEY_LOCAL_MACHINE, helpers + "{99999999-0000-4000-8000-000000000009}");
  const std::string toolbar = "Software\\Microsoft\\Internet Explorer\\Toolbar";
  M::Raw(HKEY_LOCAL_MACHINE, toolbar, "{8E718888-423F-11D2-876E-00A0C9082467}", platform::REG_BINARY, "");
  M::Class("{AAAAAAAA-0000-4000-8000-00000000000A}", "Search Bar", "C:\\Program Files\\Bar\\bar.dll");
  M::Raw(HKEY_LOCAL_MACHINE, toolbar, "{AAAAAAAA-0000-4000-8000-00000000000A}", platform::REG_BINARY, "");

  // The product's own key.
  M::Text(HKEY_CURRENT_USER, "Software\\TESKAR", "InstallPath", "\"C:\\Teskarun\"");
  M::Dword(HKEY_CURRENT_USER, "Software\\TESKAR", "Runs", 3);
  M::Text(HKEY_CURRENT_USER, "Software\\TESKAR", "Note", "");

  // Further autostart points: an unregistered class, a registered one with an expandable server.
  M::Text(HKEY_LOCAL_MACHINE, "Software\\Classes\\Protocols\\Handler\\tsk", "CLSID",
          "{DEADBEEF-0000-4000-8000-000000000001}");
  M::Text(HKEY_LOCAL_MACHINE, "Software\\Classes\\Protocols\\Handler\\reg", "CLSID",
          "{11111111-0000-4000-8000-000000000001}");
  M::Class("{11111111-0000-4000-8000-000000000001}", "Registered Handler", "%SystemRoot%\\system32\\reg.dll",
           platform::REG_EXPAND_SZ);
  M::Program("C:\\windows\\system32\\reg.dll", "Handler Maker", "Protocol Handler");
  M::Text(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Explorer\\Desktop\\Components\\0", "Source", "About:Home");
  M::Text(HKEY_LOCAL_MACHINE,
          "Software\\Microsoft\\Active Setup\\Installed Components\\{22222222-0000-4000-8000-000000000002}", "",
          "Theme Setup");
  M::Text(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SharedTaskScheduler",
          "{33333333-0000-4000-8000-000000000003}", "Task");
  M::Text(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Explorer\\URLSearchHooks",
          "{CFBFAE00-17A6-11D0-99CB-00C04FD64497}", "");
  M::Multi(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", "BootExecute",
           {"autocheck autochk *"});
  M::Key(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options");
  M::Text(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs", "kernel32",
          "kernel32.dll");
  M::File("C:\\windows\\system32\\kernel32.dll");
  M::Text(HKEY_CURRENT_USER, "Control Panel\\Desktop", "SCRNSAVE.EXE", "C:\\windows\\system32\\logon.scr");
  M::Text(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Monitors\\Local Port", "Driver",
          "localspl.dll");
  M::Multi(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Lsa", "Notification Packages",
           {"scecli", "rassfm"});
  M::Text(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\NetworkProvider\\Order", "ProviderOrder",
          "RDPNP,LanmanWorkstation,WebClient");
}

std::vector<std::string> ExpectedLines() {
  std::istringstream file(
      testsupport::readFile(std::string(TESKAR_SOURCE_DIR) + "/tests/report_collector/expected_report.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

TEST(ExpectedReport, PreparedMachineGivesTheExpectedFileLineByLine) {
  ReportMachine machine;
  PrepareMachine();
  RecordingReportSink sink;
  const report::SystemReport collected = Collect(&sink);
  const std::string text = collected.Text();

  // The test program collects the report and is listed in it, as every program of the machine.
  const std::string self = ThisProgram();
  EXPECT_NE(collected.sections[0].find("1" + self + "|"), std::string::npos) << collected.sections[0];
  const std::vector<std::string> actual = CrLfLines(WithoutProgram(collected, self).Text());
  const std::vector<std::string> expected = ExpectedLines();
  for (size_t line = 0; line < std::max(actual.size(), expected.size()); ++line) {
    EXPECT_EQ(line < actual.size() ? actual[line] : "<missing>", line < expected.size() ? expected[line] : "<missing>")
        << "line " << line + 1;
  }

  // The lengths add up: each is its section's size, together the file less its first line.
  const std::string first = CrLfLines(text).at(0);
  size_t total = 0;
  for (int section = 0; section < report::kSectionCount; ++section) {
    const size_t length = std::stoul(first.substr(section * 11, 10));
    EXPECT_EQ(length, collected.sections[section].size()) << "section " << section + 1;
    total += length;
  }
  EXPECT_EQ(total, text.size() - (first.size() + 2));

  // Collected in the order services, processes, startup, controls, modules, extensions, product, autostart.
  std::vector<int> order;
  for (const report::SectionDone& done : sink.sections) order.push_back(done.section);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 4, 5, 7, 6, 8}));
  EXPECT_EQ(sink.finishedCalls, 1);
  EXPECT_FALSE(sink.stopped);
}

}  // namespace
}  // namespace report_tests
