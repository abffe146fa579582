// REGEDIT4 files that the suite and other registry editors both read: the suite writes them in the
// prefix's ANSI code page (949 on a Korean Wine prefix) and keeps what that code page cannot hold in
// exact-entry comments; it reads its own files, its earlier UTF-8 ones, and the files of Wine's
// regedit (REGEDIT4 in the ANSI code page, version 5 in UTF-16) as they were written.
//
// wine-exports/ holds files made on a Korean-locale prefix of Wine 8 (scripts/check-wine-prefix.sh):
//   version5-hangul.reg  `wine64 regedit /e` of HKCU\Software\Teskar19 holding the values below
//   regedit4-cp949.reg   the same key without the values code page 949 cannot hold, as REGEDIT4 in
//                        code page 949; Wine's regedit imports it to those values
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "common/registry/registry_export_file.h"
#include "platform/registry.h"
#include "platform/well_known_keys.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shell_quoted.h"
#include "tests/support/temporary_prefix.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;
using testsupport::ShellQuoted;

const fs::path kWineExports = WINE_EXPORTS;
const std::string kKey = "Software\\Teskar19";
const std::string kSubKey = kKey + "\\\xed\x82\xa4";  // 키

struct Value {
  uint32_t type;
  std::string data;
};
using Values = std::map<std::string, Value>;

// What the recorded files hold (and the tests write): Hangul names and data in every string type.
const Values kHangulValues = {
    {"\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4",
     {REG_SZ, std::string("\xea\xb0\x92 \xed\x95\x9c") + '\0'}},  // 한국어 = 값 한
    {"plain", {REG_SZ, std::string("C:\\dir\\file \"q\"") + '\0'}},
    {"expand", {REG_EXPAND_SZ, std::string("%SystemRoot%\\\xed\x95\x9c") + '\0'}},
    {"multi", {REG_MULTI_SZ, std::string("\xea\xb0\x80\0b\0\0", 7)}},  // 가, b
    {"bin", {REG_BINARY, std::string("\x01\x02\xff", 3)}},
    {"n", {REG_DWORD, std::string("\x2a\0\0\0", 4)}},
};
// Beyond code page 949: é, ï and an emoji outside the basic plane.
const Values kBeyondCodePage = {
    {"caf\xc3\xa9", {REG_SZ, std::string("na\xc3\xafve \xf0\x9f\x98\x80") + '\0'}},
};
Values Joined(Values a, const Values& b) {
  a.insert(b.begin(), b.end());
  return a;
}

const std::string kSubKeyDefault = std::string("\xea\xb8\xb0\xeb\xb3\xb8") + '\0';  // 기본

class Regedit4CodePages : public ::testing::Test {
 protected:
  int Regedit(const std::string& arguments) {
    const std::string command =
        ShellQuoted(REGEDIT_PROGRAM) + " " + arguments + " 2>" + ShellQuoted((scratch_ / "err").string());
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Errors() const { return testsupport::readFile(scratch_ / "err"); }
  std::string Quoted(const fs::path& path) const { return ShellQuoted(path.string()); }

  // The prefix as Wine leaves it after a session in a Korean locale.
  void KoreanLocale() {
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, keys::kNlsCodePage, "ACP", "949"), ERROR_SUCCESS);
  }

  void Write(const Values& values) {
    for (const auto& [name, value] : values)
      ASSERT_EQ(RegWriteValue(HKEY_CURRENT_USER, kKey, name, value.type, value.data.data(), value.data.size()),
                ERROR_SUCCESS);
    ASSERT_EQ(RegWriteValue(HKEY_CURRENT_USER, kSubKey, "", REG_SZ, kSubKeyDefault.data(), kSubKeyDefault.size()),
              ERROR_SUCCESS);
  }
  Values Read(const std::string& key) {
    Values values;
    HKEY open = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key, KEY_READ, &open) != ERROR_SUCCESS) return values;
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    for (uint32_t index = 0; RegEnumValue(open, index, &name, &type, &data) == ERROR_SUCCESS; ++index)
      values[name] = {type, std::string(data.begin(), data.end())};
    RegCloseKey(open);
    return values;
  }
  void ExpectKey(const Values& expected) {
    const Values read = Read(kKey);
    ASSERT_EQ(read.size(), expected.size());
    for (const auto& [name, value] : expected) {
      ASSERT_TRUE(read.count(name)) << name;
      EXPECT_EQ(read.at(name).type, value.type) << name;
      EXPECT_EQ(read.at(name).data, value.data) << name;
    }
    const Values sub = Read(kSubKey);
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub.begin()->second.data, kSubKeyDefault);
  }
  void RemoveKey() { ASSERT_EQ(RegDeleteKeyTree(HKEY_CURRENT_USER, kKey), ERROR_SUCCESS); }

  testsupport::TemporaryPrefix prefix_;
  testsupport::ScratchFolder scratch_;
};

// Wine's regedit reads this file's Hangul as the suite wrote it (checked with Wine by the script);
// the suite reads back everything, also what code page 949 cannot hold.
TEST_F(Regedit4CodePages, AnExportOnAKoreanPrefixIsInCodePage949AndComesBackWhole) {
  KoreanLocale();
  const Values all = Joined(kHangulValues, kBeyondCodePage);
  Write(all);
  const fs::path file = scratch_ / "export.reg";
  ASSERT_EQ(Regedit("/e " + Quoted(file) + " " + ShellQuoted("HKEY_CURRENT_USER\\" + kKey)), 0) << Errors();

  const std::string bytes = testsupport::readFile(file);
  const struct {
    const char* what;
    std::string text;
  } expected[] = {
      // 한국어 = 값 한 in code page 949, no comment needed.
      {"a Hangul name and text", "\r\n\"\xc7\xd1\xb1\xb9\xbe\xee\" = \"\xb0\xaa \xc7\xd1\"\r\n"},
      // REGEDIT4 holds expandable and multi-strings as text of the code page too.
      {"an expandable string", "\"expand\" = hex(2):25,53,79,73,74,65,6d,52,6f,6f,74,25,5c,c7,d1,00,\r\n"},
      {"a multi-string", "\"multi\" = hex(7):b0,a1,00,62,00,00,\r\n"},
      {"a Hangul key", "\r\n[HKEY_CURRENT_USER\\Software\\Teskar19\\\xc5\xb0]\r\n@ = \"\xb1\xe2\xba\xbb\"\r\n"},
      // What 949 cannot hold: '?' for other editors, the exact entry in a comment before it.
      {"a value beyond the code page",
       "\r\n;utf-8 \"caf%C3%A9\" = \"na%C3%AFve %F0%9F%98%80\"\r\n\"caf?\" = \"na?ve ?\"\r\n"},
  };
  for (const auto& part : expected) EXPECT_NE(bytes.find(part.text), std::string::npos) << part.what << ":\n" << bytes;
  EXPECT_EQ(bytes.rfind("REGEDIT4\r\n\r\n[", 0), 0u) << "no code-page comment is needed: the text is no UTF-8";

  RemoveKey();
  ASSERT_EQ(Regedit("/s " + Quoted(file)), 0) << Errors();
  ExpectKey(all);

  // The suite's backups (appended exports) are the same file.
  const fs::path backup = scratch_ / "backup.reg";
  ExportRegistryKey("HKEY_CURRENT_USER", kKey, backup.string(), "");
  EXPECT_EQ(testsupport::readFile(backup), bytes);
}

// Bytes of code page 949 that would also read as UTF-8 (징 is C2 A1, UTF-8's ¡) name their code page.
TEST_F(Regedit4CodePages, TextThatWouldAlsoReadAsUtf8NamesItsCodePage) {
  KoreanLocale();
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKey, "v", "\xec\xa7\x95"), ERROR_SUCCESS);
  const fs::path file = scratch_ / "export.reg";
  ASSERT_EQ(Regedit("/e " + Quoted(file) + " " + ShellQuoted("HKEY_CURRENT_USER\\" + kKey)), 0) << Errors();
  EXPECT_EQ(testsupport::readFile(file),
            "REGEDIT4\r\n; code page 949\r\n\r\n[HKEY_CURRENT_USER\\Software\\Teskar19]\r\n\"v\" = \"\xc2\xa1\"\r\n");
  RemoveKey();
  ASSERT_EQ(Regedit("/s " + Quoted(file)), 0) << Errors();
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, "v"), "\xec\xa7\x95");
}

struct ImportCase {
  const char* name;
  bool koreanPrefix;
  std::string file;  // in wine-exports/, or a REGEDIT4 text written by the test
  bool writtenByTest;
  Values values;
};

class Regedit4Imports : public Regedit4CodePages, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(Regedit4Imports, GiveTheValuesTheFileWasWrittenWith) {
  const ImportCase& c = GetParam();
  if (c.koreanPrefix) KoreanLocale();
  const fs::path file = c.writtenByTest ? scratch_ / "in.reg" : kWineExports / c.file;
  if (c.writtenByTest) testsupport::writeFile(file, c.file);
  ASSERT_EQ(Regedit("/s " + Quoted(file)), 0) << Errors();
  ExpectKey(c.values);
}

// A REGEDIT4 file as the suite wrote it before it knew code pages: UTF-8, no comment.
const std::string kEarlierSuiteExport =
    "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Teskar19]\r\n"
    "\"\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4\" = \"\xea\xb0\x92 \xed\x95\x9c\"\r\n"
    "\"plain\" = \"C:\\\\dir\\\\file \\\"q\\\"\"\r\n"
    "\"expand\" = hex(2):25,53,79,73,74,65,6d,52,6f,6f,74,25,5c,ed,95,9c,00,\r\n"
    "\"multi\" = hex(7):ea,b0,80,00,62,00,00,\r\n"
    "\"bin\" = hex:01,02,ff,\r\n\"n\" = dword:0000002a\r\n"
    "\"caf\xc3\xa9\" = \"na\xc3\xafve \xf0\x9f\x98\x80\"\r\n"
    "\r\n[HKEY_CURRENT_USER\\Software\\Teskar19\\\xed\x82\xa4]\r\n@ = \"\xea\xb8\xb0\xeb\xb3\xb8\"\r\n";

INSTANTIATE_TEST_SUITE_P(Files, Regedit4Imports,
                         ::testing::Values(ImportCase{"WineVersion5", false, "version5-hangul.reg", false,
                                                      Joined(kHangulValues, kBeyondCodePage)},
                                           ImportCase{"WineVersion5OnAKoreanPrefix", true, "version5-hangul.reg", false,
                                                      Joined(kHangulValues, kBeyondCodePage)},
                                           ImportCase{"WineRegedit4InCodePage949", true, "regedit4-cp949.reg", false,
                                                      kHangulValues},
                                           ImportCase{"EarlierSuiteExportInUtf8", true, kEarlierSuiteExport, true,
                                                      Joined(kHangulValues, kBeyondCodePage)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Appending to an export of the suite's earlier UTF-8 form keeps the whole file in UTF-8.
TEST_F(Regedit4CodePages, AnAppendedExportKeepsTheCodePageOfItsFile) {
  KoreanLocale();
  const fs::path file = scratch_ / "backup.reg";
  testsupport::writeFile(file, kEarlierSuiteExport);
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Other", "\xed\x95\x9c", "\xea\xb0\x92"), ERROR_SUCCESS);
  ExportRegistryKey("HKEY_CURRENT_USER", "Software\\Other", file.string(), "");
  const std::string bytes = testsupport::readFile(file);
  EXPECT_EQ(bytes.rfind(kEarlierSuiteExport, 0), 0u);
  EXPECT_NE(bytes.find("\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"\xed\x95\x9c\" = \"\xea\xb0\x92\"\r\n"),
            std::string::npos)
      << bytes;
  ASSERT_EQ(RegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\Other"), ERROR_SUCCESS);
  ASSERT_EQ(Regedit("/s " + Quoted(file)), 0) << Errors();
  ExpectKey(Joined(kHangulValues, kBeyondCodePage));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Other", "\xed\x95\x9c"), "\xea\xb0\x92");
}

// An exact-entry comment that is damaged is named, and the entry the code page held is read.
TEST_F(Regedit4CodePages, ADamagedExactEntryIsNamedAndTheWrittenEntryRead) {
  KoreanLocale();
  testsupport::writeFile(
      scratch_ / "in.reg",
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Damaged]\r\n;utf-8 \"v\" = \"%G0\"\r\n\"v\" = \"?\"\r\n");
  EXPECT_EQ(Regedit("/s " + Quoted(scratch_ / "in.reg")), 2);
  EXPECT_NE(Errors().find("line 4: a damaged exact entry"), std::string::npos) << Errors();
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Damaged", "v"), "?");
}

}  // namespace
