// regedit.exe as the suite starts it: exports with /e and silent imports with /s, checked
// through the registry as a separate process sees it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/registry/registry_export_file.h"
#include "common/registry/registry_wrapper.h"
#include "platform/registry.h"
#include "tests/support/registry_tree.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;
using testsupport::RegistryTree;

// Each test gets its own temporary prefix and scratch folder. It runs regedit.exe as a separate
// process through the shell, so every check reads the registry as another process left it.
class RegeditTest : public ::testing::Test {
 protected:
  // Runs regedit.exe with the arguments (already quoted); its exit code, its standard error in *errors.
  int regedit(const std::string& arguments, std::string* errors = nullptr) {
    // The standard error file has one fixed name in the scratch folder, and each call's
    // redirection overwrites it. It also counts as one of the folder's entries in the export test
    // below.
    const fs::path errorFile = scratch_ / "stderr.txt";
    // std::system goes through the shell, so the arguments must arrive already quoted. Single
    // quotes around the program path keep its spaces and backslashes literal.
    const int status = std::system(
        ("'" + std::string(REGEDIT_PROGRAM) + "' " + arguments + " 2>'" + errorFile.string() + "'").c_str());
    // The error text is read back only when the caller asks for it, but the file is written on
    // every call.
    if (errors) *errors = testsupport::readFile(errorFile);
    // A process ended by a signal maps to -1. No test expects that value, so such a run never
    // passes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Single quotes make the shell pass spaces and Windows backslashes to regedit unchanged.
  std::string quoted(const fs::path& path) const { return "'" + path.string() + "'"; }
  // The bytes are stored exactly as given. String types must carry their own terminating NUL,
  // which is why callers append '\0' or give explicit lengths.
  void set(const std::string& key, const std::string& name, uint32_t type, const std::string& data) {
    ASSERT_EQ(RegWriteValue(HKEY_CURRENT_USER, key, name, type, data.data(), data.size()), ERROR_SUCCESS);
  }

  testsupport::TemporaryPrefix prefix_;
  testsupport::ScratchFolder scratch_;
};

TEST_F(RegeditTest, AnExportImportedAgainGivesBackTheSameTree) {
  // These are the UTF-8 bytes of a Hangul name. Below they are mixed with quotes, backslashes, CR
  // LF, NUL and 0xff bytes, an empty binary and an empty default, and all of it must come back
  // byte for byte.
  const std::string hangul = "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4";
  set("Software\\Round", "", REG_SZ, std::string("default\0", 8));
  set("Software\\Round", "path", REG_SZ, std::string("C:\\Program Files\\\"App\"\\a.exe\" /x \\\\server\\") + '\0');
  set("Software\\Round", "lines", REG_SZ, std::string("one\r\ntwo\\n") + '\0');
  set("Software\\Round", hangul + " \"name\"\\", REG_SZ, hangul + std::string(" \\\0", 3));
  set("Software\\Round", "binary", REG_BINARY, std::string("\0\x01\\\"\xff", 5));
  set("Software\\Round", "binary22", REG_BINARY, std::string(22, '\x5c'));
  set("Software\\Round", "binary100", REG_BINARY, std::string(100, '\x22'));
  set("Software\\Round", "empty", REG_BINARY, "");
  set("Software\\Round", "number", REG_DWORD, std::string("\x78\x56\x34\x12", 4));
  set("Software\\Round", "expand", REG_EXPAND_SZ, "%SystemRoot%\\" + hangul + std::string("\0", 1));
  set("Software\\Round", "multi", REG_MULTI_SZ, hangul + std::string("\0b\\\"\0\0", 6));
  set("Software\\Round", "requirements", REG_RESOURCE_REQUIREMENTS_LIST, "\x01\x02");
  set("Software\\Round", "qword", REG_QWORD, std::string("\x01\0\0\0\0\0\0\x80", 8));
  set("Software\\Round\\" + hangul + "\\Deeper", "x", REG_DWORD, std::string("\x01\0\0\0", 4));
  // This key is created with no values, so the export must still write its section header for the
  // key to reappear.
  HKEY emptyKey;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Round\\Empty Leaf", KEY_ALL_ACCESS, &emptyKey), ERROR_SUCCESS);
  RegCloseKey(emptyKey);
  // The snapshot is taken before export, so anything the round trip loses or adds shows up as a
  // difference.
  const std::string before = RegistryTree(HKEY_CURRENT_USER, "Software\\Round");

  const fs::path backup = scratch_ / "backup.reg";
  // The library writer makes the backup here, the same one the suite's backups use.
  ExportRegistryKey("HKEY_CURRENT_USER", "Software\\Round", backup.string(), "");
  // The key is deleted and confirmed gone, so the tree seen afterwards can only come from the
  // import.
  ASSERT_EQ(DeleteKeyTree(HKEY_CURRENT_USER, "Software\\Round"), ERROR_SUCCESS);
  ASSERT_EQ(RegistryTree(HKEY_CURRENT_USER, "Software\\Round"), "");
  std::string errors;
  ASSERT_EQ(regedit("/s " + quoted(backup), &errors), 0) << errors;
  EXPECT_EQ(RegistryTree(HKEY_CURRENT_USER, "Software\\Round"), before);

  // regedit's own export of the key is the same writer: the same text.
  const fs::path own = scratch_ / "own.reg";
  // /s and /e together still export. The file must match the library backup byte for byte.
  ASSERT_EQ(regedit("/s /e " + quoted(own) + " 'HKEY_CURRENT_USER\\Software\\Round'"), 0);
  EXPECT_EQ(testsupport::readFile(own), testsupport::readFile(backup));
}

TEST_F(RegeditTest, AWholeRootExportRestoresTheRoot) {
  // A sample hive replaces the prefix's user hive, so the root holds realistic content before the
  // export.
  fs::copy_file(std::string(HIVE_SAMPLES) + "/user.reg", prefix_.root() / "user.reg",
                fs::copy_options::overwrite_existing);
  const std::string before = RegistryTree(HKEY_CURRENT_USER, "");
  const fs::path backup = scratch_ / "HKEY_CURRENT_USER.REG";
  ASSERT_EQ(regedit("/s /e " + quoted(backup) + " HKEY_CURRENT_USER"), 0);
  // rfind with position 0 finds a match only at the start, so this is a prefix test on the file's
  // header.
  EXPECT_EQ(testsupport::readFile(backup).rfind("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER]\r\n", 0), 0u);

  std::string subkeys;
  // Always the first subkey: each one is deleted before the next is asked for.
  while (RegEnumKeyEx(HKEY_CURRENT_USER, 0, &subkeys) == ERROR_SUCCESS)
    ASSERT_EQ(DeleteKeyTree(HKEY_CURRENT_USER, subkeys), ERROR_SUCCESS);
  // The root is empty at this point, so the import alone must rebuild the snapshot taken earlier.
  ASSERT_EQ(regedit("/s " + quoted(backup)), 0);
  EXPECT_EQ(RegistryTree(HKEY_CURRENT_USER, ""), before);
}

TEST_F(RegeditTest, ImportsVersion5FilesInUtf16WithDeletions) {
  set("Software\\Old", "gone", REG_SZ, std::string("x\0", 2));
  set("Software\\Keep", "remove me", REG_SZ, std::string("x\0", 2));
  set("Software\\Keep", "stays", REG_SZ, std::string("y\0", 2));
  // The file uses whole-key deletion with [-key] and value deletion with =-. It also has hex(2)
  // data continued over a backslash line break, spaces around '=', a comment line and the short
  // root HKCU.
  const std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[-HKEY_CURRENT_USER\\Software\\Old]\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software\\Keep]\r\n"
      u"\"remove me\"=-\r\n"
      u"\"text\"=\"C:\\\\\uD55C\\\"q\\\"\"\r\n"
      u"\"expand\"=hex(2):25,00,41,00,25,00,5c,00,\\\r\n"
      u"  5c,d5,00,00\r\n"
      u"\"number\" = dword:0000002a\r\n"
      u"; a comment\r\n"
      u"[HKCU\\Software\\Short]\r\n"
      u"@=\"default\"\r\n";
  // The FF FE mark starts the file. Each UTF-16 unit is then written low byte first: U+D55C
  // becomes 5C D5, the same pair that appears inside the hex(2) data.
  std::string bytes = "\xff\xfe";
  for (char16_t unit : text) bytes += std::string{static_cast<char>(unit & 0xff), static_cast<char>(unit >> 8)};
  testsupport::writeFile(scratch_ / "v5.reg", bytes);
  std::string errors;
  ASSERT_EQ(regedit("/s " + quoted(scratch_ / "v5.reg"), &errors), 0) << errors;
  HKEY key;
  // The [-key] line must remove the whole key, so opening it fails with not found.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Old", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Keep", "remove me"), std::nullopt);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Keep", "stays"), "y");
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Keep", "text"), "C:\\\xed\x95\x9c\"q\"");
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Keep", "expand"), "%A%\\\xed\x95\x9c");
  EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Keep", "number"), 42u);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Short", ""), "default");
}

TEST_F(RegeditTest, AWindowsPathNamesTheFile) {
  set("Software\\Win", "v", REG_DWORD, std::string("\x09\0\0\0", 4));
  // The C: path resolves inside the prefix's drive C, not the host's file system.
  ASSERT_EQ(regedit("/e 'C:\\win.reg' 'HKEY_CURRENT_USER\\Software\\Win'"), 0);
  EXPECT_TRUE(fs::exists(prefix_.driveC() / "win.reg"));
  ASSERT_EQ(DeleteKeyTree(HKEY_CURRENT_USER, "Software\\Win"), ERROR_SUCCESS);
  // The import names the file with a lower-case drive and a different-case file name, and must
  // still find win.reg.
  ASSERT_EQ(regedit("/s 'c:\\WIN.reg'"), 0);
  EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Win", "v"), 9u);
}

// One failing regedit run: its arguments, the exit code it must give, and a text its standard
// error must contain.
struct FailureCase {
  const char* what;
  std::string arguments;
  int exitCode;
  const char* message;
};

TEST_F(RegeditTest, FailuresGiveAnExitCodeAndAMessage) {
  testsupport::writeFile(scratch_ / "text.txt", "just some text\n");
  testsupport::writeFile(scratch_ / "partly.reg",
                         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Partly]\r\n"
                         "\"good\"=dword:00000001\r\n\"bad\"=dword:xyz\r\n"
                         "[NO_SUCH_ROOT\\X]\r\n\"ignored\"=\"x\"\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Partly]\r\n\"later\"=\"ok\"\r\n");
  // Runs that stop before importing anything give 1. A file imported with bad lines gives 2 and
  // names the first bad line.
  const std::vector<FailureCase> cases = {
      {"a missing file", "/s " + quoted(scratch_ / "missing.reg"), 1, "cannot read"},
      {"a file that is no export", "/s " + quoted(scratch_ / "text.txt"), 1, "not a registry export file"},
      {"a folder", "/s " + quoted(scratch_.path()), 1, "cannot read"},
      {"some bad lines", "/s " + quoted(scratch_ / "partly.reg"), 2, "line 5"},
      {"a missing key to export", "/e " + quoted(scratch_ / "x.reg") + " 'HKEY_CURRENT_USER\\Software\\Nothing'", 1,
       "does not exist"},
      {"an unknown root", "/e " + quoted(scratch_ / "x.reg") + " 'HKEY_NOWHERE'", 1, "unknown root"},
      {"no file", "/s", 1, "usage"},
      {"no drive", "/s 'Q:\\x.reg'", 1, "no such drive"},
  };
  // EXPECT rather than ASSERT lets every case report, even after one fails.
  for (const auto& c : cases) {
    std::string errors;
    EXPECT_EQ(regedit(c.arguments, &errors), c.exitCode) << c.what;
    EXPECT_NE(errors.find(c.message), std::string::npos) << c.what << ": " << errors;
  }
  // These values show that the lines around the bad ones were imported despite exit code 2.
  EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Partly", "good"), 1u);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Partly", "later"), "ok");
}

// A user hive that is a FIFO is neither waited on nor replaced: an export says why it cannot read
// the key, an import is refused, and the FIFO stays.
TEST_F(RegeditTest, AHiveThatIsAFifoIsRefusedAtOnce) {
  const fs::path userHive = prefix_.root() / "user.reg";
  fs::remove(userHive);
  // The hive file is replaced by a FIFO. Opening it to read would block until some writer appears.
  ASSERT_EQ(::mkfifo(userHive.c_str(), 0600), 0);
  testsupport::writeFile(scratch_ / "in.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\In]\r\n\"v\"=\"x\"\r\n");
  const std::pair<const char*, std::string> cases[] = {
      {"export", "/e " + quoted(scratch_ / "out.reg") + " 'HKEY_CURRENT_USER\\Software'"},
      {"import", "/s " + quoted(scratch_ / "in.reg")},
  };
  for (const auto& [what, arguments] : cases) {
    std::string errors;
    // Any non-zero exit passes here. The message must say why the hive was refused.
    EXPECT_NE(regedit(arguments, &errors), 0) << what;
    EXPECT_NE(errors.find("not a regular file"), std::string::npos) << what << ": " << errors;
  }
  // The FIFO must still be a FIFO afterwards, not replaced by a regular hive file.
  EXPECT_TRUE(fs::is_fifo(userHive));
  EXPECT_FALSE(fs::exists(scratch_ / "out.reg"));
}

// An export replaces only a regular file, never through a link out of the machine's drive, and
// never leaves a part under the file's name.
TEST_F(RegeditTest, AnExportReplacesOnlyARegularFileOfTheMachine) {
  set("Software\\Out", "v", REG_SZ, std::string("x\0", 2));
  // The targets are a FIFO, an empty folder, and two links inside drive C that point into a folder
  // outside the prefix. One of those links is dangling, the other leads to an existing file.
  ASSERT_EQ(::mkfifo((scratch_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(scratch_ / "empty folder");
  testsupport::ScratchFolder outside;
  fs::create_symlink(outside.path() / "made outside.reg", prefix_.driveC() / "dangling.reg");
  testsupport::writeFile(outside.path() / "kept.reg", "the user's file");
  fs::create_symlink(outside.path() / "kept.reg", prefix_.driveC() / "link.reg");
  // The leading space separates the key argument from the file argument when the two are joined.
  const std::string key = " 'HKEY_CURRENT_USER\\Software\\Out'";
  const std::pair<const char*, std::string> cases[] = {
      {"a FIFO", quoted(scratch_ / "fifo")},
      {"an empty folder", quoted(scratch_ / "empty folder")},
      {"a device", "/dev/null"},
      {"a dangling link out of the drive", "'C:\\dangling.reg'"},
      {"a link out of the drive", "'C:\\link.reg'"},
  };
  for (const auto& [what, file] : cases) {
    std::string errors;
    // Each refusal must give exit code 1 and print some message.
    EXPECT_EQ(regedit("/e " + file + key, &errors), 1) << what;
    EXPECT_NE(errors, "") << what;
  }
  // Every target must be left exactly as it was, down to its file type, contents and link.
  EXPECT_EQ(fs::status(scratch_ / "fifo").type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_empty(scratch_ / "empty folder"));
  EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
  EXPECT_FALSE(fs::exists(outside.path() / "made outside.reg"));
  EXPECT_EQ(testsupport::readFile(outside.path() / "kept.reg"), "the user's file");
  EXPECT_TRUE(fs::is_symlink(prefix_.driveC() / "link.reg"));

  // An export written beside its file: nothing else is left in the folder.
  ASSERT_EQ(regedit("/e " + quoted(scratch_ / "out.reg") + key), 0);
  // A temporary file left behind by the export would raise this count above four.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch_.path())) ++entries;
  EXPECT_EQ(entries, 4u);  // fifo, empty folder, out.reg and the error text
}

// hex(6) data of a link target, "\Registry\User\S-1-5-21-0-0-0-1000\" and the path.
std::string LinkTo(const std::string& path) {
  // The link's target path is made absolute under the user hive's registry path.
  const std::string target = "\\Registry\\User\\S-1-5-21-0-0-0-1000\\" + path;
  std::string hex = "hex(6):";
  // Each byte is written as a UTF-16LE unit, the byte followed by 00, with commas between units
  // and none after the last. For example, "\R" becomes 5c,00,52,00.
  for (size_t i = 0; i < target.size(); ++i) {
    // The buffer holds "xx,00," plus its NUL, which is seven characters.
    char byte[8];
    std::snprintf(byte, sizeof byte, "%02x,00%s", static_cast<unsigned char>(target[i]),
                  i + 1 < target.size() ? "," : "");
    hex += byte;
  }
  return hex;
}

// Two links back to their own key: each export path meets the key again and does not enter it.
TEST_F(RegeditTest, ALinkLoopExportsInBoundedSize) {
  // This is a hive in Wine's text format: backslashes in key names are doubled, and names are
  // relative to the user root.
  std::string hive =
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n";
  hive += "\n[Software\\\\Loop] 1\n\"v\"=\"value\"\n";
  // Back and Again both link to Loop, so following them would enter Loop again and again without
  // end.
  for (const char* name : {"Back", "Again"})
    hive += "\n[Software\\\\Loop\\\\" + std::string(name) +
            "] 1\n#link\n\"SymbolicLinkValue\"=" + LinkTo("Software\\Loop") + "\n";
  hive += "\n[Software\\\\Loop\\\\Child] 1\n\"w\"=dword:00000001\n";
  // Up links to Software, the parent of the exported key.
  hive += "\n[Software\\\\Loop\\\\Child\\\\Up] 1\n#link\n\"SymbolicLinkValue\"=" + LinkTo("Software") + "\n";
  // The hive is written directly into the prefix, so the links exist without going through any
  // registry call.
  testsupport::writeFile(prefix_.root() / "user.reg", hive);
  // This read proves the links resolve through Back, Again and Back again before the export runs.
  ASSERT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Loop\\Back\\Again\\Back", "v"), "value");

  ASSERT_EQ(regedit("/e " + quoted(scratch_ / "loop.reg") + " 'HKEY_CURRENT_USER\\Software\\Loop'"), 0);
  const std::string text = testsupport::readFile(scratch_ / "loop.reg");
  // Back and Again must be absent from the expected text below, because both lead back to Loop.
  EXPECT_LT(text.size(), 4096u);
  EXPECT_EQ(text,
            "REGEDIT4\r\n"
            "\r\n[HKEY_CURRENT_USER\\Software\\Loop]\r\n\"v\" = \"value\"\r\n"
            "\r\n[HKEY_CURRENT_USER\\Software\\Loop\\Child]\r\n\"w\" = dword:00000001\r\n"
            // Up leads to Software, which is not being exported: it is entered, and stops at Loop.
            "\r\n[HKEY_CURRENT_USER\\Software\\Loop\\Child\\Up]\r\n");
  // The whole user root too ends, every key once on each path.
  ASSERT_EQ(regedit("/e " + quoted(scratch_ / "all.reg") + " HKEY_CURRENT_USER"), 0);
  EXPECT_LT(fs::file_size(scratch_ / "all.reg"), 4096u);
}

// An export is whole or not made: a key it cannot write (deeper than 512 levels, reached through a
// link, or a name holding a line break, which a section header cannot carry) fails it, and the file
// stays as it was.
TEST_F(RegeditTest, AnExportThatCannotBeWholeFailsAndLeavesTheFile) {
  std::string errors;
  // A line break in a key's name.
  ASSERT_EQ(RegWriteValue(HKEY_CURRENT_USER, "Software\\Line\nBreak", "v", REG_SZ, "x", 2), ERROR_SUCCESS);
  EXPECT_EQ(regedit("/e " + quoted(scratch_ / "line.reg") + " 'HKEY_CURRENT_USER\\Software'", &errors), 1);
  // The message shows the newline escaped as \n, so the error line stays whole.
  EXPECT_NE(errors.find("the key \"HKEY_CURRENT_USER\\Software\\Line\\nBreak\" holds a line break"), std::string::npos)
      << errors;
  EXPECT_FALSE(fs::exists(scratch_ / "line.reg"));

  // Two chains of 300 levels, the first ending in a link to the second: 600 levels through it.
  std::string hive =
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n";
  // Both chains are built with doubled backslashes, as the hive format requires.
  std::string first = "Software\\\\Deep", second = "Software\\\\Far";
  for (int level = 0; level < 300; ++level) {
    first += "\\\\a";
    second += "\\\\b";
  }
  hive += "\n[" + first + "\\\\Link] 1\n#link\n\"SymbolicLinkValue\"=" + LinkTo("Software\\Far") + "\n";
  hive += "\n[" + second + "] 1\n\"v\"=\"far\"\n";
  hive += "\n[Software\\\\Fine] 1\n\"v\"=\"fine\"\n";
  testsupport::writeFile(prefix_.root() / "user.reg", hive);
  // An existing file lets the test show that a failed export leaves it untouched.
  testsupport::writeFile(scratch_ / "earlier.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Earlier]\r\n");
  EXPECT_EQ(regedit("/e " + quoted(scratch_ / "earlier.reg") + " HKEY_CURRENT_USER", &errors), 1);
  EXPECT_NE(errors.find("cannot export HKEY_CURRENT_USER whole: the key \"HKEY_CURRENT_USER\\Software\\Deep\\a"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("lies deeper than 512 levels"), std::string::npos) << errors;
  EXPECT_EQ(testsupport::readFile(scratch_ / "earlier.reg"), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Earlier]\r\n");
  // A failed export to a new name must not create the file at all.
  EXPECT_EQ(regedit("/e " + quoted(scratch_ / "new.reg") + " HKEY_CURRENT_USER", &errors), 1);
  EXPECT_FALSE(fs::exists(scratch_ / "new.reg"));
  // What holds no such key still exports.
  EXPECT_EQ(regedit("/e " + quoted(scratch_ / "fine.reg") + " 'HKEY_CURRENT_USER\\Software\\Fine'"), 0);
}

// Windows keeps keys to 512 levels: a deeper one is refused with its line, and the hive is as it was.
TEST_F(RegeditTest, KeysDeeperThan512LevelsAreRefusedAtImport) {
  // Levels count from Software as level 1, so deepKey(3) is HKEY_CURRENT_USER\Software\k\k.
  auto deepKey = [](int levels) {
    std::string path = "HKEY_CURRENT_USER\\Software";
    for (int i = 1; i < levels; ++i) path += "\\k";
    return path;
  };
  set("Software\\Before", "v", REG_SZ, std::string("x\0", 2));
  // The raw bytes of the hive are compared afterwards, so even a partial write would be caught.
  const std::string before = testsupport::readFile(prefix_.root() / "user.reg");
  testsupport::writeFile(scratch_ / "deep.reg", "REGEDIT4\r\n\r\n[" + deepKey(600) + "]\r\n\"v\"=\"too deep\"\r\n");
  std::string errors;
  EXPECT_EQ(regedit("/s " + quoted(scratch_ / "deep.reg"), &errors), 2);
  // Only the first 300 characters are printed, because the refused key path alone runs past a
  // thousand characters.
  EXPECT_NE(errors.find("line 3: a key deeper than 512 levels"), std::string::npos) << errors.substr(0, 300);
  EXPECT_EQ(testsupport::readFile(prefix_.root() / "user.reg"), before);

  // 512 levels is the limit itself, and is taken.
  testsupport::writeFile(scratch_ / "limit.reg", "REGEDIT4\r\n\r\n[" + deepKey(512) + "]\r\n\"v\"=\"deepest\"\r\n");
  EXPECT_EQ(regedit("/s " + quoted(scratch_ / "limit.reg")), 0);
  // substr(18) drops "HKEY_CURRENT_USER\", which is 17 characters plus the backslash, leaving the
  // path relative to the root.
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, deepKey(512).substr(18), "v"), "deepest");
}

}  // namespace
