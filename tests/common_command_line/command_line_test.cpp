// The tools' command line: long options with their value as the next word, words anywhere, "--"
// ending the options, and wrong command lines refused in the tools' words.
#include "common/command_line/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One command-line case. An empty error means the read must succeed. given holds each option in
// the order given, with "" as a flag's value. words holds the non-option words.
struct Case {
  const char* what;
  bool takesWords;
  std::vector<std::string> arguments;
  std::string error;  // empty: read
  std::vector<std::pair<std::string, std::string>> given = {};
  std::vector<std::string> words = {};
};

// Every case gets the same declaration: two flags and two options that take a value. The value's
// description appears in the refusal, as in "--output needs a file".
common::CommandLine Declared(bool takesWords) {
  common::CommandLine line(takesWords);
  line.Flag("--json").Flag("--quiet").Valued("--output", "a file").Valued("--port", "a number");
  return line;
}

// "tool" stands in as argv[0]. The pointers refer to the strings in arguments, which outlive the
// Read call.
void Read(common::CommandLine& line, const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"tool"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  line.Read(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, ReadsAndRefusesAsTheToolsDo) {
  const Case cases[] = {
      {"nothing", false, {}, ""},
      {"flags and values in order",
       false,
       {"--json", "--output", "a b", "--quiet"},
       "",
       {{"--json", ""}, {"--output", "a b"}, {"--quiet", ""}}},
      {"a value given twice", false, {"--port", "1", "--port", "2"}, "", {{"--port", "1"}, {"--port", "2"}}},
      {"a value that looks like an unknown option", false, {"--output", "--x"}, "", {{"--output", "--x"}}},
      {"an empty value", false, {"--output", ""}, "", {{"--output", ""}}},
      {"words among options", true, {"C:\\", "--quiet", "-x", "D:\\"}, "", {{"--quiet", ""}}, {"C:\\", "-x", "D:\\"}},
      {"words after --", true, {"--", "--json", "a"}, "", {}, {"--json", "a"}},
      {"Hangul, quotes and a line break in a word", true, {"\"가\"\nb"}, "", {}, {"\"가\"\nb"}},
      {"a missing value at the end", false, {"--output"}, "--output needs a file"},
      {"the next word is the value, whatever it looks like", false, {"--port", "--json"}, "", {{"--port", "--json"}}},
      {"an unknown option", false, {"--bogus"}, "unknown argument --bogus"},
      {"an unknown option of a tool with words", true, {"--bogus"}, "unknown option --bogus"},
      {"an abbreviation", false, {"--out", "x"}, "unknown argument --out"},
      {"a value joined by =", false, {"--output=x"}, "unknown argument --output=x"},
      {"a word for a tool without words", false, {"stray"}, "unknown argument stray"},
  };
  // A case with an error must throw UsageError with exactly that text; reading without a throw
  // counts as a failure. The unknown-option text depends on takesWords: "unknown argument" without
  // words, "unknown option" with them.
  for (const Case& test : cases) {
    common::CommandLine line = Declared(test.takesWords);
    if (!test.error.empty()) {
      try {
        Read(line, test.arguments);
        ADD_FAILURE() << test.what << ": read";
      } catch (const common::UsageError& error) {
        EXPECT_EQ(error.what(), test.error) << test.what;
      }
      continue;
    }
    ASSERT_NO_THROW(Read(line, test.arguments)) << test.what;
    // Given keeps repeats and order, such as both --port values, even though Value reports only
    // the last one.
    EXPECT_EQ(line.Given(), test.given) << test.what;
    EXPECT_EQ(line.Words(), test.words) << test.what;
  }
}

TEST(CommandLine, TheLastValueCounts) {
  common::CommandLine line = Declared(false);
  Read(line, {"--port", "1", "--json", "--port", "2"});
  EXPECT_EQ(line.Value("--port"), "2");
  EXPECT_TRUE(line.Has("--json"));
  EXPECT_FALSE(line.Has("--quiet"));
  // An option that was never given has no value, rather than an empty one.
  EXPECT_EQ(line.Value("--output"), std::nullopt);
}

}  // namespace
