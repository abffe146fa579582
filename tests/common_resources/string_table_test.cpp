/*
 * Checks the tab-separated text table parser: which lines and escapes it accepts, and which
 * malformed inputs it rejects with std::invalid_argument.
 */
#include "common/string_table/string_table.h"

#include <gtest/gtest.h>

using common::ParseStringTable;

TEST(StringTable, EntriesCommentsAndEscapes) {
  // A CR before the newline is dropped, a last line may lack a newline, and a doubled backslash
  // becomes one.
  const common::StringTable table = ParseStringTable(
      "# comment\n"
      "\n"
      "4997\tTeskarun\n"
      "5011\t첫 줄\\n둘째 줄\r\n"
      "5276\tProgressPage\\\\virus.htm\n"
      "5015\t지우는 중: \n"
      "5100\ta\\tb");
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table.at(4997), "Teskarun");
  EXPECT_EQ(table.at(5011), "첫 줄\n둘째 줄");
  EXPECT_EQ(table.at(5276), "ProgressPage\\virus.htm");
  EXPECT_EQ(table.at(5015), "지우는 중: ");  // trailing blanks belong to the text
  EXPECT_EQ(table.at(5100), "a\tb");
}

TEST(StringTable, MalformedLinesAreRefused) {
  // Rejected in turn: no tab, a non-numeric or partly numeric id, a duplicate id, a lone trailing
  // backslash and an unknown escape.
  for (const char* content :
       {"4997 no tab\n", "abc\ttext\n", "12x\ttext\n", "1\ta\n1\tb\n", "1\tend\\\n", "1\t\\q\n"}) {
    SCOPED_TRACE(content);
    EXPECT_THROW(ParseStringTable(content), std::invalid_argument);
  }
}
