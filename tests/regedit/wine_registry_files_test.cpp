// Registry files between regedit.exe and Wine's own regedit, on a prefix wineboot made: each reads
// what the other wrote whole, every value in its key, whatever the length of a byte list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/registry/registry_wrapper.h"
#include "platform/registry.h"
#include "tests/support/registry_tree.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shell_quoted.h"
#include "tests/support/wine_prefix.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;
using testsupport::ShellQuoted;

constexpr char kTrialKey[] = "Software\\WrapTrial";
constexpr size_t kLongestList = 200;

struct ListType {
  const char* name;
  uint32_t type;
  const char* shownAs;  // as `reg query` names the type
};
const ListType kListTypes[] = {
    {"binary", REG_BINARY, "REG_BINARY"},
    {"expand", REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {"multi", REG_MULTI_SZ, "REG_MULTI_SZ"},
};

// A byte list of the length as the file holds it: for the text types ASCII letters (one byte a
// character in any code page) ending in NUL, the multi-strings split in two from 4 bytes on.
std::string listOf(uint32_t type, size_t length) {
  std::string data;
  for (size_t i = 0; i < length; ++i)
    data +=
        type == REG_BINARY ? static_cast<char>((i * 37 + length) & 0xFF) : static_cast<char>('a' + (i + length) % 26);
  if (type != REG_BINARY) {
    data.back() = '\0';
    if (type == REG_MULTI_SZ && length >= 4) data[length / 2] = '\0';
  }
  return data;
}

std::string keyName(const ListType& list, size_t length) {
  return list.name + std::string("-") + std::to_string(length);
}

// Every list type and length under the trial key, each key's list followed by another value and
// a sub-key, so that a list read wrong takes what follows with it.
void writeTrials() {
  RegistryBatch batch;
  for (const ListType& list : kListTypes) {
    for (size_t length = 1; length <= kLongestList; ++length) {
      const std::string key = std::string(kTrialKey) + "\\" + keyName(list, length);
      const std::string data = listOf(list.type, length);
      ASSERT_EQ(RegWriteValue(HKEY_CURRENT_USER, key, "data", list.type, data.data(), data.size()), ERROR_SUCCESS);
      ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, key, "later", "after " + keyName(list, length)), ERROR_SUCCESS);
      ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, key + "\\child", "c", "child " + keyName(list, length)),
                ERROR_SUCCESS);
    }
  }
  ASSERT_EQ(batch.Commit(), ERROR_SUCCESS);
}

// `reg query KEY /s` as its keys, each with its value lines (blanks around the columns removed).
std::map<std::string, std::vector<std::string>> queriedKeys(const std::string& output) {
  std::map<std::string, std::vector<std::string>> keys;
  std::istringstream lines(output);
  std::string line, current;
  while (std::getline(lines, line)) {
    if (line.rfind("HKEY_", 0) == 0) {
      current = line;
      keys[current];
    } else if (line.rfind("    ", 0) == 0 && !current.empty()) {
      keys[current].push_back(line.substr(4));
    }
  }
  return keys;
}

std::string upperHex(const std::string& bytes) {
  std::string hex;
  for (unsigned char byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  return hex;
}

// Wine itself sees every value of every trial in its key: the list, the value after it and the
// sub-key after that.
void expectWineSeesEveryTrial(const fs::path& prefix) {
  const testsupport::WineRun all =
      testsupport::runWine(prefix, {"reg", "query", std::string("HKCU\\") + kTrialKey, "/s"});
  ASSERT_EQ(all.exitCode, 0) << all.output.substr(0, 2000);
  const auto keys = queriedKeys(all.output);
  for (const ListType& list : kListTypes) {
    for (size_t length = 1; length <= kLongestList; ++length) {
      const std::string key = std::string("HKEY_CURRENT_USER\\") + kTrialKey + "\\" + keyName(list, length);
      const auto found = keys.find(key);
      ASSERT_NE(found, keys.end()) << key;
      const std::vector<std::string>& values = found->second;
      std::string expectedList = std::string("data    ") + list.shownAs;
      if (list.type == REG_BINARY) expectedList += "    " + upperHex(listOf(list.type, length));
      EXPECT_EQ(values.size(), 2u) << key;
      EXPECT_TRUE(!values.empty() && values[0].rfind(expectedList, 0) == 0) << key << ": " << values[0];
      EXPECT_TRUE(values.size() > 1 && values[1] == "later    REG_SZ    after " + keyName(list, length)) << key;
      const auto child = keys.find(key + "\\child");
      ASSERT_NE(child, keys.end()) << key;
      EXPECT_EQ(child->second, std::vector<std::string>{"c    REG_SZ    child " + keyName(list, length)}) << key;
    }
  }
}

int runRegedit(const std::string& arguments) {
  const int status = std::system((ShellQuoted(REGEDIT_PROGRAM) + " " + arguments).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WineRegistryFiles, WinesRegeditReadsEveryByteListTheSuiteExportsInItsKey) {
  testsupport::WinePrefixCopy prefix;
  testsupport::ScratchFolder scratch;
  writeTrials();
  const std::string written = testsupport::RegistryTree(HKEY_CURRENT_USER, kTrialKey);
  const fs::path exported = scratch / "suite.reg";
  ASSERT_EQ(runRegedit("/e " + ShellQuoted(exported.string()) + " " +
                       ShellQuoted(std::string("HKEY_CURRENT_USER\\") + kTrialKey)),
            0);
  ASSERT_EQ(DeleteKeyTree(HKEY_CURRENT_USER, kTrialKey), ERROR_SUCCESS);

  testsupport::regeditImport(prefix.root(), exported);
  EXPECT_EQ(testsupport::RegistryTree(HKEY_CURRENT_USER, kTrialKey), written);
  expectWineSeesEveryTrial(prefix.root());
}

TEST(WineRegistryFiles, RegeditReadsEveryByteListWinesRegeditExportsInItsKey) {
  testsupport::WinePrefixCopy prefix;
  testsupport::ScratchFolder scratch;
  writeTrials();
  const std::string written = testsupport::RegistryTree(HKEY_CURRENT_USER, kTrialKey);
  const fs::path exported = scratch / "wine.reg";
  testsupport::runWine(prefix.root(), {"regedit", "/e", testsupport::WinePath(exported),
                                       std::string("HKEY_CURRENT_USER\\") + kTrialKey});
  ASSERT_TRUE(fs::exists(exported));
  ASSERT_EQ(DeleteKeyTree(HKEY_CURRENT_USER, kTrialKey), ERROR_SUCCESS);

  ASSERT_EQ(runRegedit("/s " + ShellQuoted(exported.string())), 0);
  EXPECT_EQ(testsupport::RegistryTree(HKEY_CURRENT_USER, kTrialKey), written);
  expectWineSeesEveryTrial(prefix.root());
}

}  // namespace
