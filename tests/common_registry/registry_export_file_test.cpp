// REGEDIT4 export files: the exact text, headers, order, wrapping and the failure box.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/message_box.h"
#include "common/registry/registry_export_file.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

using namespace platform;

// Stands in for the message box service so a test can see which boxes an export raised:
// ShowResource records the text id, caption id and style and answers IDOK, while Show answers IDOK
// without recording, so only resource-based boxes reach `boxes`.
class RecordingBoxes : public common::MessageBoxService {
 public:
  struct Box {
    int text, caption;
    unsigned style;
  };
  int Show(const std::string&, const std::string&, unsigned) override { return common::IDOK; }
  int ShowResource(int textId, int captionId, unsigned style) override {
    boxes.push_back({textId, captionId, style});
    return common::IDOK;
  }
  std::vector<Box> boxes;
};

// Each test runs with its own temporary prefix and scratch folder and with `boxes_` installed as
// the message box service; the destructor sets the service back to null, so no later code reaches
// a recorder that is destroyed with the fixture.
class ExportTest : public ::testing::Test {
 protected:
  ExportTest() { common::SetMessageBoxService(&boxes_); }
  ~ExportTest() override { common::SetMessageBoxService(nullptr); }

  std::string exportFile() const { return (scratch_ / "backup.reg").string(); }
  std::string exported() const { return testsupport::readFile(exportFile()); }
  // The length comes from `data.size()`, so a string value carries a terminating zero only when
  // the caller builds it with an explicit length that includes one. The ASSERT leaves only this
  // helper on failure, not the whole test.
  void set(const std::string& key, const std::string& name, uint32_t type, const std::string& data) {
    ASSERT_EQ(RegWriteValue(HKEY_CURRENT_USER, key, name, type, data.data(), data.size()), ERROR_SUCCESS);
  }

  testsupport::TemporaryPrefix prefix_;
  testsupport::ScratchFolder scratch_;
  RecordingBoxes boxes_;
};

TEST_F(ExportTest, WritesEveryTypeInItsForm) {
  set("Software\\Exp", "", REG_SZ, std::string("abc\0", 4));
  set("Software\\Exp", "Flags", REG_DWORD, std::string("\x01\0\0\0", 4));
  set("Software\\Exp", "Path", REG_SZ, std::string("C:\\dir\\\"q\"\r\n\0", 14));
  set("Software\\Exp", "Bin", REG_BINARY, "\x01\xff");
  set("Software\\Exp", "Empty", REG_BINARY, "");
  set("Software\\Exp", "Expand", REG_EXPAND_SZ, std::string("%A%\0", 4));
  set("Software\\Exp", "Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
  set("Software\\Exp", "Req", REG_RESOURCE_REQUIREMENTS_LIST, "\x10");
  set("Software\\Exp", "Q", REG_QWORD, std::string("\x02\0\0\0\0\0\0\0", 8));
  set("Software\\Exp", "Short", REG_DWORD, "\x07");
  set("Software\\Exp", "\xed\x95\x9c \"n\\", REG_SZ, std::string("\xea\xb5\xad\0", 4));
  // The fourth argument appears nowhere in the expected text below.
  ExportRegistryKey("HKEY_CURRENT_USER", "Software\\Exp", exportFile(), "ignored");
  // Values come sorted by name, with the default value written as "@" first and the UTF-8 name
  // last (0xED sorts after ASCII). REG_SZ is quoted, loses its terminating zero and has backslash,
  // quote, CR and LF escaped; a four-byte REG_DWORD becomes dword:00000001. Other types become
  // hex(n) with n the type number in hex, e.g. REG_QWORD as hex(b). The one-byte REG_DWORD falls
  // back to hex(4). Every byte is followed by a comma, and an empty binary leaves "hex:" bare.
  EXPECT_EQ(exported(),
            "REGEDIT4\r\n"
            "\r\n[HKEY_CURRENT_USER\\Software\\Exp]\r\n"
            "@ = \"abc\"\r\n"
            "\"Bin\" = hex:01,ff,\r\n"
            "\"Empty\" = hex:\r\n"
            "\"Expand\" = hex(2):25,41,25,00,\r\n"
            "\"Flags\" = dword:00000001\r\n"
            "\"Multi\" = hex(7):61,00,62,00,00,\r\n"
            "\"Path\" = \"C:\\\\dir\\\\\\\"q\\\"\\r\\n\"\r\n"
            "\"Q\" = hex(b):02,00,00,00,00,00,00,00,\r\n"
            "\"Req\" = hex(a):10,\r\n"
            "\"Short\" = hex(4):07,\r\n"
            "\"\xed\x95\x9c \\\"n\\\\\" = \"\xea\xb5\xad\"\r\n");
  // A successful export raises no box.
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(ExportTest, TwoExportsShareOneHeader) {
  set("Software\\One", "a", REG_DWORD, std::string("\x01\0\0\0", 4));
  set("Software\\Two", "b", REG_DWORD, std::string("\x02\0\0\0", 4));
  // The second export to the same file appends its section without a second REGEDIT4 line; each
  // section opens with an empty line.
  ExportRegistryKey("HKEY_CURRENT_USER", "Software\\One", exportFile(), "");
  ExportRegistryKey("HKEY_CURRENT_USER", "Software\\Two", exportFile(), "");
  EXPECT_EQ(exported(),
            "REGEDIT4\r\n"
            "\r\n[HKEY_CURRENT_USER\\Software\\One]\r\n\"a\" = dword:00000001\r\n"
            "\r\n[HKEY_CURRENT_USER\\Software\\Two]\r\n\"b\" = dword:00000002\r\n");
}

TEST_F(ExportTest, BinaryLinesCarry22BytesThen21) {
  set("Software\\Wrap", "b22", REG_BINARY, std::string(22, '\x0a'));
  set("Software\\Wrap", "b44", REG_BINARY, std::string(44, '\x0b'));
  ExportRegistryKey("HKEY_CURRENT_USER", "Software\\Wrap", exportFile(), "");
  std::string b22 = "\"b22\" = hex:", b44 = "\"b44\" = hex:";
  for (int i = 0; i < 22; ++i) b22 += "0a,";
  // Breaks follow byte 22 (index 21) and byte 43 (index 42), because the first line holds 22 bytes
  // and each continuation holds 21. For 44 bytes that leaves a single byte on the third line.
  for (int i = 0; i < 44; ++i) b44 += std::string("0b,") + (i == 21 || i == 42 ? "\\\r\n" : "");
  // A list that fills its line ends there: no "\" and empty line after its last byte, which Wine's
  // regedit would read as the end of the file's values.
  EXPECT_EQ(exported(), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wrap]\r\n" + b22 + "\r\n" + b44 + "\r\n");
}

TEST_F(ExportTest, KeysComeInPreOrderOnce) {
  // The keys are created out of name order, and A, B and C exist only as parents of the written
  // keys.
  for (const char* key : {"Software\\Walk\\B\\D", "Software\\Walk\\C", "Software\\Walk\\A"})
    set(key, "v", REG_SZ, std::string("x\0", 2));
  ExportRegistryKey("HKEY_CURRENT_USER", "Software\\Walk", exportFile(), "");
  std::vector<std::string> sections;
  const std::string text = exported();
  // Takes each section name as the text between "\r\n[" and the next "]".
  for (size_t at = text.find("\r\n["); at != std::string::npos; at = text.find("\r\n[", at + 1))
    sections.push_back(text.substr(at + 3, text.find(']', at) - at - 3));
  // Each parent comes before its children and siblings come in name order. B is listed once even
  // though it is reached only on the way to D.
  EXPECT_EQ(sections,
            (std::vector<std::string>{"HKEY_CURRENT_USER\\Software\\Walk", "HKEY_CURRENT_USER\\Software\\Walk\\A",
                                      "HKEY_CURRENT_USER\\Software\\Walk\\B", "HKEY_CURRENT_USER\\Software\\Walk\\B\\D",
                                      "HKEY_CURRENT_USER\\Software\\Walk\\C"}));
}

TEST_F(ExportTest, AnEmptySubpathExportsTheWholeRoot) {
  ASSERT_EQ(RegWriteDword(HKEY_CURRENT_CONFIG, "Software\\Teskar", "n", 1), ERROR_SUCCESS);
  // With an empty subpath the header is the bare root name, with no trailing backslash.
  ExportRegistryKey("HKEY_CURRENT_CONFIG", "", exportFile(), "");
  const std::string text = exported();
  // rfind with start 0 matches only at position 0, so this checks that the text starts with the
  // header.
  EXPECT_EQ(text.rfind("REGEDIT4\r\n\r\n[HKEY_CURRENT_CONFIG]\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\n[HKEY_CURRENT_CONFIG\\Software\\Teskar]\r\n\"n\" = dword:00000001\r\n"), std::string::npos);
}

TEST_F(ExportTest, AnUnknownRootOrMissingKeyGivesOnlyTheHeader) {
  set("Software\\Here", "v", REG_SZ, std::string("x\0", 2));
  // Root names are matched case-sensitively, so this call exports nothing. Together with the
  // missing key below, the file still gets exactly one REGEDIT4 line and no box is raised.
  ExportRegistryKey("hkey_current_user", "Software\\Here", exportFile(), "");
  ExportRegistryKey("HKEY_CURRENT_USER", "Software\\NotHere", exportFile(), "");
  EXPECT_EQ(exported(), "REGEDIT4\r\n");
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(ExportTest, TreesDeeperThanAHundredLevelsAreWrittenWhole) {
  std::string path = "Software\\Deep";
  // Builds a path 150 levels below Software\Deep, L0 to L149.
  for (int level = 0; level < 150; ++level) path += "\\L" + std::to_string(level);
  set(path, "bottom", REG_DWORD, std::string("\x05\0\0\0", 4));
  ExportRegistryKey("HKEY_CURRENT_USER", "Software\\Deep", exportFile(), "");
  EXPECT_NE(exported().find("\\L149]\r\n\"bottom\" = dword:00000005\r\n"), std::string::npos);
}

TEST_F(ExportTest, AFileThatCannotBeOpenedShowsTheBox) {
  // A missing folder inside the scratch area and a drive letter the prefix does not provide both
  // fail to open. Each raises one box, and only the first box's ids and style are checked.
  ExportRegistryKey("HKEY_CURRENT_USER", "Software", (scratch_ / "no folder" / "x.reg").string(), "");
  ExportRegistryKey("HKEY_CURRENT_USER", "Software", "Q:\\no drive\\x.reg", "");
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[0].text, 5102);
  EXPECT_EQ(boxes_.boxes[0].caption, 5103);
  EXPECT_EQ(boxes_.boxes[0].style, common::MB_ICONINFORMATION);
}

// An export adds to its file all at once or not at all, and never writes through a link that
// leaves the machine's drive.
TEST_F(ExportTest, AFailedExportLeavesTheFileAsItWasAndLinksOutAreRefused) {
  set("Software\\One", "a", REG_SZ, std::string("1\0", 2));
  set("Software\\Two", "b", REG_SZ, std::string("2\0", 2));
  ExportRegistryKey("HKEY_CURRENT_USER", "Software\\One", exportFile(), "");
  const std::string before = exported();
  // Makes the next file write fail with ERROR_DISK_FULL, so the append fails partway. The file
  // must keep exactly the earlier export.
  platform::faults::failNext(platform::faults::FileOperation::Write, ERROR_DISK_FULL);
  EXPECT_FALSE(AppendRegistryKeyExport("HKEY_CURRENT_USER", "Software\\Two", exportFile()));
  EXPECT_EQ(exported(), before);

  testsupport::ScratchFolder outside;
  // A dangling link on drive C points outside the prefix, and the next link points to an existing
  // file outside it. Both appends are refused, so nothing is created or changed outside.
  std::filesystem::create_symlink(outside.path() / "made outside.reg", prefix_.driveC() / "dangling.reg");
  testsupport::writeFile(outside.path() / "kept.reg", "the user's file");
  std::filesystem::create_symlink(outside.path() / "kept.reg", prefix_.driveC() / "link.reg");
  EXPECT_FALSE(AppendRegistryKeyExport("HKEY_CURRENT_USER", "Software\\One", "C:\\dangling.reg"));
  EXPECT_FALSE(AppendRegistryKeyExport("HKEY_CURRENT_USER", "Software\\One", "C:\\link.reg"));
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "made outside.reg"));
  EXPECT_EQ(testsupport::readFile(outside.path() / "kept.reg"), "the user's file");
}

}  // namespace
