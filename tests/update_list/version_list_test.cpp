// The version list's rules and the update set it gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "refresher/update/version_list.h"

namespace {

using update::EntryType;
using update::VersionEntry;

// A valid line with one field replaced (1-based), or all twelve as given.
std::string Line(std::vector<std::string> fields) {
  // Fields are joined by ';' with none before the first, so twelve fields give eleven separators.
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? ";" : "") + fields[i];
  return line;
}
// Twelve fields in the order the parser reads them: fname, fsize, fdate, fver, type, fmd5, furl,
// fcmd, fcomment, engine version, packed size and update date, as the next test checks one by one.
std::vector<std::string> ValidFields() {
  return {"tunedesk.exe",
          "1843200",
          "2024-03-04",
          "1.0.0.2",
          "FILE",
          "9E107D9D372BB6826BD81D3542A419D6",
          "http://127.0.0.1:1/files/tunedesk.exe",
          "RESTART",
          "통합 보안 센터",
          "1.4.6/24.06.01",
          "0",
          "20240601"};
}
// field is 1-based; at() throws for 0 or for a number past twelve, so a wrong index fails the test
// instead of changing the line silently.
std::string LineWith(size_t field, const std::string& value) {
  std::vector<std::string> fields = ValidFields();
  fields.at(field - 1) = value;
  return Line(fields);
}

// The valid line gives one entry whose fields map one to one; HistoryVersion yields the part of
// the engine version after the slash.
TEST(VersionList, ReadsEveryFieldOfAValidLine) {
  const std::vector<VersionEntry> entries = update::ParseVersionList(Line(ValidFields()));
  ASSERT_EQ(entries.size(), 1u);
  const VersionEntry& entry = entries[0];
  EXPECT_EQ(entry.fname, "tunedesk.exe");
  EXPECT_EQ(entry.fsize, 1843200);
  EXPECT_EQ(entry.fdate, "2024-03-04");
  EXPECT_EQ(entry.fver, "1.0.0.2");
  EXPECT_EQ(entry.type, EntryType::File);
  EXPECT_EQ(entry.fmd5, "9E107D9D372BB6826BD81D3542A419D6");
  EXPECT_EQ(entry.furl, "http://127.0.0.1:1/files/tunedesk.exe");
  EXPECT_EQ(entry.fcmd, "RESTART");
  EXPECT_EQ(entry.fcomment, "통합 보안 센터");
  EXPECT_EQ(entry.engineVersion, "1.4.6/24.06.01");
  EXPECT_EQ(entry.packedSize, 0);
  EXPECT_EQ(entry.updateDate, 20240601);
  EXPECT_EQ(update::HistoryVersion(entry), "24.06.01");
}

// A line is kept only with exactly twelve fields, a type of exactly "FILE" or "DB" after trimming,
// the required fields non-blank, and a name that stays inside InstallDir.
TEST(VersionList, KeepsOrDropsLinesByTheirFields) {
  struct Case {
    std::string line;
    bool kept;
  };
  // Eleven and thirteen fields bracket the required count from both sides.
  std::vector<std::string> eleven = ValidFields(), thirteen = ValidFields();
  eleven.pop_back();
  thirteen.push_back("extra");
  const Case cases[] = {
      {Line(eleven), false},
      {Line(thirteen), false},
      {LineWith(5, "file"), false},
      {LineWith(5, "Db"), false},
      {LineWith(5, "EXE"), false},
      {LineWith(5, "DB"), true},
      {LineWith(5, "  FILE\t"), true},  // fields are trimmed before the rule
      // Fields that may be empty...
      {LineWith(6, ""), true},
      {LineWith(8, ""), true},
      {LineWith(9, ""), true},
      {LineWith(12, ""), true},
      // ... and those that may not; blanks alone count as empty.
      {LineWith(10, ""), false},
      {LineWith(11, ""), false},
      {LineWith(10, "   "), false},
      {LineWith(11, " \t "), false},
      {LineWith(1, ""), false},
      {LineWith(1, "  "), false},
      {LineWith(2, ""), false},
      {LineWith(3, " "), false},
      {LineWith(4, ""), false},
      {LineWith(7, "\t"), false},
      // Names that would leave InstallDir are never taken.
      {LineWith(1, "..\\windows\\explorer.exe"), false},
      {LineWith(1, "sub\\..\\..\\x.exe"), false},
      {LineWith(1, "sub/../../x.exe"), false},
      {LineWith(1, ".."), false},
      {LineWith(1, "sub\\...\\x.exe"), false},
      {LineWith(1, "C:\\windows\\x.exe"), false},
      {LineWith(1, "c:x.exe"), false},
      {LineWith(1, "\\windows\\x.exe"), false},
      {LineWith(1, "/etc/passwd"), false},
      {LineWith(1, "\\\\server\\share\\x.exe"), false},
      {LineWith(1, "x.exe:stream"), false},
      {LineWith(1, "a..b.exe"), true},
      {LineWith(1, "sub\\x.exe"), true},
      {LineWith(1, "한글 파일.dll"), true},
      {LineWith(1, "it's \"quoted\".exe"), true},
  };
  // Each line is parsed alone and yields either one entry or none; a refused line is dropped
  // rather than raising.
  for (const Case& c : cases) EXPECT_EQ(update::ParseVersionList(c.line).size(), c.kept ? 1u : 0u) << c.line;
}

// "\r\n", a lone "\r" and a lone "\n" each end a line; the blank and invalid lines drop out,
// leaving a.exe, b.exe, a.exe and c.exe in their order with the repeat kept.
TEST(VersionList, EveryLineEndEndsALineAndOrderAndRepeatsStay) {
  const std::string text = LineWith(1, "a.exe") + "\r\n" + LineWith(1, "b.exe") + "\r" + "garbage;line\n\n\r\n" +
                           LineWith(1, "a.exe") + "\n" + LineWith(1, "c.exe");  // no line end at the end
  const std::vector<VersionEntry> entries = update::ParseVersionList(text);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].fname, "a.exe");
  EXPECT_EQ(entries[1].fname, "b.exe");
  EXPECT_EQ(entries[2].fname, "a.exe");
  EXPECT_EQ(entries[3].fname, "c.exe");
  // Empty text and blank lines alone give no entries.
  EXPECT_TRUE(update::ParseVersionList("").empty());
  EXPECT_TRUE(update::ParseVersionList("\r\n\r\n").empty());
}

// DecimalValue takes an optional sign and leading zeros, stops at the first non-digit, gives 0
// when no digit starts the text, and clamps at INT64_MAX when the digits overflow.
TEST(VersionList, NumbersAreReadLikeACDecimalConversion) {
  struct Case {
    const char* text;
    int64_t value;
  };
  const Case cases[] = {{"1843200", 1843200},
                        {"12abc", 12},
                        {"abc", 0},
                        {"+7", 7},
                        {"-3", -3},
                        {"0012", 12},
                        {"99999999999999999999999", INT64_MAX},
                        {"4294967296", 4294967296}};
  for (const Case& c : cases) EXPECT_EQ(update::DecimalValue(c.text), c.value) << c.text;
  // The number fields are not checked for form: "12 bytes" still gives a size of 12, and "x"
  // counts as non-blank for the packed size and reads as 0.
  const std::vector<VersionEntry> entries =
      update::ParseVersionList(LineWith(2, "12 bytes") + "\n" + LineWith(11, "x"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].fsize, 12);
  EXPECT_EQ(entries[1].packedSize, 0);
}

// A File entry's name is appended to InstallDir with a backslash; a Database entry goes into
// InstallDir's db folder.
TEST(VersionList, InstalledPathsLieInInstallDirOrItsDbFolder) {
  VersionEntry file{.fname = "sub\\x.exe"};
  VersionEntry database{.type = EntryType::Database, .fname = "TeskarunAV01.xdb"};
  EXPECT_EQ(update::InstalledPath("C:\\Teskarun", file), "C:\\Teskarun\\sub\\x.exe");
  EXPECT_EQ(update::InstalledPath("C:\\Teskarun", database), "C:\\Teskarun\\db\\TeskarunAV01.xdb");
}

// An entry is selected when its fver, fdate or fsize differs from the installed entry's; versions
// compare as texts for equality only, so neither direction counts as older.
TEST(UpdateSet, AnyDifferenceOfVersionDateOrSizeSelectsAndNothingElseDoes) {
  const VersionEntry installed{
      .fname = "x.exe", .fdate = "2024-03-04", .fmd5 = "AA", .fver = "1.9", .furl = "http://a/x.exe", .fsize = 100};
  struct Case {
    const char* what;
    VersionEntry listed;
    bool selected;
  };
  // Copies the installed entry and applies one change, so every row differs from it in exactly the
  // fields named.
  auto with = [&](auto change) {
    VersionEntry entry = installed;
    change(entry);
    return entry;
  };
  const Case cases[] = {
      {"1.10 against 1.9", with([](VersionEntry& e) { e.fver = "1.10"; }), true},
      {"an older date", with([](VersionEntry& e) { e.fdate = "2023-01-01"; }), true},
      {"another size", with([](VersionEntry& e) { e.fsize = 101; }), true},
      {"only the checksum and URL changed", with([](VersionEntry& e) {
         e.fmd5 = "BB";
         e.furl = "http://b/x.exe";
         e.fcomment = "new words";
       }),
       false},
      {"the same", installed, false},
  };
  for (const Case& c : cases) {
    // The installed map holds the single entry under "x.exe".
    const auto set = update::SelectUpdateSet({c.listed}, {{"x.exe", installed}});
    EXPECT_EQ(set.size(), c.selected ? 1u : 0u) << c.what;
  }
  // And the other way round: 1.9 listed against an installed 1.10 is selected too.
  VersionEntry newer = installed;
  newer.fver = "1.10";
  EXPECT_EQ(update::SelectUpdateSet({installed}, {{"x.exe", newer}}).size(), 1u);
  // Names compare exactly: another case is another file for the list.
  VersionEntry upper = installed;
  upper.fname = "X.EXE";
  // "X.EXE" has no key in the map and is selected; "x.exe" matches exactly and is not, so the set
  // holds one entry.
  EXPECT_EQ(update::SelectUpdateSet({upper, installed}, {{"x.exe", installed}}).size(), 1u);
  // A file not installed at all is selected, in list order.
  VersionEntry other = installed;
  other.fname = "y.exe";
  // The installed x.exe drops out and both copies of y.exe stay, so repeats of a name are kept and
  // order follows the list.
  const auto set = update::SelectUpdateSet({other, installed, other}, {{"x.exe", installed}});
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[0].fname, "y.exe");
}

}  // namespace
