/*
 * Tests the environment a prefix reports: the variables of a freshly made prefix, how %name%
 * references are expanded, how values under the current user's Environment key combine with the
 * machine's, and what is read once the hive files are gone. Each test first builds its own
 * testsupport::TemporaryPrefix, so every lookup reads that prefix's registry and the user name it
 * was made with.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

TEST(Environment, AFreshMachineHasTheVariablesOfWindows) {
  testsupport::TemporaryPrefix prefix;
  const std::string profile = "C:\\users\\" + prefix.userName();
  struct Case {
    const char* name;
    std::string value;
  } cases[] = {
      {"SystemDrive", "C:"},
      {"SystemRoot", "C:\\windows"},
      {"windir", "C:\\windows"},
      {"HOMEDRIVE", "C:"},
      {"HOMEPATH", "\\users\\" + prefix.userName()},
      {"USERPROFILE", profile},
      {"APPDATA", profile + "\\AppData\\Roaming"},
      {"LOCALAPPDATA", profile + "\\AppData\\Local"},
      {"ALLUSERSPROFILE", "C:\\ProgramData"},
      {"ProgramFiles", "C:\\Program Files"},
      {"TEMP", profile + "\\Temp"},
      {"TMP", profile + "\\Temp"},
      {"Path", "C:\\windows\\system32;C:\\windows;C:\\windows\\system32\\wbem"},
      {"comspec", "C:\\windows\\system32\\cmd.exe"},
      {"USERNAME", prefix.userName()},
  };
  // c.name is streamed so that a failure names the variable. An unknown name gives a result that
  // tests false, as the check on the next line shows.
  for (const auto& c : cases) EXPECT_EQ(getEnvironmentVariable(c.name), c.value) << c.name;
  EXPECT_FALSE(getEnvironmentVariable("NO_SUCH_VARIABLE"));
}

TEST(Environment, ExpandsKnownVariablesAndKeepsTheRest) {
  testsupport::TemporaryPrefix prefix;
  struct Case {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"%SystemRoot%\\temp", "C:\\windows\\temp"},
      {"%systemroot%\\%SYSTEMDRIVE%", "C:\\windows\\C:"},
      {"%UNKNOWN%\\x", "%UNKNOWN%\\x"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"a%UNKNOWN%%SystemDrive%b", "a%UNKNOWN%C:b"},
      {"no variables", "no variables"},
      {"%SystemDrive", "%SystemDrive"},
  };
  // Lookup ignores case ('%systemroot%'), and any text that is not a complete known name is copied
  // unchanged. Traced for 'a%UNKNOWN%%SystemDrive%b': 'a' is copied, and '%UNKNOWN%' is kept whole
  // because no such variable exists. The scan resumes after that closing percent, so the percent
  // does not pair into '%%', and '%SystemDrive%' still becomes 'C:'.
  for (const auto& c : cases) EXPECT_EQ(expandEnvironmentStrings(c.text), c.expanded) << c.text;
}

TEST(Environment, TheUsersValuesComeLastAndItsPathIsAppended) {
  testsupport::TemporaryPrefix prefix;
  // Values written under the current user's Environment key as REG_EXPAND_SZ are expanded against
  // the machine's variables when they are read.
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Environment", "PATH", "%USERPROFILE%\\bin", REG_EXPAND_SZ),
            ERROR_SUCCESS);
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Environment", "TEMP", "%SystemDrive%\\UserTemp", REG_EXPAND_SZ),
            ERROR_SUCCESS);
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Environment", "PLAIN", "%SystemDrive%"), ERROR_SUCCESS);
  // The user's PATH is joined after the machine's Path with a ';', and the two names match without
  // case. Other names, such as TEMP, are replaced outright.
  EXPECT_EQ(getEnvironmentVariable("PATH"),
            "C:\\windows\\system32;C:\\windows;C:\\windows\\system32\\wbem;C:\\users\\" + prefix.userName() + "\\bin");
  EXPECT_EQ(getEnvironmentVariable("TEMP"), "C:\\UserTemp");
  EXPECT_EQ(getEnvironmentVariable("PLAIN"), "%SystemDrive%");  // a REG_SZ is taken as written
}

TEST(Environment, WinesDefaultsStandInForAnEmptyRegistry) {
  testsupport::TemporaryPrefix prefix;
  // With all three hive files removed, no stored variables remain. Values then come from built-in
  // defaults, which are built on the host's user name rather than the prefix's.
  for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) fs::remove(prefix.root() / hive);
  const std::string profile = "C:\\users\\" + hostUserName();
  EXPECT_EQ(getEnvironmentVariable("SystemRoot"), "C:\\windows");
  EXPECT_EQ(getEnvironmentVariable("USERPROFILE"), profile);
  EXPECT_EQ(getEnvironmentVariable("TEMP"), profile + "\\Temp");
  EXPECT_EQ(getEnvironmentVariable("APPDATA"), profile + "\\AppData\\Roaming");
  EXPECT_EQ(getEnvironmentVariable("ProgramFiles"), "C:\\Program Files");
  EXPECT_EQ(getEnvironmentVariable("ALLUSERSPROFILE"), "C:\\ProgramData");
}

}  // namespace
