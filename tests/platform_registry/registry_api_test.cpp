// The Win32 meaning of the registry calls over the prefix's hives.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/registry.h"
#include "registry_fixture.h"

namespace {

using namespace platform;
using registrytest::bytes;
using registrytest::OpenKey;
using registrytest::RegistryTest;

// Builds the string from the bytes as they are, so embedded NULs and a trailing NUL stay in it and
// can be compared exactly.
std::string text(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

// Gives "<missing>" on any error and drops the type, so a failed lookup shows up in the test as a
// plain string mismatch.
std::string stringValue(HKEY key, const std::string& name) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (RegQueryValueEx(key, name, &type, &data) != ERROR_SUCCESS) return "<missing>";
  return text(data);
}

// The values are set in the order zeta, Alpha, default, multi, but the expected enumeration is
// sorted with the unnamed default value first, so the order of setting does not decide the
// listing.
TEST_F(RegistryTest, CreatesSetsReadsAndListsInRegistryOrder) {
  bool created = false;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Teskar\\Test", KEY_ALL_ACCESS, &key, &created), ERROR_SUCCESS);
  EXPECT_TRUE(created);
  const uint32_t number = 0x1234;
  EXPECT_EQ(RegSetValueEx(key, "zeta", REG_DWORD, &number, 4), ERROR_SUCCESS);
  // The size 6 includes the NUL after "first", so the stored data ends in a NUL and the query
  // below expects it back.
  EXPECT_EQ(RegSetValueEx(key, "Alpha", REG_SZ, "first", 6), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueEx(key, "", REG_SZ, "default", 8), ERROR_SUCCESS);
  // Six bytes are a, NUL, b, c, NUL, NUL: the second NUL in a row ends the list, and the literal's
  // own extra NUL is not passed.
  EXPECT_EQ(RegSetValueEx(key, "multi", REG_MULTI_SZ, "a\0bc\0\0", 6), ERROR_SUCCESS);

  std::vector<std::string> names;
  std::string name;
  uint32_t type;
  std::vector<uint8_t> data;
  // The loop stops at the first result that is not success, so a gap in the indices would cut the
  // list short; the next check makes sure that index 4, one past the end, gives
  // ERROR_NO_MORE_ITEMS rather than another error.
  for (uint32_t i = 0; RegEnumValue(key, i, &name, &type, &data) == ERROR_SUCCESS; ++i) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"", "Alpha", "multi", "zeta"}));
  EXPECT_EQ(RegEnumValue(key, 4, &name, &type, &data), ERROR_NO_MORE_ITEMS);

  // "ALPHA" finds the value set as "Alpha", and the data comes back with the NUL that was stored
  // with it.
  EXPECT_EQ(stringValue(key, "ALPHA"), std::string("first\0", 6));  // names without case
  EXPECT_EQ(stringValue(key, "multi"), std::string("a\0bc\0\0", 6));
  // Both the key path and the value name differ in case from the ones created and still match.
  EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "software\\teskar\\test", "Zeta"), 0x1234u);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Teskar\\Test", ""), "default");
  EXPECT_EQ(RegQueryValueEx(key, "nothing", &type, &data), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);

  // Opening an existing key under other casing reports created as false, and the hive keeps the
  // spelling of the first create.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\teskar\\TEST", KEY_READ, &key, &created), ERROR_SUCCESS);
  EXPECT_FALSE(created);
  RegCloseKey(key);
  EXPECT_NE(hiveText("user.reg").find("[Software\\\\Teskar\\\\Test]"), std::string::npos);  // case as created
}

// Each Hangul character is three UTF-8 bytes, so hangul.size() is 6; the hive stores each
// character as one \x escape instead.
TEST_F(RegistryTest, NarrowTextIsUtf8OutsideAndEscapedUtf16InTheHive) {
  const std::string hangul = "\xed\x95\x9c\xea\xb5\xad";  // 한국
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\" + hangul, hangul + " name", "C:\\" + hangul + "\\\"q\""),
            ERROR_SUCCESS);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\" + hangul, hangul + " name"), "C:\\" + hangul + "\\\"q\"");
  const std::string hive = hiveText("user.reg");
  // In the hive text the key separator is a doubled backslash, and the escapes follow it directly.
  EXPECT_NE(hive.find("[Software\\\\\\xd55c\\xad6d]"), std::string::npos) << hive;
  // The backslashes in the data are doubled and each quote gets a backslash before it, so the data
  // cannot end the quoted field early.
  EXPECT_NE(hive.find("\"\\xd55c\\xad6d name\"=\"C:\\\\\\xd55c\\xad6d\\\\\\\"q\\\"\""), std::string::npos) << hive;

  OpenKey key(HKEY_CURRENT_USER, "Software\\" + hangul);
  RegKeyInfo info{};
  ASSERT_EQ(RegQueryInfoKey(key.get(), &info), ERROR_SUCCESS);
  EXPECT_EQ(info.values, 1u);
  // Counted in UTF-8 bytes: 6 for the Hangul plus 5 for " name" gives 11.
  EXPECT_EQ(info.maxValueNameLength, hangul.size() + 5);              // UTF-8 bytes
  // "C:\" is 3, the Hangul 6, the next backslash 1, the quoted q 3 and the NUL 1, giving 14.
  EXPECT_EQ(info.maxValueDataLength, 3 + hangul.size() + 1 + 3 + 1);  // with the NUL
}

TEST_F(RegistryTest, QueryInfoCountsSubkeysAndLongestNames) {
  OpenKey parent(HKEY_LOCAL_MACHINE, "Software\\Info");
  OpenKey a(parent.get(), "short");
  OpenKey b(parent.get(), "a longer name");
  ASSERT_EQ(RegSetValueEx(parent.get(), "v", REG_BINARY, "12345", 5), ERROR_SUCCESS);
  RegKeyInfo info{};
  ASSERT_EQ(RegQueryInfoKey(parent.get(), &info), ERROR_SUCCESS);
  EXPECT_EQ(info.subKeys, 2u);
  // "a longer name" has 13 characters against the 5 of "short".
  EXPECT_EQ(info.maxSubKeyLength, 13u);
  EXPECT_EQ(info.values, 1u);
  EXPECT_EQ(info.maxValueNameLength, 1u);
  // REG_BINARY data gets no NUL added, so the five bytes given are the five counted.
  EXPECT_EQ(info.maxValueDataLength, 5u);
  std::string name;
  // Index 0 gives "a longer name" although "short" was created first: subkeys are listed sorted.
  EXPECT_EQ(RegEnumKeyEx(parent.get(), 0, &name), ERROR_SUCCESS);
  EXPECT_EQ(name, "a longer name");
  // Index 2 is one past the two subkeys.
  EXPECT_EQ(RegEnumKeyEx(parent.get(), 2, &name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, DeletingFollowsTheWin32Rules) {
  { OpenKey child(HKEY_CURRENT_USER, "Software\\Del\\Child"); }
  // RegDeleteKey does not remove a key that still has a subkey; ERROR_ACCESS_DENIED is the answer,
  // not a recursive delete.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Del"), ERROR_ACCESS_DENIED);  // has a subkey
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Del\\Child"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Del\\Child"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Del"), ERROR_SUCCESS);
  // An empty path names the root itself, which cannot be deleted.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);  // a root stays

  { OpenKey tree(HKEY_CURRENT_USER, "Software\\Tree\\A\\B\\C"); }
  ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\Tree\\A\\B", "v", 1), ERROR_SUCCESS);
  // RegDeleteKeyTree takes A with its subkeys B and C and the value stored in B.
  EXPECT_EQ(RegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\Tree\\A"), ERROR_SUCCESS);
  OpenKey gone(HKEY_CURRENT_USER, "Software\\Tree\\A", false);
  EXPECT_EQ(gone.result(), ERROR_FILE_NOT_FOUND);

  OpenKey values(HKEY_CURRENT_USER, "Software\\Values");
  ASSERT_EQ(RegSetValueEx(values.get(), "x", REG_SZ, "1", 2), ERROR_SUCCESS);
  // Value names are matched without case when deleting too, so "X" removes "x" and a second delete
  // finds nothing.
  EXPECT_EQ(RegDeleteValue(values.get(), "X"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(values.get(), "x"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, HandlesAreCheckedAndOutliveTheirKeys) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Doomed", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Doomed"), ERROR_SUCCESS);
  std::string name;
  std::vector<uint8_t> data;
  // A handle to a deleted key is still known, so each call on it gives ERROR_KEY_DELETED rather
  // than ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegSetValueEx(key, "v", REG_SZ, "x", 2), ERROR_KEY_DELETED);
  EXPECT_EQ(RegEnumKeyEx(key, 0, &name), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, &data), ERROR_KEY_DELETED);
  // Closing such a handle succeeds; after that it is no longer a handle at all.
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // A null handle, the handle just closed and two values that were never handed out are each
  // refused by open, enumerate, set and close alike.
  for (HKEY bad : {static_cast<HKEY>(nullptr), key, reinterpret_cast<HKEY>(uintptr_t{0xdeadbeef}),
                   reinterpret_cast<HKEY>(uintptr_t{0x80000007})}) {
    HKEY result;
    EXPECT_EQ(RegOpenKeyEx(bad, "Software", KEY_READ, &result), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumKeyEx(bad, 0, &name), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueEx(bad, "v", REG_SZ, "x", 2), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
  }
}

TEST_F(RegistryTest, AccessMasksAreHonoured) {
  { OpenKey make(HKEY_CURRENT_USER, "Software\\Masked"); }
  OpenKey readOnly(HKEY_CURRENT_USER, "Software\\Masked", false, KEY_READ);
  // A key opened with KEY_READ cannot have values set through it.
  EXPECT_EQ(RegSetValueEx(readOnly.get(), "v", REG_SZ, "x", 2), ERROR_ACCESS_DENIED);
  OpenKey valuesOnly(HKEY_CURRENT_USER, "Software\\Masked", false, KEY_QUERY_VALUE);
  std::string name;
  // KEY_QUERY_VALUE alone does not allow listing subkeys, nor creating one through the handle.
  EXPECT_EQ(RegEnumKeyEx(valuesOnly.get(), 0, &name), ERROR_ACCESS_DENIED);
  HKEY child;
  EXPECT_EQ(RegCreateKeyEx(valuesOnly.get(), "New", KEY_ALL_ACCESS, &child), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, PredefinedRootsMapToTheirHives) {
  installSampleHives();
  // HKEY_CLASSES_ROOT writes land under Software\Classes of the machine hive.
  ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, ".tsk", "", "TeskarFile"), ERROR_SUCCESS);
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Classes\\.tsk", ""), "TeskarFile");
  // HKEY_CURRENT_CONFIG is the current hardware profile under CurrentControlSet of the machine
  // hive.
  ASSERT_EQ(RegWriteDword(HKEY_CURRENT_CONFIG, "Software\\Teskar", "n", 7), ERROR_SUCCESS);
  EXPECT_EQ(
      RegReadDword(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Teskar", "n"),
      7u);
  // The user's SID under HKEY_USERS is the same key as HKEY_CURRENT_USER.
  ASSERT_EQ(RegWriteDword(HKEY_USERS, "S-1-5-21-0-0-0-1000\\Software\\Teskar", "u", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Teskar", "u"), 1u);
  // .Default is stored in userdef.reg and stays apart from the current user, so "d" is not found
  // there.
  ASSERT_EQ(RegWriteDword(HKEY_USERS, ".Default\\Software\\Teskar", "d", 2), ERROR_SUCCESS);
  EXPECT_NE(hiveText("userdef.reg").find("[Software\\\\Teskar]"), std::string::npos);
  EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Teskar", "d"), std::nullopt);

  std::string name;
  std::vector<std::string> users;
  // HKEY_USERS lists exactly these two subkeys, sorted, and no other can be created under it.
  for (uint32_t i = 0; RegEnumKeyEx(HKEY_USERS, i, &name) == ERROR_SUCCESS; ++i) users.push_back(name);
  EXPECT_EQ(users, (std::vector<std::string>{".Default", "S-1-5-21-0-0-0-1000"}));
  EXPECT_EQ(RegWriteDword(HKEY_USERS, "Other", "x", 1), ERROR_ACCESS_DENIED);

  // These roots have nothing behind them: opens find nothing, enumeration is empty and writes are
  // refused.
  for (HKEY nothing : {HKEY_PERFORMANCE_DATA, HKEY_DYN_DATA}) {
    HKEY key;
    EXPECT_EQ(RegOpenKeyEx(nothing, "Software", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegEnumKeyEx(nothing, 0, &name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegWriteDword(nothing, "x", "y", 1), ERROR_ACCESS_DENIED);
  }
}

TEST_F(RegistryTest, SymbolicLinksAreFollowedButNeverDeletedThrough) {
  installSampleHives();
  // Software\Classes\Wow6432Node\AppId links to Software\Classes\AppId in a fresh prefix.
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Classes\\Wow6432Node\\AppId\\{x}", "", "through"),
            ERROR_SUCCESS);
  // The value written through the link is found at the link's target, and also through
  // HKEY_CLASSES_ROOT.
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Classes\\AppId\\{x}", ""), "through");
  EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, "Wow6432Node\\AppId\\{x}", ""), "through");

  // Deleting the tree that holds the link removes the link, not what it points to, so the value
  // stays.
  EXPECT_EQ(RegDeleteKeyTree(HKEY_LOCAL_MACHINE, "Software\\Classes\\Wow6432Node"), ERROR_SUCCESS);
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Classes\\AppId\\{x}", ""), "through");
}

// The hive marks CurrentControlSet with #link and gives it a SymbolicLinkValue of type hex(6); the
// checks below reach ControlSet001 through it.
TEST_F(RegistryTest, ControlSetLinksOfOtherVersionsAreFollowed) {
  testsupport::writeFile(hivePath("system.reg"),
                         "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n"
                         "\n[System\\\\ControlSet001\\\\Hardware Profiles\\\\Current] 1\n"
                         "\n[System\\\\ControlSet001\\\\Services\\\\eFilter] 1\n\"Start\"=dword:00000003\n"
                         "\n[System\\\\CurrentControlSet] 1\n#link\n"
                         "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\\\n"
                         "  00,5c,00,4d,00,41,00,43,00,48,00,49,00,4e,00,45,00,5c,00,53,00,79,00,73,00,\\\n"
                         "  74,00,65,00,6d,00,5c,00,43,00,6f,00,6e,00,74,00,72,00,6f,00,6c,00,53,00,65,\\\n"
                         "  00,74,00,30,00,30,00,31,00\n");
  EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\eFilter", "Start"), 3u);
  OpenKey services(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet", false);
  ASSERT_EQ(services.result(), ERROR_SUCCESS);
  // A path relative to a handle opened on the link resolves inside the link's target.
  EXPECT_EQ(RegWriteDword(services.get(), "Services\\eFilter", "Start", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, "System\\ControlSet001\\Services\\eFilter", "Start"), 1u);
  // An empty path under HKEY_CURRENT_CONFIG writes to Hardware Profiles\Current of ControlSet001
  // through the link.
  ASSERT_EQ(RegWriteDword(HKEY_CURRENT_CONFIG, "", "profile", 5), ERROR_SUCCESS);
  EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, "System\\ControlSet001\\Hardware Profiles\\Current", "profile"), 5u);
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet"), ERROR_SUCCESS);  // the link alone
  // The target's values survive the removal of the link.
  EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, "System\\ControlSet001\\Services\\eFilter", "Start"), 1u);
}

TEST_F(RegistryTest, ChangingOneValueChangesOnlyItsLinesAndItsKeysTime) {
  installSampleHives();
  const std::vector<std::string> before = registrytest::lines(hiveText("system.reg"));
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", "CurrentBuildNumber",
                           "9999"),
            ERROR_SUCCESS);
  const std::vector<std::string> after = registrytest::lines(hiveText("system.reg"));
  // The line-by-line comparison only works when the count is equal, so the new value must replace
  // the old line in place.
  ASSERT_EQ(before.size(), after.size());
  std::vector<std::string> changed;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) changed.push_back(after[i]);
  // Exactly three lines differ: the key's header, whose trailing number changes, its #time= line
  // and the value line itself.
  ASSERT_EQ(changed.size(), 3u);
  EXPECT_EQ(changed[0].rfind("[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] ", 0), 0u);
  EXPECT_EQ(changed[1].rfind("#time=", 0), 0u);
  EXPECT_EQ(changed[2], "\"CurrentBuildNumber\"=\"9999\"");

  // Setting the same data again changes nothing at all.
  const std::string saved = hiveText("system.reg");
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", "CurrentBuildNumber",
                           "9999"),
            ERROR_SUCCESS);
  // Writing data equal to the stored data leaves the file identical, its time line included.
  EXPECT_EQ(hiveText("system.reg"), saved);
}

}  // namespace
