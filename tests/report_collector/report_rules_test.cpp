// The rules of the report one by one: registry data as text, data items, the file a text names,
// the services section on the 95 family, the processes and modules of the machine, stops, and the
// report file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "platform/files.h"
#include "platform/processes.h"
#include "surveyor/report/autostart_points.h"
#include "surveyor/report/file_records.h"
#include "surveyor/report/registry_reading.h"
#include "tests/report_collector/report_machine.h"
#include "tests/support/peer_process.h"

namespace report_tests {
namespace {

using platform::HKEY_LOCAL_MACHINE;
using report::RegistryData;

// Bytes copies the string's bytes as they stand and adds no terminator, so a value with zero bytes
// inside must be built from a string given an explicit length, as the cases below do.
RegistryData Bytes(uint32_t type, const std::string& bytes) {
  return {type, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}
// TextData adds one terminating zero byte, the way stored registry text ends, and marks the value
// as plain text unless another type is given.
RegistryData TextData(const std::string& text, uint32_t type = platform::REG_SZ) { return Bytes(type, text + '\0'); }

// Numbers are read little-endian and signed: 07 00 00 00 gives 7 and FF FF FF FF gives -1. The
// big-endian 00 00 01 00 gives 0x10000 = 65536, and a one-byte number is read from the byte there
// is. Only the first string of a list shows, a link's two-byte characters become plain text, and
// binary and quad-word data give an empty text.
TEST(RegistryText, EachKindOfDataAsTheReportWritesIt) {
  const struct {
    const char* what;
    RegistryData data;
    std::string text;
  } cases[] = {
      {"number", Bytes(platform::REG_DWORD, std::string("\x07\x00\x00\x00", 4)), "7"},
      {"negative number", Bytes(platform::REG_DWORD, "\xFF\xFF\xFF\xFF"), "-1"},
      {"big-endian number, stored bytes", Bytes(platform::REG_DWORD_BIG_ENDIAN, std::string("\x00\x00\x01\x00", 4)),
       "65536"},
      {"short number", Bytes(platform::REG_DWORD, "\x05"), "5"},
      {"text", TextData("C:\\a b\\c.exe"), "C:\\a b\\c.exe"},
      {"expandable text unexpanded", TextData("%SystemRoot%\\x.exe", platform::REG_EXPAND_SZ), "%SystemRoot%\\x.exe"},
      {"multi-text's first", Bytes(platform::REG_MULTI_SZ, std::string("first\0second\0\0", 14)), "first"},
      {"link", Bytes(platform::REG_LINK, std::string("\\\0R\0", 4)), "\\R"},
      {"binary", Bytes(platform::REG_BINARY, "\x41\x42"), ""},
      {"quad word", Bytes(platform::REG_QWORD, std::string(8, '\x01')), ""},
  };
  // Each case carries its label, so a failure names the kind of data that broke.
  for (const auto& test : cases) EXPECT_EQ(report::DataAsText(test.data), test.text) << test.what;
}

TEST(DataItems, TextsNumbersAndListsGiveTheirItems) {
  // The machine is needed because expandable text is expanded against its environment, which turns
  // %SystemRoot% into C:\windows here.
  ReportMachine machine;
  const struct {
    const char* what;
    RegistryData data;
    std::vector<std::string> items;
  } cases[] = {
      {"path with a trailing comma",
       TextData("C:\\windows\\system32\\userinit.exe,"),
       {"C:\\windows\\system32\\userinit.exe"}},
      {"empty pieces between commas", TextData(",a,,b c,"), {"a", "b c"}},
      {"commas win over quotes", TextData("\"C:\\x.dll\",Entry"), {"\"C:\\x.dll\"", "Entry"}},
      {"quoted path with arguments", TextData("\"C:\\Program Files\\t.exe\" /min"), {"C:\\Program Files\\t.exe"}},
      {"three quotes: the first two count", TextData("a\"b\"c\"d"), {"b"}},
      {"one quote gives nothing", TextData("C:\\odd\".exe"), {}},
      {"empty text gives nothing", TextData(""), {}},
      {"whole text", TextData("rundll32.exe shell32.dll"), {"rundll32.exe shell32.dll"}},
      {"expandable text expanded", TextData("%SystemRoot%\\x.exe", platform::REG_EXPAND_SZ), {"C:\\windows\\x.exe"}},
      {"number in decimal", Bytes(platform::REG_DWORD, std::string("\x2A\x00\x00\x00", 4)), {"42"}},
      {"each text of a list", Bytes(platform::REG_MULTI_SZ, std::string("a\0b,c\0\0", 7)), {"a", "b,c"}},
      {"binary gives nothing", Bytes(platform::REG_BINARY, "abc"), {}},
  };
  // Commas split first, and empty pieces are dropped. A quoted path keeps only what lies between
  // the first two quotes, and an unmatched quote yields no item. Numbers become decimal text (2A
  // 00 00 00 gives 42), and each string of a list is one item whose commas are kept.
  for (const auto& test : cases) EXPECT_EQ(report::DataItems(test.data), test.items) << test.what;
}

TEST(FileRecords, TheFileATextNames) {
  ReportMachine machine;
  ReportMachine::Program("C:\\windows\\system32\\found.exe", "Found Maker", "Found Program");
  ReportMachine::File("C:\\windows\\second.dll");
  ReportMachine::File("C:\\windows\\system32\\Sub Dir\\inner.exe");
  // This makes folder.exe inside system32 a folder, so the search for "folder" must pass over it
  // and take the file in the second search folder.
  ReportMachine::File("C:\\windows\\system32\\folder.exe\\x");  // a folder named like a program
  ReportMachine::File("C:\\windows\\folder.exe");
  // Class registers a class identifier whose server path the finder returns in its stored case.
  ReportMachine::Class("{12345678-0000-4000-8000-000000000000}", "Registered", "C:\\Lib\\Server.DLL");
  ReportMachine::Class("{12345678-0000-4000-8000-000000000001}", "Expanded", "%SystemRoot%\\srv.dll",
                       platform::REG_EXPAND_SZ);
  // Server data that is binary is not taken as a path: the test expects the identifier text itself
  // back.
  ReportMachine::Raw(platform::HKEY_CLASSES_ROOT, "CLSID\\{12345678-0000-4000-8000-000000000002}\\InprocServer32", "",
                     platform::REG_BINARY, "C:\\x.dll");
  // The search folders are tried in this order, and the second is given with a trailing backslash
  // to show that both spellings join correctly to a name.
  const report::FileRecordFinder finder({"C:\\windows\\system32", "C:\\windows\\"});
  const struct {
    const char* text;
    std::string path;
  } cases[] = {
      {"C:\\Program Files\\X.EXE", "c:\\program files\\x.exe"},
      {"D:/Tools/Y.exe", "d:/tools/y.exe"},
      {"c:", ""},  // two characters: a bare name, not found
      {"c:x.exe", ""},
      {"{12345678-0000-4000-8000-000000000000}", "C:\\Lib\\Server.DLL"},
      {"prefix {12345678-0000-4000-8000-000000000000} suffix", "C:\\Lib\\Server.DLL"},
      {"{12345678-0000-4000-8000-000000000001}", "C:\\windows\\srv.dll"},
      {"{12345678-0000-4000-8000-000000000002}", "{12345678-0000-4000-8000-000000000002}"},
      {"{ABCDEF00-0000-4000-8000-00000000FFFF}", "{abcdef00-0000-4000-8000-00000000ffff}"},
      {"} before {", ""},
      {"FOUND", "C:\\windows\\system32\\found.exe"},
      {"found.exe", "C:\\windows\\system32\\found.exe"},
      {"second.dll", "C:\\windows\\second.dll"},
      {"Sub Dir\\inner", "C:\\windows\\system32\\sub dir\\inner.exe"},
      {"folder", "C:\\windows\\folder.exe"},
      {"missing.exe", ""},
      {"", ""},
  };
  // Texts with a drive letter and a separator come back lower-cased without being looked up (X.EXE
  // was never made), while "c:" and "c:x.exe" give nothing. An identifier anywhere in the text is
  // looked up as a class, and an unregistered one comes back lower-cased. A bare name is matched
  // without regard to case and gets .exe added, giving the search folder as given plus the name in
  // lower case.
  for (const auto& test : cases) EXPECT_EQ(finder.LocatePath(test.text), test.path) << test.text;

  // Find adds the version fields to the located path; a file with no version information still
  // gets its path but empty company and description.
  const report::FileRecord found = finder.Find("found");
  EXPECT_EQ(found.companyName, "Found Maker");
  EXPECT_EQ(found.fileDescription, "Found Program");
  const report::FileRecord plain = finder.Find("second.dll");
  EXPECT_EQ(plain.path, "C:\\windows\\second.dll");
  EXPECT_EQ(plain.companyName, "");
  EXPECT_EQ(plain.fileDescription, "");
}

TEST(FileRecords, PathFoldersComeFromTheMachinesEnvironment) {
  ReportMachine machine;
  // The empty piece between the two semicolons and the trailing backslash both have to be
  // tolerated when the user's PATH is split into folders.
  ReportMachine::Text(platform::HKEY_CURRENT_USER, "Environment", "PATH", "C:\\Tools;;C:\\More Tools\\");
  ReportMachine::File("C:\\More Tools\\helper.exe");
  ReportMachine::File("C:\\windows\\system32\\helper.exe");
  // The user's folders follow the machine's: system32 is searched first.
  EXPECT_EQ(report::FileRecordFinder::ForMachine().LocatePath("helper"), "C:\\windows\\system32\\helper.exe");
  // A fresh finder is made after the file appears, so the search sees it; the file lies only in a
  // user folder and is found there.
  ReportMachine::File("C:\\More Tools\\only.exe");
  EXPECT_EQ(report::FileRecordFinder::ForMachine().LocatePath("only"), "C:\\More Tools\\only.exe");
}

TEST(AutostartRecord, FieldsAndListsInTheirPlaces) {
  // File records are given as path, company, description, but the line below writes them as
  // company;description;path.
  const report::AutostartEntry entry{"Key\\Sub", "Name", {"a", "b"}, {{"c:\\p.exe", "Maker", "What"}, {"", "", ""}}};
  // Layout: 8, the hive, then key, value name, each item in angle brackets, and each file record
  // in angle brackets, all separated by semicolons and ended by CR LF. Empty lists leave their
  // fields empty, as the second call shows.
  EXPECT_EQ(report::AutostartRecord("HKEY_LOCAL_MACHINE", entry),
            "8HKEY_LOCAL_MACHINE;Key\\Sub;Name;<a><b>;<Maker;What;c:\\p.exe><;;>;\r\n");
  EXPECT_EQ(report::AutostartRecord("HKEY_CURRENT_USER", {"K", "", {}, {}}), "8HKEY_CURRENT_USER;K;;;;\r\n");
  // Line breaks of a name or of data are written visibly: the record stays one line.
  const report::AutostartEntry forging{
      "Run", "a\r\nb", {"x.exe\r\n8HKEY_LOCAL_MACHINE;Forged;;;;"}, {{"c:\\x.exe\n", "M\r", ""}}};
  // CR is written as ^M and LF as ^J, so text that imitates a second record stays inside the first
  // record's field.
  EXPECT_EQ(report::AutostartRecord("HKEY_LOCAL_MACHINE", forging),
            "8HKEY_LOCAL_MACHINE;Run;a^M^Jb;<x.exe^M^J8HKEY_LOCAL_MACHINE;Forged;;;;>;<M^M;;c:\\x.exe^J>;\r\n");
}

TEST(Services, NoServicesSectionOnThe95Family) {
  for (const auto windows : {prefixtool::WindowsVersion::Windows95, prefixtool::WindowsVersion::Windows98,
                             prefixtool::WindowsVersion::WindowsMe}) {
    ReportMachine machine(windows);
    const report::SystemReport collected = Collect();
    EXPECT_EQ(collected.sections[2], "");
    // The length line holds 10-digit fields each followed by a space, so the third section's
    // length starts at offset 22 (0–9, space, 11–20, space).
    EXPECT_EQ(collected.LengthLine().substr(22, 10), "0000000000");
    EXPECT_EQ(collected.Text().find("\r\n3"), std::string::npos);
    // The other sections are still there: the further autostart points list the services.
    EXPECT_NE(collected.sections[7].find("Services\\RpcSs;ImagePath;"), std::string::npos);
  }
  ReportMachine nt4(prefixtool::WindowsVersion::WindowsNT4);
  // From NT4 on, each service record starts with 3, then the display name, then the key name in
  // parentheses.
  EXPECT_NE(Collect().sections[2].find("3Remote Procedure Call (RPC)(RpcSs)|"), std::string::npos);
}

TEST(Services, OnlyProgramServicesWithTheirFields) {
  ReportMachine machine;
  const std::string key = "System\\CurrentControlSet\\Services\\";
  ReportMachine::Dword(HKEY_LOCAL_MACHINE, key + "Kernel", "Type", 1);
  ReportMachine::Raw(HKEY_LOCAL_MACHINE, key + "TextType", "Type", platform::REG_SZ, std::string("16\0", 3));
  ReportMachine::Key(HKEY_LOCAL_MACHINE, key + "NoType");
  // The value name is spelled TYPE here, yet Adapter is listed, so the name is matched without
  // regard to case, and type 4 counts as a program service.
  ReportMachine::Raw(HKEY_LOCAL_MACHINE, key + "Adapter", "TYPE", platform::REG_DWORD, std::string("\x04\0\0\0", 4));
  ReportMachine::Multi(HKEY_LOCAL_MACHINE, key + "Adapter", "DependOnService", {"First", "Second"});
  const std::string services = Collect().sections[2];
  // Adapter has no display name, so only its key name in parentheses leads the record, and only
  // the first of its two dependencies appears.
  EXPECT_NE(services.find("3(Adapter)|First|||\r\n"), std::string::npos) << services;
  for (const char* leftOut : {"(Kernel)", "(TextType)", "(NoType)", "(MountMgr)"})
    EXPECT_EQ(services.find(leftOut), std::string::npos) << leftOut;
}

TEST(Processes, AProgramRunningOnTheMachineWithItsModules) {
  ReportMachine machine;
  const std::string program = "C:\\Program Files\\Agent\\agent.exe";
  std::filesystem::create_directories(ReportMachine::Host(program).parent_path());
  std::filesystem::copy_file("/bin/sleep", ReportMachine::Host(program));
  // The copied program is given 300 seconds to sleep so that it is surely still running while the
  // report is collected.
  platform::StartResult started = platform::startProcess("\"" + program + "\" 300");
  ASSERT_TRUE(started) << started.message;

  const report::SystemReport collected = Collect();
  // The process is ended right after collecting and before the checks, so a failed expectation
  // leaves no program running.
  started.process.terminate(1);
  EXPECT_NE(collected.sections[0].find("1" + program + "|\r\n"), std::string::npos) << collected.sections[0];
  // A module record is 5, the module's file name, " : ", and its full path.
  EXPECT_NE(collected.sections[4].find("5agent.exe : " + program + "\r\n"), std::string::npos) << collected.sections[4];
  // Its libraries are modules too.
  EXPECT_GT(std::count(collected.sections[4].begin(), collected.sections[4].end(), '\n'), 1);
}

// The collecting program is one of the machine's processes: it is listed with its modules like every
// other one.
TEST(Processes, TheCollectingProgramIsListedItself) {
  ReportMachine machine;
  const std::string self = ThisProgram();
  const report::SystemReport collected = Collect();
  EXPECT_NE(collected.sections[0].find("1" + self + "|"), std::string::npos) << collected.sections[0];
  EXPECT_NE(collected.sections[4].find(" : " + self + "\r\n"), std::string::npos) << collected.sections[4];
}

TEST(Stops, AStopAskedForEndsCollectionWithoutAReport) {
  ReportMachine machine;
  RecordingReportSink sink;
  std::stop_source stop;
  // The stop is asked for before the call, so no section is ever handed to the sink.
  stop.request_stop();
  EXPECT_FALSE(report::CollectSystemReport({.toolbarLabel = kToolbarLabel}, stop.get_token(), sink));
  // Even a stopped collection tells the sink it has finished, exactly once, and flags that it
  // stopped.
  EXPECT_EQ(sink.finishedCalls, 1);
  EXPECT_TRUE(sink.stopped);
  EXPECT_TRUE(sink.sections.empty());
}

TEST(Stops, AStopWhileCollectingEndsAtTheNextItem) {
  ReportMachine machine;
  // Enough entries that the walk is still going when the stop comes from the sink itself.
  for (int i = 0; i < 50; ++i)
    ReportMachine::Text(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                        "v" + std::to_string(i), "x");
  struct StoppingSink : RecordingReportSink {
    std::stop_source* stop = nullptr;
    void Phase(int id, const std::string& text) override {
      RecordingReportSink::Phase(id, text);
      // The stop is asked for when the eighth phase begins, so exactly the seven sections already
      // finished reach the sink and no report is returned.
      if (text == "further autostart points") stop->request_stop();
    }
  } sink;
  std::stop_source stop;
  // The pointer must be set before collecting starts, because Phase dereferences it.
  sink.stop = &stop;
  EXPECT_FALSE(report::CollectSystemReport({.toolbarLabel = kToolbarLabel}, stop.get_token(), sink));
  EXPECT_TRUE(sink.stopped);
  EXPECT_EQ(sink.sections.size(), 7u);
}

class ReportFile : public ::testing::Test {
 protected:
  // Faults injected by a test but not used up are cleared, so they cannot fail a later test's file
  // operations.
  void TearDown() override { platform::faults::clearFaults(); }

  report::SystemReport Sample() const {
    report::SystemReport sample;
    sample.sections[0] = "1C:\\a.exe|A\r\n";
    sample.sections[7] = "8HKEY_CURRENT_USER;K;;;;\r\n";
    return sample;
  }
  // Members are initialised in declaration order: path needs installDir, and the machine is made
  // before both.
  ReportMachine machine;
  const std::string installDir = "C:\\Program Files\\Teskarun";
  const std::string path = report::ReportFilePath(installDir);
};

TEST_F(ReportFile, WrittenWholeIntoTheTempFolderAndHidden) {
  EXPECT_EQ(path, "C:\\Program Files\\Teskarun\\temp\\sysinfo.dat");
  std::filesystem::create_directories(ReportMachine::Host(installDir));
  // An older, longer report leaves nothing behind.
  ReportMachine::File(path, std::string(5000, 'x'));
  ASSERT_TRUE(report::WriteReportFile(path, Sample()));
  // The file holds Text(), which is the length line followed by every section in order.
  EXPECT_EQ(testsupport::readFile(ReportMachine::Host(path)), Sample().Text());
  EXPECT_EQ(Sample().LengthLine(),
            "0000000013 0000000000 0000000000 0000000000 0000000000 0000000000 0000000000 0000000026\r\n");
  const uint32_t attributes = platform::getFileAttributes(path);
  EXPECT_TRUE(attributes & platform::FILE_ATTRIBUTE_HIDDEN) << attributes;
}

TEST_F(ReportFile, TheTempFolderIsMadeWhenMissing) {
  std::filesystem::create_directories(ReportMachine::Host(installDir));
  // Only the installation folder exists, and its temp folder is made by WriteReportFile.
  ASSERT_TRUE(report::WriteReportFile(path, Sample()));
  EXPECT_TRUE(platform::fileExists(path));
}

TEST_F(ReportFile, AFullDiskKeepsTheOldFileAndSaysSo) {
  ReportMachine::File(path, "old report");
  // Only the next write fails with a full disk; the call reports failure and the old content
  // survives.
  platform::faults::failNext(platform::faults::FileOperation::Write, platform::ERROR_DISK_FULL);
  EXPECT_FALSE(report::WriteReportFile(path, Sample()));
  EXPECT_EQ(testsupport::readFile(ReportMachine::Host(path)), "old report");
}

TEST_F(ReportFile, AnOldReportMarkedReadOnlyIsReplaced) {
  ReportMachine::File(path, "old report");
  // The file is also hidden, as a written report is; the write must succeed anyway and leaves the
  // file writable.
  ASSERT_TRUE(platform::setFileAttributes(path, platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(report::WriteReportFile(path, Sample()));
  EXPECT_EQ(testsupport::readFile(ReportMachine::Host(path)), Sample().Text());
  EXPECT_FALSE(platform::getFileAttributes(path) & platform::FILE_ATTRIBUTE_READONLY);
}

}  // namespace
}  // namespace report_tests

namespace report_tests {
namespace {

// What a hostile machine may hold where the report looks: the collector reads past all of it.
TEST(HostileMachine, FifosLinksLoopsAndLargeFilesAreReadPast) {
  ReportMachine machine;
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const auto system32 = ReportMachine::Host("C:\\windows\\system32");
  // A FIFO found along Path and named by a path: reading its version would wait for a writer.
  ASSERT_EQ(mkfifo((system32 / "fifo.exe").c_str(), 0644), 0);
  ReportMachine::Text(HKEY_LOCAL_MACHINE, run, "Fifo", "fifo");
  ReportMachine::Text(HKEY_LOCAL_MACHINE, run, "FifoPath", "C:\\windows\\system32\\fifo.exe");
  // Links in a loop, and a link out of the drive.
  std::filesystem::create_symlink("loop2.exe", system32 / "loop1.exe");
  std::filesystem::create_symlink("loop1.exe", system32 / "loop2.exe");
  ReportMachine::Text(HKEY_LOCAL_MACHINE, run, "Loop", "loop1");
  std::filesystem::create_symlink("/etc/hostname", system32 / "outside.exe");
  ReportMachine::Text(HKEY_LOCAL_MACHINE, run, "Outside", "C:\\windows\\system32\\outside.exe");
  // A large program with version information at its start.
  std::string large = demo::VersionedProgramImage({"Big Maker", "Big Program", "", "Big", "1.0.0.0"});
  large.resize(12 << 20, '\0');
  ReportMachine::File("C:\\windows\\system32\\big.exe", large);
  ReportMachine::Text(HKEY_LOCAL_MACHINE, run, "Big", "big");
  // Names and data with quotes, colons, line breaks and Hangul.
  ReportMachine::Text(HKEY_LOCAL_MACHINE, run, "이름 \"a:b\"", "\"C:\\한글 폴더\\실행.exe\" /옵션");
  ReportMachine::Text(HKEY_LOCAL_MACHINE, run, "Line\nBreak", "x.exe\r\n/y");
  // Apostrophes, per cent signs, emoji.
  ReportMachine::Text(HKEY_LOCAL_MACHINE, run, "이모지 😀 100% it's", "C:\\😀 폴더\\it's 50%.exe");

  const report::SystemReport collected = Collect();
  const std::string& autostart = collected.sections[7];
  EXPECT_NE(autostart.find(";Fifo;<fifo>;<;;C:\\windows\\system32\\fifo.exe>;"), std::string::npos) << autostart;
  EXPECT_NE(autostart.find(";FifoPath;<C:\\windows\\system32\\fifo.exe>;<;;c:\\windows\\system32\\fifo.exe>;"),
            std::string::npos);
  EXPECT_NE(autostart.find(";Loop;<loop1>;<;;C:\\windows\\system32\\loop1.exe>;"), std::string::npos);
  EXPECT_NE(autostart.find(";Outside;<C:\\windows\\system32\\outside.exe>;<;;c:\\windows\\system32\\outside.exe>;"),
            std::string::npos);
  EXPECT_NE(autostart.find(";Big;<big>;<Big Maker;Big Program;C:\\windows\\system32\\big.exe>;"), std::string::npos);
  EXPECT_NE(autostart.find(";이름 \"a:b\";<C:\\한글 폴더\\실행.exe>;<;;c:\\한글 폴더\\실행.exe>;"), std::string::npos);
  // The Run keys section takes every quote out; a line break is written visibly inside its record,
  // which it can neither end nor follow with a record of its own.
  EXPECT_NE(collected.sections[1].find("|이름 a:b=C:\\한글 폴더\\실행.exe /옵션\r\n"), std::string::npos);
  EXPECT_NE(collected.sections[1].find("|Line^JBreak=x.exe^M^J/y\r\n"), std::string::npos) << collected.sections[1];
  EXPECT_EQ(collected.sections[1].find("\n/y"), std::string::npos);
  EXPECT_NE(collected.sections[1].find("|이모지 😀 100% it's=C:\\😀 폴더\\it's 50%.exe\r\n"), std::string::npos)
      << collected.sections[1];
  EXPECT_NE(autostart.find(";이모지 😀 100% it's;<C:\\😀 폴더\\it's 50%.exe>;"), std::string::npos) << autostart;
  EXPECT_NE(autostart.find(";Line^JBreak;<x.exe^M^J/y>;"), std::string::npos) << autostart;
  // Every record is one line that starts with its section's digit (the toolbars of section 7 with
  // 8; the one empty line of section 2 parts its files from its Run values).
  for (size_t section = 0; section < collected.sections.size(); ++section) {
    const std::string& text = collected.sections[section];
    // Records are cut at each CR LF; any text after the last CR LF is not checked here.
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string record = text.substr(start, end - start);
      // The second section's one allowed empty line separates its files from its Run values.
      if (record.empty() && section == 1) continue;
      ASSERT_FALSE(record.empty()) << section + 1;
      // Index 6 is the seventh section, whose toolbar records start with 8 rather than 7.
      EXPECT_TRUE(record[0] == char('1' + section) || (section == 6 && record[0] == '8'))
          << section + 1 << ": " << record;
      EXPECT_EQ(record.find_first_of("\r\n"), std::string::npos) << record;
    }
  }
  // The lengths still tell where each section ends.
  size_t total = 0;
  for (const std::string& section : collected.sections) total += section.size();
  // The report text is exactly the length line followed by the sections, so the stated lengths
  // still mark where each section ends.
  EXPECT_EQ(collected.Text().size(), collected.LengthLine().size() + total);
}

}  // namespace
}  // namespace report_tests
