// Names Windows takes for a new file or folder, and the ones it refuses.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows_path.h"

namespace {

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
    EXPECT_EQ(platform::fileNameProblem(name).empty(), allowed) << "\"" << name << "\": " << platform::fileNameProblem(name);
}

}  // namespace
