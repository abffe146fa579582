// Removal with backups and the restore from the history: files, folders and registry items go and
// come back whole; failures take their rows back; nothing is removed that could not be saved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <regex>
#include <set>

#include "common/protected_db/protected_file.h"
#include "platform/files.h"
#include "tunedesk/spyware/registry_values.h"

#include "tests/spyware_engine/removal_fixture.h"

namespace spyware_tests {
namespace {

using spyware::FileHit;
using spyware::RegistryHit;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Bytes of every value, so a copy that loses or changes one is seen.
std::string AllBytes(size_t size) {
  // The string is sized first and then filled, so embedded NUL bytes are kept.
  std::string bytes(size, '\0');
  // Each byte comes from its index: i = 1 gives 131, i = 2 gives 262 & 0xFF = 6. Adding i / 256
  // shifts each 256-byte block, so i = 256 gives 1 instead of repeating block 0's 0.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
  return bytes;
}

// Tests here share RemovalTest's machine and its Remove, History and Restore helpers.
class Removal : public RemovalTest {
 protected:
  // A value and a whole key in the registry, and the tree of the two as traces of one program.
  // The backup database and the changes a failed write-back kept for its next opening.
  void RemoveBackups() const {
    // Every file in the backup folder whose name begins with the database's file name is deleted,
    // so companion files left by a failed write-back go along with the database itself.
    const fs::path file = machine.host(machine.backupPath());
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
      if (entry.path().filename().string().starts_with(file.filename().string())) fs::remove(entry.path());
  }

  // Writes value v under Software\Unsaved and value w in the subkey Whole. It returns a
  // one-program tree whose row 0 is the value and row 1 is the whole key, the order the tests
  // index. EXPECT is used because ASSERT cannot appear in a function that returns a value.
  static spyware::HitTree UnsavedTraces() {
    EXPECT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, "Software\\Unsaved", "v", "x"), 0);
    EXPECT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, "Software\\Unsaved\\Whole", "w", "y"), 0);
    return Tree({{"Unsaved",
                  {},
                  {{spyware::kRootCurrentUser, "Software\\Unsaved", "v", ""},
                   {spyware::kRootCurrentUser, "Software\\Unsaved\\Whole", "", ""}}}});
  }
};

TEST_F(Removal, FilesAndAFolderTreeGoIntoTheQuarantineAndComeBackByteForByte) {
  // A 12 MiB file built by AllBytes, so any lost or changed byte shows.
  const std::string big = AllBytes(12 * 1024 * 1024);
  // substr(7) drops the seven characters of "C:\\spy\\", leaving the bare name with its Hangul,
  // apostrophe, brackets and semicolon.
  const std::string odd = "C:\\spy\\스파이's (file) ;-).txt";
  machine.WriteFile("C:\\spy\\a.exe", AllBytes(4096));
  machine.WriteFile("C:\\spy\\big.dat", big);
  machine.WriteFile(odd, "an odd name");
  machine.WriteFile("C:\\Program Files\\Spy\\y.txt", "y");
  machine.WriteFile("C:\\Program Files\\Spy\\sub\\deeper\\x.ini", "[x]");
  fs::create_directories(machine.host("C:\\Program Files\\Spy\\sub\\empty"));

  // Three file rows and one folder row; an empty name stands for the folder itself with everything
  // below it.
  const RecordingRemovalSink run =
      Remove({{"Spy Program",
               {{"C:/spy", "a.exe"}, {"C:/spy", "big.dat"}, {"C:/spy", odd.substr(7)}, {"C:/Program Files/Spy", ""}}}});
  EXPECT_EQ(run.summary.handled, 4u);
  EXPECT_EQ(run.summary.removed, 4u);
  EXPECT_EQ(run.summary.error, "");
  // Each row that was handled is left unchecked-for-removal, no longer pending.
  for (const spyware::RemovalRow& row : run.rows) EXPECT_FALSE(row.pending);
  ASSERT_FALSE(run.working.empty());
  // The program is announced with the type Tree gives by default.
  EXPECT_EQ(run.working[0], std::make_pair(std::string("Spy Program"), std::string("adware")));
  EXPECT_FALSE(machine.Exists("C:\\spy\\a.exe"));
  EXPECT_FALSE(machine.Exists(odd));
  EXPECT_FALSE(machine.Exists("C:\\Program Files\\Spy"));

  // A single backup row for the program, holding a local time in the form YYYY-MM-DD hh:mm:ss.
  const auto backups = machine.BackupRows("SELECT idx, spyware_name, time FROM spyware_backup;");
  ASSERT_THAT(backups, SizeIs(1));
  EXPECT_TRUE(std::regex_match(backups[0], std::regex("1\\|Spy Program\\|\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")))
      << backups[0];
  // The folders innermost first, each after its files.
  EXPECT_THAT(machine.BackupRows("SELECT path FROM spyware_dir ORDER BY file_idx;"),
              ElementsAre("C:/Program Files/Spy/sub/deeper", "C:/Program Files/Spy/sub/empty",
                          "C:/Program Files/Spy/sub", "C:/Program Files/Spy"));
  // File rows follow the order of the traces. Inside the folder, the deeper x.ini comes before
  // y.txt at the top.
  EXPECT_THAT(machine.BackupRows("SELECT old_path FROM spyware_file ORDER BY file_idx;"),
              ElementsAre("C:/spy/a.exe", "C:/spy/big.dat", "C:/spy/" + odd.substr(7),
                          "C:/Program Files/Spy/sub/deeper/x.ini", "C:/Program Files/Spy/y.txt"));
  // Each quarantine copy is named by 32 upper-case hex digits plus .zf in the install folder's
  // file_backup.
  for (const std::string& copy : machine.BackupRows("SELECT cur_path FROM spyware_file;"))
    EXPECT_TRUE(std::regex_match(copy, std::regex(R"(C:\\Program Files\\Teskarun\\file_backup\\[0-9A-F]{32}\.zf)")))
        << copy;
  // Five copies: three loose files and the two files inside the folder.
  EXPECT_THAT(machine.QuarantineCopies(), SizeIs(5));

  const auto history = History();
  ASSERT_THAT(history, SizeIs(1));
  // The history title is the backup row's time (its last column), three spaces, then the program
  // name.
  EXPECT_EQ(history[0].title, backups[0].substr(backups[0].rfind('|') + 1) + "   Spy Program");
  // Nine items: five files and four folders.
  EXPECT_THAT(history[0].items, SizeIs(9));
  const RecordingRestoreSink restore = Restore(history);
  EXPECT_EQ(restore.summary.databaseError, "");
  EXPECT_THAT(restore.summary.restored, SizeIs(9));
  EXPECT_THAT(restore.summary.emptiedGroups, ElementsAre(0u));
  EXPECT_EQ(machine.ReadFile("C:\\spy\\a.exe"), AllBytes(4096));
  // The comparison is wrapped in EXPECT_TRUE so a failure does not print 12 MiB.
  EXPECT_TRUE(machine.ReadFile("C:\\spy\\big.dat") == big);
  EXPECT_EQ(machine.ReadFile(odd), "an odd name");
  EXPECT_EQ(machine.ReadFile("C:\\Program Files\\Spy\\sub\\deeper\\x.ini"), "[x]");
  // The empty folder had no file and comes back from its folder row alone.
  EXPECT_TRUE(platform::directoryExists("C:\\Program Files\\Spy\\sub\\empty"));
  // A full restore clears every table, every copy and the history.
  ExpectNoBackups();
  EXPECT_THAT(machine.QuarantineCopies(), IsEmpty());
  EXPECT_THAT(History(), IsEmpty());
}

// Restore must make parents before children whatever order the folder rows come in; the second
// round swaps the two rows' paths so the outer folder comes first.
TEST_F(Removal, ANestedFolderPairComesBackWhateverTheOrderOfItsRows) {
  for (const bool outerFirst : {false, true}) {
    machine.WriteFile("C:\\nest\\outer\\inner\\f.txt", "f");
    // Removing outer also removes inner, and inner's row is written first.
    Remove({{"Nest", {{"C:/nest/outer", ""}}}});
    ASSERT_FALSE(machine.Exists("C:\\nest\\outer"));
    if (outerFirst) {
      // The CASE swaps the two paths in one statement, so neither update sees the other's result.
      machine.ChangeBackups(
          "UPDATE spyware_dir SET path = CASE path WHEN 'C:/nest/outer' THEN 'C:/nest/outer/inner' "
          "ELSE 'C:/nest/outer' END;");
    }
    EXPECT_EQ(machine.BackupRows("SELECT path FROM spyware_dir ORDER BY file_idx;")[0],
              outerFirst ? "C:/nest/outer" : "C:/nest/outer/inner");
    Restore(History());
    EXPECT_EQ(machine.ReadFile("C:\\nest\\outer\\inner\\f.txt"), "f") << outerFirst;
    // The tables are empty again, so the second round starts without rows.
    ExpectNoBackups();
  }
}

// A key holding values of every type with a text form, plus names with an apostrophe and the
// default value.
TEST_F(Removal, AKeyIsSavedWithValuesOfEveryKeptTypeAndComesBack) {
  using platform::HKEY_CURRENT_USER;
  const std::string key = "Software\\Spy Key";
  const std::string text = "say \"hi\" 'now' \\ 한글\r\nnext line";
  const std::string blob = std::string("\x00\x01\xFF\x7F\x00", 5) + "binary";
  // A REG_SZ value's bytes include its terminating NUL.
  WriteValue(HKEY_CURRENT_USER, key, "Text", platform::REG_SZ, text + '\0');
  // 19 bytes: the 18 characters of %SystemRoot%\x.dll plus its NUL.
  WriteValue(HKEY_CURRENT_USER, key, "Expand", platform::REG_EXPAND_SZ, std::string("%SystemRoot%\\x.dll\0", 19));
  // These four bytes read as a little-endian DWORD are 4294967295, the number stored in the row
  // below.
  WriteValue(HKEY_CURRENT_USER, key, "Number", platform::REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4));
  WriteValue(HKEY_CURRENT_USER, key, "Blob", platform::REG_BINARY, blob);
  // 15 bytes: "one\0" and "two\0" are 4 each, "three\0" is 6, and the final NUL ends the list.
  WriteValue(HKEY_CURRENT_USER, key, "List", platform::REG_MULTI_SZ, std::string("one\0two\0three\0\0", 15));
  WriteValue(HKEY_CURRENT_USER, key, "It's", platform::REG_SZ, std::string("apostrophe\0", 11));
  WriteValue(HKEY_CURRENT_USER, key, "", platform::REG_SZ, std::string("default\0", 8));

  // Empty name and data make the hit the whole key; the subkey is given upper-cased as detection
  // reports it.
  const RecordingRemovalSink run = Remove({{"Key", {}, {{spyware::kRootCurrentUser, "SOFTWARE\\SPY KEY", "", ""}}}});
  EXPECT_EQ(run.summary.removed, 1u);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key));
  // Registry row 1 belongs to backup row 1, root 4 being HKEY_CURRENT_USER.
  EXPECT_THAT(machine.BackupRows("SELECT reg_idx, idx, root, subkey FROM spyware_registry;"),
              ElementsAre("1|1|4|SOFTWARE\\SPY KEY"));
  // Each kind with a text form is stored in it; an expandable string, which has none of its own,
  // is kept whole with its type.
  EXPECT_THAT(machine.BackupRows("SELECT reg_idx, name, type, value FROM registry_regvalue ORDER BY rowid;"),
              ElementsAre("1||1|default", "1|Blob|3|AAH/fwBiaW5hcnk=", "1|Expand|5|2:JVN5c3RlbVJvb3QlXHguZGxsAA==",
                          "1|It's|1|apostrophe", "1|List|4|one", "1|List|4|two", "1|List|4|three",
                          "1|Number|2|4294967295", "1|Text|1|" + text));

  Restore(History());
  const std::string stored = text + '\0';
  // The text comes back with its terminating NUL.
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key, "Text"), (RawValue{platform::REG_SZ, {stored.begin(), stored.end()}}));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key, "Number")->data, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key, "Blob"), (RawValue{platform::REG_BINARY, {blob.begin(), blob.end()}}));
  const std::string list("one\0two\0three\0\0", 15);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key, "List"), (RawValue{platform::REG_MULTI_SZ, {list.begin(), list.end()}}));
  EXPECT_EQ(platform::RegReadString(HKEY_CURRENT_USER, key, "It's"), "apostrophe");
  EXPECT_EQ(platform::RegReadString(HKEY_CURRENT_USER, key, ""), "default");
  const std::string expand("%SystemRoot%\\x.dll\0", 19);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key, "Expand"),
            (RawValue{platform::REG_EXPAND_SZ, {expand.begin(), expand.end()}}));
  ExpectNoBackups();
}

// Values whose type or bytes the text forms cannot hold come back byte for byte, whether the whole
// key or the one value was taken.
TEST_F(Removal, ValuesWithoutATextFormComeBackByteForByte) {
  using platform::HKEY_CURRENT_USER;
  // Each case is one value name, a raw type number and the exact bytes written.
  struct Case {
    const char* name;
    uint32_t type;
    std::string data;
  };
  // None of these fits a text form: types without one, DWORDs of 2 and 5 bytes, multi-strings with
  // a gap, with no strings or without an end, strings without a NUL or with bytes after it, and
  // unknown types 77 and 0xFFFFFFFF.
  const std::vector<Case> cases = {
      {"Qword", platform::REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
      {"None", platform::REG_NONE, std::string("\x00\xFFnone", 6)},
      {"EmptyNone", platform::REG_NONE, ""},
      {"Link", platform::REG_LINK, std::string("\\\0R\0e\0g\0", 8)},
      {"Resources", platform::REG_RESOURCE_LIST, std::string("\x01\x00\x00\x00\x05", 5)},
      {"BigEndian", platform::REG_DWORD_BIG_ENDIAN, std::string("\x00\x00\x01\x02", 4)},
      {"ShortDword", platform::REG_DWORD, std::string("\x07\x00", 2)},
      {"LongDword", platform::REG_DWORD, std::string("\x07\x00\x00\x00\x09", 5)},
      {"Gaps", platform::REG_MULTI_SZ, std::string("one\0\0three\0\0", 12)},
      {"NoStrings", platform::REG_MULTI_SZ, std::string("\0", 1)},
      {"Unended", platform::REG_MULTI_SZ, std::string("one\0two", 7)},
      {"Expand", platform::REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 10)},
      {"NoNul", platform::REG_SZ, "unended"},
      {"Tail", platform::REG_SZ, std::string("text\0tail\0", 10)},
      {"EmptyString", platform::REG_SZ, ""},
      {"Type 77", 77, std::string("\xDE\xAD", 2)},
      {"Type max", 0xFFFFFFFFu, "x"},
  };
  // First the whole key is removed, then each value on its own from a second key.
  for (const bool oneValue : {false, true}) {
    const std::string key = oneValue ? "Software\\Values One" : "Software\\Values All";
    for (const Case& c : cases) WriteValue(HKEY_CURRENT_USER, key, c.name, c.type, c.data);
    if (oneValue) {
      std::vector<RegistryHit> hits;
      // One hit per value name, on the key upper-cased as detection gives it.
      for (const Case& c : cases) hits.push_back({spyware::kRootCurrentUser, platform::asciiUppered(key), c.name, ""});
      Remove({{"Values", {}, hits}});
    } else {
      Remove({{"Values", {}, {{spyware::kRootCurrentUser, platform::asciiUppered(key), "", ""}}}});
      EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key));
    }
    // After removal none of the values can be read.
    for (const Case& c : cases) EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, key, c.name)) << c.name;
    const RecordingRestoreSink restore = Restore(History());
    // Group 0 is emptied only when every item came back.
    EXPECT_THAT(restore.summary.emptiedGroups, ElementsAre(0u));
    // Type and bytes must both match what was written.
    for (const Case& c : cases)
      EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key, c.name), (RawValue{c.type, {c.data.begin(), c.data.end()}}))
          << c.name << (oneValue ? " (one value)" : " (whole key)");
    // The tables are empty before the second round.
    ExpectNoBackups();
  }
}

// A row of kind kSavedWhole must start with a type number and a colon. Rows with no colon, an
// empty or non-numeric type, 4294967296 (just past 32 bits), -1, or data that cannot be read after
// a valid type all throw.
TEST(SavedRegistryValues, ARowKeptWholeThatLostItsTypeIsRefused) {
  for (const char* text : {"AAAA", ":AAAA", "x:AAAA", "4294967296:AAAA", "-1:AAAA", "7:!!"}) {
    EXPECT_THROW(spyware::ValuesOfRows({{"v", spyware::kSavedWhole, text}}), std::invalid_argument) << text;
  }
}

// Only the named value is removed and saved; the key and its other value stay.
TEST_F(Removal, ANamedValueIsTheOnlyThingSavedAndRemoved) {
  using platform::HKEY_CURRENT_USER;
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  ASSERT_EQ(platform::RegWriteString(HKEY_CURRENT_USER, run, "Spy's Agent", "C:\\spy.exe"), 0);
  ASSERT_EQ(platform::RegWriteString(HKEY_CURRENT_USER, run, "Keep", "C:\\keep.exe"), 0);

  // The hit carries the value's data as detection found it.
  Remove({{"Agent", {}, {{spyware::kRootCurrentUser, platform::asciiUppered(run), "Spy's Agent", "C:\\spy.exe"}}}});
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, run, "Spy's Agent"));
  EXPECT_EQ(platform::RegReadString(HKEY_CURRENT_USER, run, "Keep"), "C:\\keep.exe");
  // The row keeps name, type and data with the apostrophe as written.
  EXPECT_THAT(machine.BackupRows("SELECT name, type, value FROM registry_regvalue;"),
              ElementsAre("Spy's Agent|1|C:\\spy.exe"));

  Restore(History());
  EXPECT_EQ(platform::RegReadString(HKEY_CURRENT_USER, run, "Spy's Agent"), "C:\\spy.exe");
  ExpectNoBackups();
}

// A key with values, a child with a DWORD, a grandchild with a Hangul and apostrophe name, and an
// empty child.
TEST_F(Removal, AKeyWithTwoLevelsOfSubKeysComesBackWhole) {
  using platform::HKEY_LOCAL_MACHINE;
  const std::string top = "Software\\SpyTree";
  ASSERT_EQ(platform::RegWriteString(HKEY_LOCAL_MACHINE, top, "top", "1"), 0);
  ASSERT_EQ(platform::RegWriteDword(HKEY_LOCAL_MACHINE, top + "\\Settings", "Interval", 3600), 0);
  const std::string upload = top + "\\Settings\\Upload 업로드's";
  ASSERT_EQ(platform::RegWriteString(HKEY_LOCAL_MACHINE, upload, "Server", "spy.example"), 0);
  // The literal is split so \0 is not followed by digits that would join it into one octal escape;
  // 8 bytes are "80\0", "443\0" and the final NUL.
  WriteValue(HKEY_LOCAL_MACHINE, upload, "Ports", platform::REG_MULTI_SZ,
             std::string("80\0"
                         "443\0\0",
                         8));
  CreateKey(HKEY_LOCAL_MACHINE, top + "\\Empty");

  // A single whole-key hit must save the key's whole tree.
  Remove({{"Tree", {}, {{spyware::kRootLocalMachine, "SOFTWARE\\SPYTREE", "", ""}}}});
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, top));
  // One row per key, each parent before its children. The top key is kept as given upper-cased,
  // and the keys below keep their stored case.
  EXPECT_THAT(machine.BackupRows("SELECT subkey FROM spyware_registry ORDER BY reg_idx;"),
              ElementsAre("SOFTWARE\\SPYTREE", "SOFTWARE\\SPYTREE\\Empty", "SOFTWARE\\SPYTREE\\Settings",
                          "SOFTWARE\\SPYTREE\\Settings\\Upload 업로드's"));

  Restore(History());
  EXPECT_EQ(platform::RegReadString(HKEY_LOCAL_MACHINE, top, "top"), "1");
  EXPECT_EQ(platform::RegReadDword(HKEY_LOCAL_MACHINE, top + "\\Settings", "Interval"), 3600u);
  EXPECT_EQ(platform::RegReadString(HKEY_LOCAL_MACHINE, upload, "Server"), "spy.example");
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, upload, "Ports")->data,
            (std::vector<uint8_t>{'8', '0', 0, '4', '4', '3', 0, 0}));
  // The empty child comes back too.
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, top + "\\Empty"));
  ExpectNoBackups();
}

// Each program of a run gets its own backup row, and a later run for the same program adds a new
// one instead of reusing it.
TEST_F(Removal, EachProgramGetsOneBackupRowPerRun) {
  for (const char* name : {"a", "b", "c", "d"}) machine.WriteFile(std::string("C:\\spy\\") + name, name);
  CreateKey(platform::HKEY_CURRENT_USER, "Software\\One");
  Remove({{"One", {{"C:/spy", "a"}, {"C:/spy", "b"}}, {{spyware::kRootCurrentUser, "SOFTWARE\\ONE", "", ""}}},
          {"Two's \"Bar\"; 둘", {{"C:/spy", "c"}}}});
  // The name with quotes, a semicolon and Hangul is stored as given.
  EXPECT_THAT(machine.BackupRows("SELECT idx, spyware_name FROM spyware_backup ORDER BY idx;"),
              ElementsAre("1|One", "2|Two's \"Bar\"; 둘"));
  // File rows point at their program's backup row: a and b at 1, c at 2.
  EXPECT_THAT(machine.BackupRows("SELECT idx FROM spyware_file ORDER BY file_idx;"), ElementsAre("1", "1", "2"));
  Remove({{"One", {{"C:/spy", "d"}}}});
  EXPECT_THAT(machine.BackupRows("SELECT idx, spyware_name FROM spyware_backup ORDER BY idx;"),
              ElementsAre("1|One", "2|Two's \"Bar\"; 둘", "3|One"));
  const auto history = History();
  // The history title ends with three spaces and the name.
  EXPECT_TRUE(std::any_of(history.begin(), history.end(), [](const spyware::HistoryGroup& group) {
    return group.title.ends_with("   Two's \"Bar\"; 둘");
  }));
}

// While a wineserver runs on the prefix, the removal is refused with a message naming wineserver
// -k. Nothing is handled, no backup database is made, and the rows stay pending for a later run.
TEST_F(Removal, NothingIsRemovedWhileAWineserverHoldsTheRegistry) {
  machine.WriteFile("C:\\spy\\held.exe", "held");
  CreateKey(platform::HKEY_CURRENT_USER, "Software\\Held");
  ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, "Software\\Held", "v", "x"), 0);
  spyware::HitTree tree = Tree({{"Held",
                                 {{"C:/spy", "held.exe"}},
                                 {{spyware::kRootCurrentUser, "SOFTWARE\\HELD", "", ""},
                                  {spyware::kRootCurrentUser, "SOFTWARE\\HELD", "v", ""}}}});
  {
    // The server lives only inside this block.
    RunningWineserver wineserver(machine.prefix().root());
    const RecordingRemovalSink run = Remove(tree);
    EXPECT_THAT(run.summary.refusal, HasSubstr("wineserver -k"));
    EXPECT_EQ(run.summary.handled, 0u);
    EXPECT_THAT(run.rows, IsEmpty());
    // The same tree can be used again because its rows are still pending.
    EXPECT_TRUE(tree.Groups()[0].rows[0].pending);
  }
  EXPECT_EQ(machine.ReadFile("C:\\spy\\held.exe"), "held");
  EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, "Software\\Held", "v"), "x");
  EXPECT_FALSE(platform::fileExists(spyware::BackupDatabasePath(machine.installDir())));
  // Once the registry may be written again, the same rows are removed.
  const RecordingRemovalSink again = Remove(tree);
  EXPECT_EQ(again.summary.refusal, "");
  // Three rows: the file, the key and the value.
  EXPECT_EQ(again.summary.removed, 3u);
  EXPECT_FALSE(machine.Exists("C:\\spy\\held.exe"));
  EXPECT_FALSE(KeyExists(platform::HKEY_CURRENT_USER, "Software\\Held"));
}

TEST_F(Removal, RegistryItemsWhoseHiveCannotBeSavedStayWithoutRowsAndChecked) {
  using platform::faults::FileOperation;
  // The hive's save is one of the later replacements of a run: each run fails another one.
  bool hiveSaveFailed = false;
  // failAfter makes the commit after `passing` successful ones fail with a full disk. Each pass
  // moves the failure one step later, up to 16 passes, until a pass reports the registry save
  // error.
  for (int passing = 0; passing < 16 && !hiveSaveFailed; ++passing) {
    SCOPED_TRACE("the replacement after " + std::to_string(passing) + " fails");
    spyware::HitTree tree = UnsavedTraces();
    platform::faults::failAfter(FileOperation::Commit, passing, platform::ERROR_DISK_FULL);
    const RecordingRemovalSink run = Remove(tree);
    platform::faults::clearFaults();
    // Only the pass whose failure hit the hive's save is checked in detail; earlier passes failed
    // some other replacement.
    if (run.summary.error.find("registry could not be saved") != std::string::npos) {
      hiveSaveFailed = true;
      // Nothing is removed, both rows stay pending, both items stay in the hive, and no backup
      // rows remain.
      EXPECT_EQ(run.summary.removed, 0u);
      EXPECT_TRUE(tree.Groups()[0].rows[0].pending);
      EXPECT_TRUE(tree.Groups()[0].rows[1].pending);
      EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, "Software\\Unsaved", "v"), "x");
      EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, "Software\\Unsaved\\Whole", "w"), "y");
      ExpectNoBackups();
      // Once the hive can be saved again, the same rows are removed.
      const RecordingRemovalSink again = Remove(tree);
      EXPECT_EQ(again.summary.removed, 2u);
      EXPECT_FALSE(KeyExists(platform::HKEY_CURRENT_USER, "Software\\Unsaved\\Whole"));
    }
    // Backup files are cleared so the next pass starts with no database; UnsavedTraces writes the
    // items afresh.
    RemoveBackups();
  }
  EXPECT_TRUE(hiveSaveFailed) << "no run reached the hive's save";
}

// The registry pass writes its items' rows back once, before the hives are saved: a write-back
// that fails at any step leaves each item in the hive or named by its rows, never gone from both,
// and an item left in the hive stays checked.
TEST_F(Removal, RegistryItemsWhoseRowsCannotBeWrittenBackStayInTheHive) {
  using platform::faults::FileOperation;
  bool everyStepPassed = false;
  // The failure moves one commit later each pass, until a run ends with no error, meaning every
  // step passed.
  for (int passing = 0; passing < 16 && !everyStepPassed; ++passing) {
    SCOPED_TRACE("the replacement after " + std::to_string(passing) + " fails");
    spyware::HitTree tree = UnsavedTraces();
    platform::faults::failAfter(FileOperation::Commit, passing, platform::ERROR_DISK_FULL);
    const RecordingRemovalSink run = Remove(tree);
    platform::faults::clearFaults();
    everyStepPassed = run.summary.error.empty();
    const bool valueStays = platform::RegReadString(platform::HKEY_CURRENT_USER, "Software\\Unsaved", "v") == "x";
    const bool keyStays = KeyExists(platform::HKEY_CURRENT_USER, "Software\\Unsaved\\Whole");
    // A run whose failure came before the database's first write leaves no database and so no
    // rows.
    const std::vector<std::string> saved =
        fs::exists(machine.host(machine.backupPath()))
            ? machine.BackupRows(
                  "SELECT subkey || '|' || name FROM spyware_registry JOIN registry_regvalue "
                  "USING(reg_idx) ORDER BY subkey, name;")
            : std::vector<std::string>{};
    // True when the joined key and name appear among the saved rows.
    const auto savedRow = [&](const std::string& row) { return std::count(saved.begin(), saved.end(), row) != 0; };
    EXPECT_TRUE(valueStays || savedRow("Software\\Unsaved|v")) << "the value is gone and no row keeps it";
    EXPECT_TRUE(keyStays || savedRow("Software\\Unsaved\\Whole|w")) << "the key is gone and no row keeps it";
    // A row stays pending exactly when its item is still in the hive.
    EXPECT_EQ(tree.Groups()[0].rows[0].pending, valueStays);
    EXPECT_EQ(tree.Groups()[0].rows[1].pending, keyStays);
    // Removed counts the items gone from the hive; for example, the value gone and the key still
    // there gives 1.
    EXPECT_EQ(run.summary.removed, (valueStays ? 0u : 1u) + (keyStays ? 0u : 1u));
    RemoveBackups();
  }
  EXPECT_TRUE(everyStepPassed) << "the run made more replacements than the walk tries";
}

// A group's registry items come back in one save of the hive, and their rows go only with it: a
// save that fails leaves them out of the hive and in the history, and never one gone from both.
TEST_F(Removal, RestoredRegistryItemsWhoseHiveCannotBeSavedKeepTheirRows) {
  using platform::faults::FileOperation;
  bool hiveSaveFailed = false;
  // The items are first removed without faults. Then the restore's commit after `passing`
  // successful ones fails, one step later each pass, until a pass fails at the hive's save.
  for (int passing = 0; passing < 16 && !hiveSaveFailed; ++passing) {
    SCOPED_TRACE("the replacement after " + std::to_string(passing) + " fails");
    spyware::HitTree tree = UnsavedTraces();
    ASSERT_EQ(Remove(tree).summary.removed, 2u);
    platform::faults::failAfter(FileOperation::Commit, passing, platform::ERROR_DISK_FULL);
    const RecordingRestoreSink run = Restore(History());
    platform::faults::clearFaults();
    const bool valueBack = platform::RegReadString(platform::HKEY_CURRENT_USER, "Software\\Unsaved", "v") == "x";
    const bool keyBack = platform::RegReadString(platform::HKEY_CURRENT_USER, "Software\\Unsaved\\Whole", "w") == "y";
    const int rows = machine.BackupCount("spyware_registry");
    EXPECT_TRUE(valueBack || rows > 0) << "the value is gone and no row keeps it";
    EXPECT_TRUE(keyBack || rows > 0) << "the key is gone and no row keeps it";
    // No item restored and no database error means the failure hit the hive's save: both items are
    // still out, both rows remain, and the group is not emptied.
    if (run.summary.restored.empty() && run.summary.databaseError.empty()) {
      hiveSaveFailed = true;
      EXPECT_FALSE(valueBack);
      EXPECT_FALSE(keyBack);
      EXPECT_EQ(rows, 2);
      EXPECT_THAT(run.summary.emptiedGroups, IsEmpty());
      // Once the hive can be saved again, the same items come back.
      const RecordingRestoreSink again = Restore(History());
      EXPECT_THAT(again.summary.restored, SizeIs(2));
      EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, "Software\\Unsaved\\Whole", "w"), "y");
      EXPECT_EQ(machine.BackupCount("spyware_registry"), 0);
    }
    // Deleting the database makes the next pass's removal start from no rows.
    fs::remove(machine.host(machine.backupPath()));
  }
  EXPECT_TRUE(hiveSaveFailed) << "no run reached the hive's save";
}

// One quarantine copy is overwritten with plain text, so it cannot be decrypted. Restore brings
// back the other file and keeps the damaged item, its copy and its group.
TEST_F(Removal, ACopyThatCannotBeDecryptedKeepsItsItemAndGroup) {
  machine.WriteFile("C:\\spy\\one", "1");
  machine.WriteFile("C:\\spy\\two", "2");
  Remove({{"Pair", {{"C:/spy", "one"}, {"C:/spy", "two"}}}});
  // The copy's path is read from the file row of C:/spy/two.
  const std::string damaged =
      machine.BackupRows("SELECT cur_path FROM spyware_file WHERE old_path = 'C:/spy/two';").at(0);
  // The machine path of the copy is overwritten in place.
  machine.WriteFile(damaged, "this is no protected file");

  const RecordingRestoreSink first = Restore(History());
  EXPECT_THAT(first.summary.restored, SizeIs(1));
  EXPECT_THAT(first.summary.emptiedGroups, IsEmpty());
  EXPECT_EQ(machine.ReadFile("C:\\spy\\one"), "1");
  EXPECT_FALSE(machine.Exists("C:\\spy\\two"));
  EXPECT_EQ(machine.BackupCount("spyware_backup"), 1);
  EXPECT_THAT(machine.BackupRows("SELECT old_path FROM spyware_file;"), ElementsAre("C:/spy/two"));
  EXPECT_TRUE(machine.Exists(damaged));
  const auto history = History();
  ASSERT_THAT(history, SizeIs(1));
  EXPECT_THAT(history[0].items, SizeIs(1));
}

// One quarantine copy is deleted. Restore brings back the other file, names the missing copy by
// its item's row and path, and keeps its row so the history still shows it.
TEST_F(Removal, ACopyThatIsGoneKeepsItsRowAndIsNamedWhileTheRestComesBack) {
  machine.WriteFile("C:\\spy\\gone", "g");
  machine.WriteFile("C:\\spy\\kept", "k");
  Remove({{"Gone", {{"C:/spy", "gone"}, {"C:/spy", "kept"}}}});
  const std::string copy =
      machine.BackupRows("SELECT cur_path FROM spyware_file WHERE old_path = 'C:/spy/gone';").at(0);
  platform::deleteFile(copy);
  const auto history = History();
  const RecordingRestoreSink restore = Restore(history);
  EXPECT_THAT(restore.summary.emptiedGroups, IsEmpty());
  ASSERT_THAT(restore.summary.missingCopies, SizeIs(1));
  // at.row indexes the items of the group that was restored.
  EXPECT_EQ(history[0].items[restore.summary.missingCopies[0].at.row].title, "C:/spy/gone");
  EXPECT_EQ(restore.summary.missingCopies[0].copyPath, copy);
  EXPECT_THAT(restore.summary.restored, SizeIs(1));
  EXPECT_FALSE(machine.Exists("C:\\spy\\gone"));
  EXPECT_EQ(machine.ReadFile("C:\\spy\\kept"), "k");
  // The history still says what was taken away.
  EXPECT_THAT(machine.BackupRows("SELECT old_path FROM spyware_file;"), ElementsAre("C:/spy/gone"));
  EXPECT_EQ(machine.BackupCount("spyware_backup"), 1);
}

// Traces already missing, including a value missing from a key that exists, are counted as handled
// and removed but write no rows, and the existing key is left alone.
TEST_F(Removal, TracesAlreadyGoneCountAsRemovedWithoutRows) {
  CreateKey(platform::HKEY_CURRENT_USER, "Software\\Still");
  const RecordingRemovalSink run = Remove({{"Ghost",
                                            {{"C:/nowhere", "x.exe"}, {"C:/nowhere/folder", ""}},
                                            {{spyware::kRootCurrentUser, "SOFTWARE\\NOWHERE", "", ""},
                                             {spyware::kRootCurrentUser, "SOFTWARE\\STILL", "gone value", ""}}}});
  EXPECT_EQ(run.summary.handled, 4u);
  EXPECT_EQ(run.summary.removed, 4u);
  ExpectNoBackups();
  EXPECT_TRUE(KeyExists(platform::HKEY_CURRENT_USER, "Software\\Still"));
}

// Four rows, none removed whole: a lone pipe, a link leading out to C:\keep, a folder holding a
// pipe, and a folder holding a link to itself.
TEST_F(Removal, WhatCannotBeSavedIsNotRemoved) {
  // A pipe, a link out of the folder and a link in a loop: none is read, walked through or deleted.
  machine.WriteFile("C:\\spy\\pipe folder\\plain.txt", "p");
  // A host name holding a character Windows forbids has a Windows name of its own: saved and removed.
  testsupport::writeFile(machine.host("C:\\spy\\pipe folder") / "line\nbreak", "n");
  // Mode 0644 gives a readable pipe; nothing may open it, or the read would wait.
  ASSERT_EQ(::mkfifo(machine.host("C:\\spy\\pipe folder\\pipe").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(machine.host("C:\\spy\\lonely pipe").c_str(), 0644), 0);
  machine.WriteFile("C:\\keep\\precious.txt", "precious");
  // The link points outside C:\spy, at a folder that must not be touched.
  fs::create_directory_symlink(machine.host("C:\\keep"), machine.host("C:\\spy\\link to keep"));
  machine.WriteFile("C:\\spy\\loop\\inside.txt", "i");
  // A link inside loop to loop itself, so walking through it would never end.
  fs::create_directory_symlink(machine.host("C:\\spy\\loop"), machine.host("C:\\spy\\loop\\again"));

  const RecordingRemovalSink run = Remove(
      {{"Odd",
        {{"C:/spy", "lonely pipe"}, {"C:/spy/link to keep", ""}, {"C:/spy/pipe folder", ""}, {"C:/spy/loop", ""}}}});
  EXPECT_EQ(run.summary.handled, 4u);
  EXPECT_EQ(run.summary.removed, 0u);
  EXPECT_EQ(machine.ReadFile("C:\\keep\\precious.txt"), "precious");
  EXPECT_TRUE(fs::is_fifo(machine.host("C:\\spy\\lonely pipe")));
  EXPECT_TRUE(fs::is_symlink(machine.host("C:\\spy\\link to keep")));
  // The plain files inside went, saved; the folders stay with what could not be saved.
  EXPECT_FALSE(machine.Exists("C:\\spy\\pipe folder\\plain.txt"));
  EXPECT_FALSE(machine.Exists("C:\\spy\\loop\\inside.txt"));
  EXPECT_TRUE(fs::is_fifo(machine.host("C:\\spy\\pipe folder\\pipe")));
  EXPECT_FALSE(fs::exists(machine.host("C:\\spy\\pipe folder") / "line\nbreak"));
  // The host name with a line break is stored under its Windows name, first because it sorts first
  // in the folder walk; the other rows are the plain files.
  EXPECT_THAT(machine.BackupRows("SELECT old_path FROM spyware_file ORDER BY file_idx;"),
              ElementsAre("C:/spy/pipe folder/line\xEF\x80\x8A"
                          "break",
                          "C:/spy/pipe folder/plain.txt", "C:/spy/loop/inside.txt"));
  // Neither folder was removed, so neither has a folder row.
  EXPECT_EQ(machine.BackupCount("spyware_dir"), 0);
}

// A drive letter joined to a host path and the bare host path lie outside the machine's drives; no
// file or folder row there is removed or saved.
TEST_F(Removal, TracesOutsideTheMachinesDrivesAreLeftAlone) {
  testsupport::ScratchFolder host;
  testsupport::writeFile(host / "x.exe", "a host file");
  const std::string onHostRoot = "Z:" + host.path().string();
  const RecordingRemovalSink run =
      Remove({{"Host", {{onHostRoot, "x.exe"}, {host.path().string(), "x.exe"}, {onHostRoot, ""}}}});
  EXPECT_EQ(run.summary.removed, 0u);
  EXPECT_EQ(testsupport::readFile(host / "x.exe"), "a host file");
  ExpectNoBackups();
}

// The disk fills as the first trace is taken, so its quarantine copy cannot be written; the file
// stays and nothing is left behind.
TEST_F(Removal, AQuarantineCopyThatCannotBeWrittenLeavesTheFile) {
  machine.WriteFile("C:\\spy\\keep me.exe", "k");
  machine.WriteFile("C:\\spy\\and me.exe", "a");
  // The disk fills up as the first trace is taken: its copy is the next file written.
  class FullDiskSink : public RecordingRemovalSink {
   public:
    void Working(const std::string& program, const std::string& type) override {
      // The base records each call afterwards, so working is empty only on the first call.
      if (working.empty())
        platform::faults::failNext(platform::faults::FileOperation::Write, platform::ERROR_DISK_FULL);
      RecordingRemovalSink::Working(program, type);
    }
  } sink;
  spyware::HitTree tree = Tree({{"Full", {{"C:/spy", "keep me.exe"}}}});
  // Called directly so the full-disk sink is the one used.
  spyware::RemoveCheckedHits(tree, machine.installDir(), {}, sink);
  platform::faults::clearFaults();
  EXPECT_EQ(sink.summary.removed, 0u);
  EXPECT_EQ(machine.ReadFile("C:\\spy\\keep me.exe"), "k");
  ExpectNoBackups();
  EXPECT_THAT(machine.QuarantineCopies(), IsEmpty());

  // A quarantine folder that cannot be made (a file has its name) keeps every file in place too.
  fs::remove_all(machine.host(machine.installDir() + "\\file_backup"));
  machine.WriteFile(machine.installDir() + "\\file_backup", "in the way");
  const RecordingRemovalSink blocked = Remove({{"Blocked", {{"C:/spy", "and me.exe"}}}});
  EXPECT_EQ(blocked.summary.removed, 0u);
  EXPECT_EQ(machine.ReadFile("C:\\spy\\and me.exe"), "a");
  ExpectNoBackups();
}

// A file takes the place of the db folder, so the backup database cannot be written; the run
// reports an error and removes nothing.
TEST_F(Removal, ABackupDatabaseThatCannotBeWrittenRemovesNothing) {
  machine.WriteFile("C:\\spy\\stays.exe", "s");
  fs::remove_all(machine.host(machine.installDir() + "\\db"));
  machine.WriteFile(machine.installDir() + "\\db", "a file where the folder should be");
  const RecordingRemovalSink run = Remove({{"Stays", {{"C:/spy", "stays.exe"}}}});
  EXPECT_EQ(run.summary.removed, 0u);
  EXPECT_NE(run.summary.error, "");
  EXPECT_EQ(machine.ReadFile("C:\\spy\\stays.exe"), "s");
}

// A damaged backup database is reported and left byte for byte as it was, and nothing is removed.
TEST_F(Removal, ABackupDatabaseThatCannotBeReadIsNeverOverwritten) {
  machine.WriteFile("C:\\spy\\stays.exe", "s");
  machine.WriteFile(machine.backupPath(), "damaged backups");
  const RecordingRemovalSink run = Remove({{"Stays", {{"C:/spy", "stays.exe"}}}});
  EXPECT_EQ(run.summary.removed, 0u);
  EXPECT_NE(run.summary.error, "");
  EXPECT_EQ(machine.ReadFile(machine.backupPath()), "damaged backups");
  EXPECT_EQ(machine.ReadFile("C:\\spy\\stays.exe"), "s");
}

// An unchecked row is skipped while the checked one goes. A stop asked before the run starts
// handles nothing.
TEST_F(Removal, UncheckedRowsAndAStopAreRespected) {
  machine.WriteFile("C:\\spy\\a", "a");
  machine.WriteFile("C:\\spy\\b", "b");
  spyware::HitTree tree = Tree({{"Two", {{"C:/spy", "a"}, {"C:/spy", "b"}}}});
  // Row 0, C:\spy\a, is unchecked.
  tree.Groups()[0].rows[0].checked = false;
  const RecordingRemovalSink run = Remove(tree);
  EXPECT_EQ(run.summary.handled, 1u);
  EXPECT_TRUE(machine.Exists("C:\\spy\\a"));
  EXPECT_FALSE(machine.Exists("C:\\spy\\b"));
  ASSERT_THAT(run.counters, ::testing::Not(IsEmpty()));
  EXPECT_EQ(run.counters.front().total, 2u);  // every trace row counts toward the progress

  std::stop_source stop;
  stop.request_stop();
  // Row 0 is checked again so the stop is the only reason a stays.
  tree.Groups()[0].rows[0].checked = true;
  const RecordingRemovalSink stopped = Remove(tree, stop.get_token());
  EXPECT_TRUE(stopped.summary.stopped);
  EXPECT_EQ(stopped.summary.handled, 0u);
  EXPECT_TRUE(machine.Exists("C:\\spy\\a"));
}

// Three runs give three backup rows. Setting rows 1 and 3 to the same time gives them equal
// titles, which merge into one group with two backup rows and two items, listed after the newer
// Beta.
TEST_F(Removal, HistoryListsTheNewestRunFirstAndMergesEqualTitles) {
  for (const char* name : {"a", "b", "c"}) machine.WriteFile(std::string("C:\\spy\\") + name, name);
  Remove({{"Alpha", {{"C:/spy", "a"}}}});
  Remove({{"Beta", {{"C:/spy", "b"}}}});
  Remove({{"Alpha", {{"C:/spy", "c"}}}});
  // The times are set by hand so their order and equality are known.
  machine.ChangeBackups(
      "UPDATE spyware_backup SET time = '2024-01-01 10:00:00' WHERE idx = 1;"
      "UPDATE spyware_backup SET time = '2024-03-01 10:00:00' WHERE idx = 2;"
      "UPDATE spyware_backup SET time = '2024-01-01 10:00:00' WHERE idx = 3;");
  const auto history = History();
  ASSERT_THAT(history, SizeIs(2));
  EXPECT_EQ(history[0].title, "2024-03-01 10:00:00   Beta");
  EXPECT_EQ(history[1].title, "2024-01-01 10:00:00   Alpha");
  EXPECT_THAT(history[1].idxs, SizeIs(2));
  EXPECT_THAT(history[1].items, SizeIs(2));
  EXPECT_EQ(history[1].items[0].title, "C:/spy/a");
  EXPECT_EQ(history[1].items[0].kind, spyware::HistoryItem::Kind::File);

  // Only checked groups are restored; an item's own check box does not count.
  auto unchecked = history;
  // Checking an item while its group stays unchecked restores nothing.
  unchecked[1].items[0].checked = true;
  RecordingRestoreSink nothing;
  spyware::RestoreGroups(unchecked, machine.installDir(), {}, nothing);
  EXPECT_THAT(nothing.summary.restored, IsEmpty());
  EXPECT_FALSE(machine.Exists("C:\\spy\\a"));

  // Only group 1 is restored; it holds backup rows 1 and 3, so a and c come back and only row 2
  // remains.
  const RecordingRestoreSink merged = Restore(history, {1});
  EXPECT_THAT(merged.summary.emptiedGroups, ElementsAre(1u));
  EXPECT_EQ(machine.ReadFile("C:\\spy\\a"), "a");
  EXPECT_EQ(machine.ReadFile("C:\\spy\\c"), "c");
  EXPECT_FALSE(machine.Exists("C:\\spy\\b"));
  EXPECT_THAT(machine.BackupRows("SELECT idx FROM spyware_backup;"), ElementsAre("2"));
}

// While a wineserver runs, the restore is refused and the key's rows stay; once it has ended, the
// same history brings the value back.
TEST_F(Removal, ARegistryItemThatCannotBeWrittenBackStaysWithItsRows) {
  ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, "Software\\Later", "v", "x"), 0);
  Remove({{"Later", {}, {{spyware::kRootCurrentUser, "SOFTWARE\\LATER", "", ""}}}});
  {
    RunningWineserver wineserver(machine.prefix().root());
    const RecordingRestoreSink refused = Restore(History());
    EXPECT_THAT(refused.summary.restored, IsEmpty());
    EXPECT_THAT(refused.summary.refusal, HasSubstr("wineserver -k"));
  }
  EXPECT_EQ(machine.BackupCount("registry_regvalue"), 1);
  Restore(History());
  EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, "Software\\Later", "v"), "x");
  ExpectNoBackups();
}

// A file now fills the folder's path, so the folder cannot be made. Both the folder row and its
// file's row stay.
TEST_F(Removal, AFolderThatCannotBeMadeKeepsItsRow) {
  machine.WriteFile("C:\\spy\\dir\\f", "f");
  Remove({{"Dir", {{"C:/spy/dir", ""}}}});
  machine.WriteFile("C:\\spy\\dir", "a file took the folder's place");
  const RecordingRestoreSink restore = Restore(History());
  EXPECT_THAT(restore.summary.restored, IsEmpty());  // the folder could not be made, so neither could its file
  EXPECT_EQ(machine.BackupCount("spyware_dir"), 1);
  EXPECT_EQ(machine.BackupCount("spyware_file"), 1);
}

// A removal, or the restore after it, killed at each replacement and each deletion it makes, one
// after another: every trace is in its place as it was, or the backup database names it with what
// brings it back whole; a copy no row names is left over only beside a file still in its place. A
// restore afterwards puts every trace back.
TEST_F(Removal, ARemovalOrARestoreKilledAtAnyStepLosesNoTrace) {
  using platform::faults::FileOperation;
  // Three files with odd names and bytes, one loose and two in a folder removed whole, plus one
  // registry value.
  const std::map<std::string, std::string> files = {
      {"C:\\spy\\받은 'a' 😀.exe", "the program " + AllBytes(3000)},
      {"C:\\Program Files\\Spy\\sub\\y.txt", "y"},
      {"C:\\Program Files\\Spy\\z.ini", "[z]"},
  };
  // The REG_SZ data includes its terminating NUL.
  const std::string key = "Software\\Spy Kill", value = "run", data = std::string("C:\\spy\\a.exe") + '\0';
  // Lays every trace afresh before each step, since the previous step's cleanup removed them.
  const auto lay = [&] {
    for (const auto& [path, bytes] : files) machine.WriteFile(path, bytes);
    WriteValue(platform::HKEY_CURRENT_USER, key, value, platform::REG_SZ, data);
  };
  const std::vector<ProgramTraces> traces = {{"Kill \"Spy\"",
                                              {{"C:/spy", "받은 'a' 😀.exe"}, {"C:/Program Files/Spy", ""}},
                                              {{spyware::kRootCurrentUser, key, value, ""}}}};
  testsupport::ScratchFolder scratch;
  // The marker lies on the host outside the machine and is written only by a child that reached
  // the end.
  const fs::path ranToTheEnd = scratch / "ran to the end";
  // The decrypted bytes of a quarantine copy.
  const auto bytesOf = [&](const std::string& copy) {
    // The copy is decrypted into a scratch file on the machine, and its bytes are returned.
    EXPECT_EQ(common::UnprotectFile(copy, "C:\\decrypted.bin"), common::UnprotectOutcome::Written) << copy;
    return machine.ReadFile("C:\\decrypted.bin");
  };
  // A database never written back by the killed run holds no tables yet.
  const auto backupRows = [&](const std::string& sql) {
    // A killed run may stop before the database is first written.
    return fs::exists(machine.host(machine.backupPath())) ? machine.BackupRows(sql) : std::vector<std::string>{};
  };
  // The run is killed at the step, or ends without reaching it.
  const auto killedOrEnded = [](int status) {
    // A child killed at the step, or one that ended normally, are the only acceptable exits.
    return ::testing::KilledBySignal(SIGKILL)(status) || ::testing::ExitedWithCode(0)(status);
  };
  for (const bool restoring : {false, true}) {
    for (const FileOperation operation : {FileOperation::Commit, FileOperation::Delete}) {
      bool walked = false;  // up to a run that ended without reaching the step
      // Each step kills at one more call of the operation, up to 64, until a run ends before
      // reaching it.
      for (int step = 0; step < 64 && !walked; ++step) {
        SCOPED_TRACE(std::string(restoring ? "restore" : "removal") + " killed at call " + std::to_string(step) +
                     " of operation " + std::to_string(static_cast<int>(operation)));
        lay();
        // Testing the restore needs a removal done first, without faults.
        if (restoring) {
          spyware::HitTree tree = Tree(traces);
          Remove(tree);
        }
        // EXPECT_EXIT runs the block in a child process, so the kill ends only the child while
        // this process checks what it left.
        EXPECT_EXIT(
            {
              platform::faults::killAtNext(operation, step);
              if (restoring) {
                Restore(History());
              } else {
                spyware::HitTree tree = Tree(traces);
                Remove(tree);
              }
              testsupport::writeFile(ranToTheEnd, "");
              std::exit(0);
            },
            killedOrEnded, "");
        // Only a child that got past its last call wrote the marker.
        const bool ended = fs::exists(ranToTheEnd);

        std::map<std::string, std::string> rowOf;  // old path -> copy
        for (const std::string& row : backupRows("SELECT old_path, cur_path FROM spyware_file;")) {
          std::string oldPath = row.substr(0, row.find('|'));
          // Rows use forward slashes, while the files map uses backslashes.
          std::replace(oldPath.begin(), oldPath.end(), '/', '\\');
          rowOf[oldPath] = row.substr(row.find('|') + 1);
        }
        std::set<std::string> listedCopies;
        for (const auto& [oldPath, copy] : rowOf) listedCopies.insert(copy);
        for (const auto& [path, bytes] : files) {
          if (machine.Exists(path)) {
            EXPECT_EQ(machine.ReadFile(path), bytes) << path;
          } else {
            const auto row = std::find_if(rowOf.begin(), rowOf.end(),
                                          [&](const auto& r) { return platform::equalsIgnoringCase(r.first, path); });
            ASSERT_NE(row, rowOf.end()) << path << " is gone and no row names it";
            EXPECT_EQ(bytesOf(row->second), bytes) << path;
          }
        }
        for (const std::string& name : machine.QuarantineCopies()) {
          const std::string copy = machine.installDir() + "\\file_backup\\" + name;
          // Only copies no row names are checked, and only names shaped like copies.
          if (!std::regex_match(name, std::regex("[0-9A-F]{32}\\.zf")) || listedCopies.count(copy)) continue;
          const std::string bytes = bytesOf(copy);
          for (const auto& [path, original] : files)
            if (bytes == original) EXPECT_TRUE(machine.Exists(path)) << name << " holds " << path << ", gone unlisted";
        }
        // A missing value must be kept by exactly one value row with its name.
        if (!ReadValue(platform::HKEY_CURRENT_USER, key, value))
          EXPECT_EQ(backupRows("SELECT name FROM registry_regvalue;"), std::vector<std::string>{value})
              << "the value is gone and no row keeps it";

        // The restore in this process must bring back every trace, whatever step the child was
        // killed at.
        Restore(History());
        for (const auto& [path, bytes] : files) EXPECT_EQ(machine.ReadFile(path), bytes) << path;
        const auto restored = ReadValue(platform::HKEY_CURRENT_USER, key, value);
        ASSERT_TRUE(restored);
        EXPECT_EQ(std::string(restored->data.begin(), restored->data.end()), data);

        // Afresh for the next step.
        fs::remove(machine.host(machine.backupPath()));
        for (const std::string& name : machine.QuarantineCopies())
          fs::remove_all(machine.host(machine.installDir() + "\\file_backup\\" + name));
        fs::remove_all(machine.host("C:\\spy"));
        fs::remove_all(machine.host("C:\\Program Files\\Spy"));
        // A run that ended normally has passed every step, so the walk for this operation stops.
        if (ended) {
          fs::remove(ranToTheEnd);
          walked = true;
        }
      }
      EXPECT_TRUE(walked) << "the run made more calls than the walk tries";
    }
  }
}

}  // namespace
}  // namespace spyware_tests

namespace spyware_tests {
namespace {

// Nine folder or file rows and two registry rows, all naming drive roots, the machine's own
// folders or the suite's install, are handled without removing anything.
TEST_F(Removal, TheMachinesOwnFoldersRootsAndTheSuiteAreNeverRemoved) {
  machine.WriteFile(machine.installDir() + "\\teskarun-spyware", "the tool");
  machine.WriteFile("C:\\windows\\keep.ini", "k");
  CreateKey(platform::HKEY_CURRENT_USER, "Software\\Kept");
  const RecordingRemovalSink run =
      Remove({{"Everything",
               {{"C:", ""},
                {"C:/", ""},
                {"C:/spy/..", ""},
                {"C:/windows", ""},
                {"C:/windows/system32/./", ""},
                {"C:/users", ""},
                {"C:/Program Files", ""},
                {"C:/Program Files/Teskarun/db", ""},
                {"C:/Program Files/Teskarun", "teskarun-spyware"}},
               {{spyware::kRootCurrentUser, "", "", ""}, {spyware::kRootCurrentUser, "\\", "", ""}}}});
  EXPECT_EQ(run.summary.handled, 11u);
  EXPECT_EQ(run.summary.removed, 0u);
  EXPECT_EQ(machine.ReadFile("C:\\windows\\keep.ini"), "k");
  EXPECT_EQ(machine.ReadFile(machine.installDir() + "\\teskarun-spyware"), "the tool");
  EXPECT_TRUE(KeyExists(platform::HKEY_CURRENT_USER, "Software\\Kept"));
  ExpectNoBackups();
}

// A read-only file is removed and restored. A file held open exclusively cannot be removed, so it
// stays and gets no row.
TEST_F(Removal, AReadOnlyFileGoesAndComesBackWhileAHeldOneStays) {
  machine.WriteFile("C:\\spy\\read only.exe", "r");
  ASSERT_TRUE(platform::setFileAttributes("C:\\spy\\read only.exe", platform::FILE_ATTRIBUTE_READONLY));
  machine.WriteFile("C:\\spy\\held.exe", "h");
  platform::FileOpenOptions exclusive;
  exclusive.exclusive = true;
  // The exclusive open keeps any other opener out while held lives.
  auto held = platform::File::open("C:\\spy\\held.exe", platform::File::Read, platform::File::Disposition::OpenExisting,
                                   exclusive);
  ASSERT_TRUE(held);

  const RecordingRemovalSink run = Remove({{"Files", {{"C:/spy", "read only.exe"}, {"C:/spy", "held.exe"}}}});
  EXPECT_EQ(run.summary.removed, 1u);
  EXPECT_FALSE(machine.Exists("C:\\spy\\read only.exe"));
  EXPECT_EQ(machine.ReadFile("C:\\spy\\held.exe"), "h");
  EXPECT_THAT(machine.BackupRows("SELECT old_path FROM spyware_file;"), ElementsAre("C:/spy/read only.exe"));
  // Closing the held file here keeps it out of the restore.
  held.reset();

  Restore(History());
  EXPECT_EQ(machine.ReadFile("C:\\spy\\read only.exe"), "r");
}

// Hostile names and data go into the backup and come back as they were: keys and values whose names
// hold quotes, bars, line breaks, Hangul and emoji, and files whose names Windows allows however odd.
TEST_F(Removal, HostileNamesAndDataComeBackAsTheyWere) {
  using platform::HKEY_CURRENT_USER;
  // Each value gives a key, a value name and its text.
  struct Value {
    std::string key;
    std::string name;
    std::string data;
  };
  // Names and data hold bars, quotes, line breaks, Hangul and emoji; the last key has an empty
  // default name and doubled apostrophes.
  const std::vector<Value> values = {
      {"Software\\Spy \"Key\" | 😀", "a|b", "piped | data"},
      {"Software\\Spy \"Key\" | 😀", "line\nbreak", "first\r\nsecond\nthird"},
      {"Software\\Spy \"Key\" | 😀", "이모지 😀", "'single' \"double\" 100%; `tick`"},
      {"Software\\스파이 'it''s'", "", "default of an odd key"},
  };
  for (const Value& value : values)
    WriteValue(HKEY_CURRENT_USER, value.key, value.name, platform::REG_SZ, value.data + '\0');
  // Host names below C:\spy, "/" between folders; those in "odd: folder|\n" go with their folder.
  const std::vector<std::string> names = {
      "emoji 😀🦀.exe",
      "100%; 50%d %s.dll",
      "it's ''two''.ini",
      "quote \" colon : back\\slash.exe",
      "pipe | and\nline break.dll",
      "스파이:😀|\"따옴표\"\r\n.ini",
      "odd: folder|\n/inside: \"it\" \\ 😀.txt",
      "odd: folder|\n/스파이 | 이름.txt",
      "long:" + std::string(246, 'x') + ".exe",
  };
  // C:\spy on the host; names below are host names, which may hold characters Windows forbids.
  const fs::path root = machine.host("C:\\spy");
  std::map<fs::path, std::string> files;  // host path -> bytes
  std::vector<FileHit> fileRows;
  for (const std::string& name : names) {
    // A "/" in a name makes a subfolder, odd: folder|\n, which is removed as one folder row.
    const fs::path host = root / fs::path(name);
    fs::create_directories(host.parent_path());
    testsupport::writeFile(host, "bytes of " + name);
    files[host] = "bytes of " + name;
    // A loose file's row names it by the Windows name of its host name. The long name is 5 + 246 +
    // 4 = 255 characters.
    if (name.find('/') == std::string::npos) fileRows.push_back({"C:/spy", platform::windowsNameOf(name)});
  }
  // One folder row for the subfolder, named by its Windows name.
  fileRows.push_back({"C:/spy/" + platform::windowsNameOf("odd: folder|\n"), ""});

  // The second key is given in its stored case, not upper-cased.
  const RecordingRemovalSink run = Remove({{"Odd \"Spy\" | 😀",
                                            fileRows,
                                            {{spyware::kRootCurrentUser, "SOFTWARE\\SPY \"KEY\" | 😀", "", ""},
                                             {spyware::kRootCurrentUser, "Software\\스파이 'it''s'", "", ""}}}});
  // Each file row, the folder row and both keys count as removed.
  EXPECT_EQ(run.summary.removed, fileRows.size() + 2);
  EXPECT_EQ(run.summary.error, "");
  for (const auto& [file, bytes] : files) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_FALSE(fs::exists(root / "odd: folder|\n"));
  // Every key is gone, including the odd one.
  for (const Value& value : values) EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, value.key)) << value.key;

  const RecordingRestoreSink restore = Restore(History());
  EXPECT_EQ(restore.summary.databaseError, "");
  for (const Value& value : values) {
    SCOPED_TRACE(value.name);
    EXPECT_EQ(platform::RegReadString(HKEY_CURRENT_USER, value.key, value.name), value.data);
  }
  for (const auto& [file, bytes] : files) EXPECT_EQ(testsupport::readFile(file), bytes) << file;
  ExpectNoBackups();
}

}  // namespace
}  // namespace spyware_tests
