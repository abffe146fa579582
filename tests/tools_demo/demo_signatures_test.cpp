// The demo signature databases find what the demo machine holds: the virus rows with the real
// scanner, the spyware rules by looking for each trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "common/protected_db/protected_db.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "tests/support/scratch_folder.h"
#include "tools/teskarun-demo/demo_machine.h"

namespace {

namespace fs = std::filesystem;

// Extension the scanner picks its parser by, for a row's type and mode.
std::string Extension(const demo::VirusRow& row) {
  // Type 0 maps to .db whatever its mode. Type 2 uses mode 0 or not; type 4 maps mode 0, 1 and any
  // other value to three extensions.
  if (row.type == 0) return ".db";
  if (row.type == 2) return row.mode == 0 ? ".ndb" : ".sdb";
  if (row.type == 4) return row.mode == 0 ? ".hdb" : row.mode == 1 ? ".mdb" : ".fp";
  // Stops the test at the first row of an unknown type rather than writing it to a wrongly named
  // file.
  throw std::logic_error("the demo rows use no other kinds");
}

struct ScanResult {
  int exitCode = -1;
  std::string output;
};

// Runs clamscan through the shell with every database file given by -d. It returns the exit status
// together with the merged stdout and stderr.
ScanResult Scan(const std::vector<std::string>& databases, const fs::path& file) {
  std::string command = std::string(CLAMSCAN) + " --no-summary";
  for (const std::string& database : databases) command += " -d '" + database + "'";
  command += " '" + file.string() + "' 2>&1";
  ScanResult result;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
  // exitCode stays -1 when popen fails. clamscan exits 0 when nothing is found and 1 when
  // something is found.
  if (pipe) result.exitCode = WEXITSTATUS(pclose(pipe));
  return result;
}

// Each test builds its own machine and signature databases in a fresh scratch folder.
class DemoSignatures : public ::testing::Test {
 protected:
  void SetUp() override {
    demo::CreateDemoMachine(scratch / "machine", {.userName = "demo"});
    demo::WriteDemoSignatures((scratch / "install").string());
  }
  fs::path OnDriveC(const std::string& relative) const { return scratch / "machine" / "drive_c" / relative; }

  testsupport::ScratchFolder scratch;
};

TEST_F(DemoSignatures, TheVirusRowsFindTheDemoFilesWithTheScanner) {
  // The rows as the suite hands them to the engine: each run of one kind in a file of its extension.
  prefixtool::PrefixSelection selection(scratch / "machine");
  common::CProtectedDB database((scratch / "install" / "db" / "TeskarunAV01.xdb").string(), false);
  std::vector<std::string> files;
  std::string lastExtension;
  for (CppSQLite3Query rows = database.Database().ExecuteQuery("SELECT idx, type, mode, signature FROM virus_info;");
       !rows.IsEof(); rows.NextRow()) {
    const std::string extension = Extension({rows.GetInt(1), rows.GetInt(2), ""});
    // A new file starts whenever the extension differs from the previous row's. A kind appearing
    // in two separate runs therefore gets two files, as with the two .db files among the six.
    if (extension != lastExtension) {
      files.push_back((scratch / ("rows" + std::to_string(files.size()) + extension)).string());
      lastExtension = extension;
    }
    // Appends one signature per line; the stream closes at the end of the statement.
    std::ofstream(files.back(), std::ios::app) << rows.GetString(3) << '\n';
  }
  ASSERT_EQ(files.size(), 6u);  // .db .ndb .sdb .hdb .db .fp, in the table's order

  const std::map<std::string, std::string> expected = {
      {"users/demo/Downloads/free_game_setup.exe", "Demo.Trojan.Alpha"},
      {"windows/system32/wintask32.exe", "Demo.Trojan.Zeta"},
      {"users/demo/Documents/invoice_2024.pdf.exe", "Demo.Worm.Beta"},
      {"windows/temp/svc_update.com", "Demo.Backdoor.Delta"},
      {"users/demo/Desktop/holiday_screensaver.scr", "Demo.Dropper.Gamma"},
      {"users/demo/Downloads/photos_2024.zip", "Demo.Trojan.Epsilon"},
  };
  // Each infected demo file must give exit code 1 and the expected name in the output.
  for (const auto& [file, virus] : expected) {
    const ScanResult result = Scan(files, OnDriveC(file));
    EXPECT_EQ(result.exitCode, 1) << file << ": " << result.output;
    EXPECT_THAT(result.output, ::testing::HasSubstr(virus)) << file;
  }
  // These files must match no row, including an ordinary-looking program, to catch false matches.
  for (const char* clean : {"Program Files/Demo Tools/signature_test.exe", "users/demo/Downloads/readme.txt",
                            "users/demo/AppData/Local/Microsoft/OneDrive/OneDrive.exe"}) {
    const ScanResult result = Scan(files, OnDriveC(clean));
    EXPECT_EQ(result.exitCode, 0) << clean << ": " << result.output;
  }
}

// Where a spyware_file row points, with the base folders of the machine.
std::string TracePath(const std::string& code, const std::string& sysdir, const std::string& name) {
  // Codes 1 and 4 both give the Windows folder, and unknown codes fall back to "C:". For example,
  // code "6" with an empty sysdir and name "x.dll" gives C:\windows\system32\x.dll.
  std::string folder = code == "1" || code == "4" ? "C:\\windows"
                       : code == "2"              ? "C:\\users\\demo"
                       : code == "3"
                           ? "C:\\users\\demo\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"
                       : code == "5" ? "C:\\users\\demo\\Desktop"
                       : code == "6" ? "C:\\windows\\system32"
                                     : "C:";
  if (!sysdir.empty()) folder += "\\" + sysdir;
  // An empty name makes the row point to the folder itself.
  return name.empty() ? folder : folder + "\\" + name;
}

TEST_F(DemoSignatures, TheSpywareRulesMatchTracesOfFourProgramsAndNotTheFifth) {
  prefixtool::PrefixSelection selection(scratch / "machine");
  common::CProtectedDB database((scratch / "install" / "db" / "Teskarun01.xdb").string(), false);
  // Five programs in the rules, of which the machine is meant to hold traces of four.
  EXPECT_EQ(database.Database().ExecuteScalar("select count(*) from spyware_info;"), 5);

  std::map<int, int> hits;  // input_no -> traces present
  for (CppSQLite3Query rows =
           database.Database().ExecuteQuery("select windir_flag, sysdir, file_name, input_no from spyware_file;");
       !rows.IsEof(); rows.NextRow()) {
    // A missing file trace must belong to program 5, the one the demo machine leaves out.
    if (platform::fileExists(TracePath(rows.GetString(0), rows.GetString(1), rows.GetString(2))))
      ++hits[rows.GetInt(3)];
    else
      EXPECT_EQ(rows.GetInt(3), 5) << rows.GetString(2);
  }
  for (CppSQLite3Query rows = database.Database().ExecuteQuery(
           "select reg_root, reg_subpath, reg_name, reg_value, windir_flag2, input_no from spyware_pattern;");
       !rows.IsEof(); rows.NextRow()) {
    const platform::HKEY root =
        rows.GetString(0) == "HKEY_LOCAL_MACHINE" ? platform::HKEY_LOCAL_MACHINE : platform::HKEY_CURRENT_USER;
    std::string key = rows.GetString(1);
    // A rule under a CLSID key is checked at its InprocServer32 subkey, where the value is read.
    if (key.find("CLSID\\") != std::string::npos) key += "\\InprocServer32";
    platform::HKEY handle = nullptr;
    const bool present = platform::RegOpenKeyEx(root, key, platform::KEY_READ, &handle) == platform::ERROR_SUCCESS;
    if (handle) platform::RegCloseKey(handle);
    // With a value name, the value must be readable. With value data as well, it must equal the
    // trace path built from windir_flag2, with forward slashes turned into backslashes.
    if (present && !rows.IsNull(2)) {
      const auto data = platform::RegReadString(root, key, rows.GetString(2));
      ASSERT_TRUE(data) << key << " " << rows.GetString(2);
      if (!rows.IsNull(3)) {
        std::string expected = TracePath(rows.GetString(4), "", rows.GetString(3));
        std::replace(expected.begin(), expected.end(), '/', '\\');
        EXPECT_EQ(*data, expected) << key;
      }
    }
    // A present key counts as a trace even when no value is checked.
    if (present)
      ++hits[rows.GetInt(5)];
    else
      EXPECT_EQ(rows.GetInt(5), 5) << key;
  }
  // The map is ordered by input_no, and program 5 has no entry at all. Program 1 has five traces,
  // programs 2 and 3 four each, and program 4 two.
  EXPECT_THAT(hits, ::testing::ElementsAre(::testing::Pair(1, 5), ::testing::Pair(2, 4), ::testing::Pair(3, 4),
                                           ::testing::Pair(4, 2)));
}

}  // namespace
