// Names Windows takes for a new file or folder, and the ones it refuses.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "platform/windows_path.h"

namespace {

// Each case pairs a name with whether Windows takes it. fileNameProblem returns an empty string
// for an accepted name and a reason otherwise, and the failure message prints that reason. Device
// names are refused in any case, with an extension, and with blanks before the extension as in
// "NUL .txt". They are refused only as the whole stem, so COM0, COM10, CONSOLE and nully stay
// allowed.
TEST(FileNameProblem, RefusesWhatWindowsRefuses) {
  const std::pair<std::string, bool> cases[] = {
      {"notes.txt", true},
      {"\xED\x95\x9C\xEA\xB8\x80.db", true},  // Hangul
      {"it's \"quoted\"", false},
      {"a:b", false},
      {"a\\b", false},
      {"a/b", false},
      {"what?", false},
      {"star*", false},
      {"<less", false},
      {"pipe|", false},
      {std::string("new\nline"), false},
      {std::string("tab\tbed"), false},
      {"", false},
      {".", false},
      {"..", false},
      {"ends in a dot.", false},
      {"ends in a blank ", false},
      {"CON", false},
      {"con", false},
      {"nul.txt", false},
      {"Aux.tar.gz", false},
      {"COM1", false},
      {"lpt9.db", false},
      {"PRN ", false},
      {"NUL .txt", false},
      {"COM0", true},
      {"COM10", true},
      {"CONSOLE", true},
      {"nully.txt", true},
      {".profile", true},
      {"x.", false},
  };
  for (const auto& [name, allowed] : cases)
    EXPECT_EQ(platform::fileNameProblem(name).empty(), allowed)
        << "\"" << name << "\": " << platform::fileNameProblem(name);
}

// U+F000 + code in UTF-8.
std::string privateUse(unsigned code) {
  // For byte codes the point stays between U+F000 and U+F0FF, so the lead byte is always EF and
  // only the two continuation bytes change. For ':' (0x3A) the point is 0xF03A, which gives EF,
  // 0x80 | 0x00 and 0x80 | 0x3A, that is EF 80 BA.
  const unsigned point = 0xF000 + code;
  return {'\xEF', static_cast<char>(0x80 | ((point >> 6) & 0x3F)), static_cast<char>(0x80 | (point & 0x3F))};
}

// Each pair is checked both ways, so windowsNameOf and hostNameOf must be exact inverses here.
// That covers the escape U+F000 doubling itself and a stray EF 80 that is not a whole character.
TEST(HostNames, EveryHostNameHasAWindowsNameThatLeadsBackByteForByte) {
  struct Case {
    std::string host, windows;
  } cases[] = {
      {"notes.txt", "notes.txt"},
      {"\xED\x95\x9C\xEA\xB8\x80.db", "\xED\x95\x9C\xEA\xB8\x80.db"},  // Hangul
      {"a\"b", "a" + privateUse('"') + "b"},
      {"a\\b", "a" + privateUse('\\') + "b"},
      {"a:b", "a" + privateUse(':') + "b"},
      {"a*b", "a" + privateUse('*') + "b"},
      {"a?b", "a" + privateUse('?') + "b"},
      {"a<b", "a" + privateUse('<') + "b"},
      {"a>b", "a" + privateUse('>') + "b"},
      {"a|b", "a" + privateUse('|') + "b"},
      {"new\nline", "new" + privateUse('\n') + "line"},
      {"\x01\x1F", privateUse(1) + privateUse(0x1F)},
      {"it's \"quoted\": yes", "it's " + privateUse('"') + "quoted" + privateUse('"') + privateUse(':') + " yes"},
      // Host names that already hold the private-use characters keep them behind the escape U+F000.
      {"x" + privateUse(':'), "x" + privateUse(0) + privateUse(':')},
      {privateUse(0), privateUse(0) + privateUse(0)},
      {privateUse(0) + ":", privateUse(0) + privateUse(0) + privateUse(':')},
      // Private-use characters that stand for nothing pass through, and so do bytes that are no UTF-8.
      {"x" + privateUse('A'), "x" + privateUse('A')},
      {std::string("\xEF\x80") + ":", std::string("\xEF\x80") + privateUse(':')},
      {"\xEF\xFF\xFE", "\xEF\xFF\xFE"},
  };
  for (const auto& [host, windows] : cases) {
    EXPECT_EQ(platform::windowsNameOf(host), windows) << host;
    EXPECT_EQ(platform::hostNameOf(windows), host) << host;
  }
}

TEST(HostNames, NoTwoHostNamesShareAWindowsNameAndNoneHoldsAForbiddenCharacter) {
  // Random names over the bytes that matter: mapped characters, the parts of the private-use
  // characters, and plain letters.
  const std::string alphabet = std::string(":\\|\n\x01?") + "\xEF\x80\x81\xBA\x9C\xBC\x80" + "aA";
  // The fixed seed makes every run draw the same names, so a failure repeats.
  std::mt19937 random(20261213);
  std::map<std::string, std::string> hostOfWindows;
  for (int round = 0; round < 20000; ++round) {
    std::string host;
    // Lengths run from 1 to 9 bytes, so names drawn from the lead and continuation bytes give
    // whole, partial and broken UTF-8 sequences.
    for (size_t length = random() % 9 + 1; length > 0; --length) host += alphabet[random() % alphabet.size()];
    const std::string windows = platform::windowsNameOf(host);
    ASSERT_EQ(platform::hostNameOf(windows), host);
    for (const char c : windows)
      ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 ||
                   std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
          << windows;
    // emplace keeps an existing entry and reports added as false, so the mapping is one-to-one
    // only if that earlier host name is this same one.
    const auto [known, added] = hostOfWindows.emplace(windows, host);
    ASSERT_TRUE(added || known->second == host) << "two host names share " << windows;
  }
}

TEST(HostNames, WindowsNamesNoHostNameMapsToAreRefused) {
  const std::string cases[] = {
      "a:b",
      "a/b",
      "a\\b",
      "what?",
      std::string("new\nline"),
      "a" + privateUse(0) + "b",              // an escape that escapes nothing
      "a" + privateUse(0) + privateUse('A'),  // nor a character that stands for nothing
      "a" + privateUse(0),
  };
  // hostNameOf gives an empty result for forbidden characters typed directly and for an escape
  // followed by nothing or by a private-use character that stands for nothing.
  for (const std::string& windows : cases) EXPECT_FALSE(platform::hostNameOf(windows)) << windows;
}

}  // namespace
