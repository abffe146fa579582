// The registry wrapper, root names, path splitting, key-tree removal and the value objects.
#include <gtest/gtest.h>

#include "common/registry/registry_value.h"
#include "common/registry/registry_wrapper.h"
#include "tests/support/temporary_prefix.h"

namespace {

using namespace platform;

// The registry-touching tests use this fixture, so a testsupport::TemporaryPrefix stays alive for
// each whole test body.
class RegistryWrapperTest : public ::testing::Test {
 protected:
  testsupport::TemporaryPrefix prefix_;
};

TEST(RootKeyFromName, KnowsTheSevenNamesExactly) {
  EXPECT_EQ(RootKeyFromName("HKEY_CLASSES_ROOT"), HKEY_CLASSES_ROOT);
  EXPECT_EQ(RootKeyFromName("HKEY_CURRENT_USER"), HKEY_CURRENT_USER);
  EXPECT_EQ(RootKeyFromName("HKEY_LOCAL_MACHINE"), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(RootKeyFromName("HKEY_USERS"), HKEY_USERS);
  EXPECT_EQ(RootKeyFromName("HKEY_PERFORMANCE_DATA"), HKEY_PERFORMANCE_DATA);
  EXPECT_EQ(RootKeyFromName("HKEY_CURRENT_CONFIG"), HKEY_CURRENT_CONFIG);
  EXPECT_EQ(RootKeyFromName("HKEY_DYN_DATA"), HKEY_DYN_DATA);
  // Only exact, case-sensitive names match. Lower case, an abbreviation, a trailing space and the
  // empty string all give nullptr.
  for (const char* other : {"hkey_local_machine", "HKLM", "HKEY_LOCAL_MACHINE ", ""})
    EXPECT_EQ(RootKeyFromName(other), nullptr) << other;
}

TEST(SplitRegistryPath, SplitsAtTheFirstBackslash) {
  std::string root = "untouched", sub = "untouched";
  EXPECT_EQ(SplitRegistryPath("HKEY_CURRENT_USER\\Software\\X\\Y", &root, &sub), 0);
  EXPECT_EQ(root, "HKEY_CURRENT_USER");
  EXPECT_EQ(sub, "Software\\X\\Y");
  EXPECT_EQ(SplitRegistryPath("HKEY_USERS\\", &root, &sub), 0);
  EXPECT_EQ(sub, "");
  root = sub = "untouched";
  // Without a backslash the result is 1 and both outputs stay untouched, so callers must check the
  // result before reading them. With a trailing backslash the result is 0 and the subpath is
  // empty.
  EXPECT_EQ(SplitRegistryPath("HKEY_USERS", &root, &sub), 1);
  EXPECT_EQ(root, "untouched");
  EXPECT_EQ(sub, "untouched");
}

TEST_F(RegistryWrapperTest, OpensAndDeletesKeys) {
  ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\Wrapped\\Leaf", "v", 1), ERROR_SUCCESS);
  CRegistryWrapper wrapper(HKEY_CURRENT_USER);
  EXPECT_EQ(wrapper.Handle(), HKEY_CURRENT_USER);
  // A successful OpenKey replaces the handle the wrapper held with the opened key, so the read
  // below resolves "Leaf" relative to Software\Wrapped.
  ASSERT_TRUE(wrapper.OpenKey(HKEY_CURRENT_USER, "Software\\Wrapped"));
  EXPECT_EQ(RegReadDword(wrapper.Handle(), "Leaf", "v"), 1u);
  EXPECT_FALSE(wrapper.DeleteKey(HKEY_CURRENT_USER, "Software\\Wrapped"));  // it has a subkey
  EXPECT_TRUE(wrapper.DeleteKey(HKEY_CURRENT_USER, "Software\\Wrapped\\Leaf"));
  EXPECT_FALSE(wrapper.OpenKey(HKEY_CURRENT_USER, "Software\\Missing"));
  // A failed OpenKey leaves the wrapper with a null handle rather than its previous key.
  EXPECT_EQ(wrapper.Handle(), nullptr);
  // An unknown root name gives a null root, and opening under it fails.
  EXPECT_FALSE(wrapper.OpenKey(RootKeyFromName("hkey_current_user"), "Software"));
}

TEST_F(RegistryWrapperTest, DeleteKeyTreeRemovesEverythingBelow) {
  for (const char* path : {"Software\\Tree\\A\\B\\C", "Software\\Tree\\A\\D", "Software\\Tree\\E"})
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, path, "v", path), ERROR_SUCCESS);
  // Removes the key and every descendant at any depth but keeps its parent. A second call finds
  // nothing and returns ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(DeleteKeyTree(HKEY_CURRENT_USER, "Software\\Tree"), ERROR_SUCCESS);
  HKEY key;
  // `key` is filled only by the successful open below, which is the only one closed.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Tree", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(DeleteKeyTree(HKEY_CURRENT_USER, "Software\\Tree"), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(DeleteKeyTree(nullptr, "Software"), ERROR_SUCCESS);
}

struct SplitCase {
  const char* path;
  const char* keyPath;
  const char* valueName;
};

TEST_F(RegistryWrapperTest, ValuePathsSplitAtTheLastBackslash) {
  const SplitCase cases[] = {
      {"Software\\X\\Name", "Software\\X", "Name"},   {"\\\\Software\\X\\Name", "Software\\X", "Name"},
      {"Software\\X\\\\Name", "Software\\X", "Name"}, {"Name", "", "Name"},
      {"Software\\X\\", "Software\\X", ""},
  };
  for (const auto& c : cases) {
    // An empty default and no forcing. The path is split at its last backslash, with leading and
    // doubled backslashes dropped. With no backslash the key path is empty, and with a trailing
    // one the value name is empty.
    CRegTextValue value(c.path, "", false, HKEY_CURRENT_USER);
    EXPECT_EQ(value.KeyPath(), c.keyPath) << c.path;
    EXPECT_EQ(value.ValueName(), c.valueName) << c.path;
  }
}

TEST_F(RegistryWrapperTest, NumberValuesReadTheDefaultAndWriteOnlyChanges) {
  // When the value is missing, Read gives the default 0xFFFFFFFF, Current stays 0 and Succeeded is
  // false.
  CRegNumberValue missing("Software\\Numbers\\Count", 0xFFFFFFFF, false, HKEY_CURRENT_USER);
  EXPECT_EQ(missing.Read(), 0xFFFFFFFFu);
  EXPECT_EQ(missing.Current(), 0u);
  EXPECT_FALSE(missing.Succeeded());
  missing = 0;  // the same as the current value: nothing is written
  EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Numbers", "Count"), std::nullopt);
  missing = 5;
  EXPECT_TRUE(missing.Succeeded());
  EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Numbers", "Count"), 5u);

  ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\Numbers", "Count", 9), ERROR_SUCCESS);
  // The object still holds 5 from its own write and does not reread the registry, so assigning 5
  // again is skipped and the 9 stays.
  missing = 5;  // unchanged in the object, so not written over the 9
  EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Numbers", "Count"), 9u);
  // With the third argument true the object reads the stored 9 and writes on every assignment,
  // even an unchanged one.
  CRegNumberValue forced("Software\\Numbers\\Count", 0, true, HKEY_CURRENT_USER);
  EXPECT_EQ(forced.Current(), 9u);
  ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\Numbers", "Count", 1), ERROR_SUCCESS);
  forced = 9;  // forced: written although the object already held 9
  EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Numbers", "Count"), 9u);
}

TEST_F(RegistryWrapperTest, TextValuesAreReadAndWrittenAsStrings) {
  // For a missing value, Read gives "default" and Current stays empty. Assignment writes at once,
  // keeping UTF-8 bytes, backslashes and quotes unescaped.
  CRegTextValue text("Software\\Texts\\Path", "default", false, HKEY_CURRENT_USER);
  EXPECT_EQ(text.Read(), "default");
  EXPECT_EQ(text.Current(), "");
  text = "C:\\\xed\x95\x9c\\\"q\"";
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Texts", "Path"), "C:\\\xed\x95\x9c\\\"q\"");
  CRegTextValue again("Software\\Texts\\Path", "default", false, HKEY_CURRENT_USER);
  EXPECT_TRUE(again.Succeeded());
  EXPECT_EQ(again.Current(), "C:\\\xed\x95\x9c\\\"q\"");
  uint32_t type = 0;
  std::vector<uint8_t> data;
  HKEY key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Texts", KEY_READ, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryValueEx(key, "Path", &type, &data), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(data.back(), 0);  // stored with its terminating zero
}

}  // namespace
