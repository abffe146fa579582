// The text hive format: lossless round trips, Wine's escapes, wrapping, order and the lines a
// loader must survive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hive.h"
#include "platform/hive_text.h"
#include "tests/support/scratch_folder.h"

namespace {

using platform::hive::Hive;
using platform::hive::Key;
using platform::hive::LoadProblem;

// Key lines on save carry only the whole seconds of this stamp, while the #time line carries the
// full value in hex; savedValueLines and several expected texts depend on both forms.
constexpr uint64_t kSomeTime = 0x1dd8a3917440084;  // 1797080569 seconds after 1970
constexpr char kHeader[] = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n";

// Writes each UTF-16 unit low byte first, as registry string data is stored, then optionally a
// two-byte NUL: u"ab" gives 61 00 62 00 00 00, or 61 00 62 00 with terminated false.
std::vector<uint8_t> utf16Data(std::u16string_view text, bool terminated = true) {
  std::vector<uint8_t> data;
  for (char16_t unit : text) {
    data.push_back(static_cast<uint8_t>(unit & 0xFF));
    data.push_back(static_cast<uint8_t>(unit >> 8));
  }
  if (terminated) data.insert(data.end(), {0, 0});
  return data;
}

// A hive holding one key "K" with one value, saved; returns the value's line(s).
std::string savedValueLines(std::u16string_view name, uint32_t type, std::vector<uint8_t> data) {
  Hive hive(u"REGISTRY\\Machine");
  Key* key = hive.root().addSubkey(u"K", kSomeTime);
  key->setValue(name, type, std::move(data));
  const std::string text = hive.save();
  // Must match exactly what save writes for a key added with kSomeTime; if it is not found, the
  // whole saved text is returned, so a failed comparison shows everything that was written.
  const std::string blockStart = "[K] 1797080569\n#time=1dd8a3917440084\n";
  const size_t at = text.find(blockStart);
  return at == std::string::npos ? text : text.substr(at + blockStart.size());
}

// The comparison is done with == inside EXPECT_TRUE, so a mismatch reports only the file name
// instead of printing two whole hives.
TEST(HiveFormat, SampleHivesRoundTripByteForByte) {
  for (const char* name : {"system.reg", "user.reg", "userdef.reg"}) {
    const std::string original = testsupport::readFile(std::string(HIVE_SAMPLES) + "/" + name);
    Hive hive;
    std::vector<LoadProblem> problems;
    ASSERT_TRUE(hive.load(original, &problems, 0)) << name;
    // The streamed message is evaluated only when the expectation fails, that is when problems is
    // not empty, so problems.front() is never read on an empty vector.
    EXPECT_TRUE(problems.empty()) << name << " line " << problems.front().line << ": " << problems.front().text;
    EXPECT_TRUE(hive.save() == original) << name << " changed on a round trip";
  }
}

// Every key's values parsed, so the hive is written from its values alone.
void parseEveryKey(const Key& top) {
  // An explicit stack walks the tree without recursion; the visiting order does not matter because
  // only the parsing side effect of values() is wanted.
  std::vector<const Key*> pending = {&top};
  while (!pending.empty()) {
    const Key* key = pending.back();
    pending.pop_back();
    key->values();
    for (const auto& subkey : key->subkeys()) pending.push_back(subkey.get());
  }
}

// The same three edits run on a hive left as loaded and on one with every key parsed first; equal
// output shows that untouched keys kept as their original lines read the same as keys written from
// their parsed values.
TEST(HiveFormat, OneChangeRewritesItsKeyAndKeepsTheOthersLinesAsWritingEveryValueWould) {
  const std::string original = testsupport::readFile(std::string(HIVE_SAMPLES) + "/system.reg");
  const auto changed = [&](bool parseAll) {
    Hive hive;
    EXPECT_TRUE(hive.load(original, nullptr, 0));
    if (parseAll) parseEveryKey(hive.root());
    Key* run = hive.root()
                   .findSubkey(u"Software")
                   ->findSubkey(u"Microsoft")
                   ->findSubkey(u"Windows")
                   ->findSubkey(u"CurrentVersion");
    // The non-ASCII unit makes the saved line use a \x escape, which the search for the rewritten
    // ProgramFilesDir line checks.
    EXPECT_TRUE(run->setValue(u"ProgramFilesDir", 1, utf16Data(u"D:\\Programs \xd55c")));
    EXPECT_TRUE(run->deleteValue(u"CommonFilesDir"));
    // A key name with quotes plus a value with an empty name, so both get written by the saver
    // rather than copied from the file.
    run->addSubkey(u"New \"key\"", kSomeTime)->setValue(u"", 4, {1, 0, 0, 0});
    return hive.save();
  };
  const std::string kept = changed(false);
  EXPECT_TRUE(kept == changed(true)) << "the kept lines differ from the lines written from every value";
  EXPECT_NE(kept, original);
  EXPECT_NE(kept.find("\"ProgramFilesDir\"=\"D:\\\\Programs \\xd55c\"\n"), std::string::npos);
}

// Each input has a shape the loader cannot keep verbatim, so save rewrites the block: values
// sorted (a before b), a key met twice merged into one block, #class moved before the values, CR
// LF turned into LF, the damaged line dropped and a final line feed added.
TEST(HiveFormat, LinesThatCannotBeKeptAsTheyAreAreWrittenFromTheirValues) {
  struct Case {
    const char* what;
    std::string text;
    std::string saved;
  };
  const std::string block = "\n[K] 1797080569\n#time=1dd8a3917440084\n";
  const std::vector<Case> cases = {
      {"a key met twice", block + "\"b\"=dword:00000002\n" + block + "\"a\"=\"x\"\n",
       block + "\"a\"=\"x\"\n\"b\"=dword:00000002\n"},
      {"values apart from each other", block + "\"b\"=dword:00000002\n\n\"a\"=\"x\"\n",
       block + "\"a\"=\"x\"\n\"b\"=dword:00000002\n"},
      {"an option after the values", block + "\"b\"=dword:00000002\n#class=\"c\"\n\"a\"=\"x\"\n",
       block + "#class=\"c\"\n\"a\"=\"x\"\n\"b\"=dword:00000002\n"},
      {"CR LF ends", "\n[K] 1797080569\r\n#time=1dd8a3917440084\r\n\"b\"=hex:01,\\\r\n  02\r\n",
       block + "\"b\"=hex:01,02\n"},
      {"a damaged line between values", block + "\"b\"=dword:00000002\n\"c\"=dword:zz\n\"a\"=\"x\"\n",
       block + "\"a\"=\"x\"\n\"b\"=dword:00000002\n"},
      {"the last line without its line feed", block + "\"b\"=dword:00000002", block + "\"b\"=dword:00000002\n"},
  };
  for (const Case& c : cases) {
    Hive hive;
    ASSERT_TRUE(hive.load(std::string(kHeader) + c.text, nullptr, 0)) << c.what;
    EXPECT_EQ(hive.save(), std::string(kHeader) + c.saved) << c.what;
    // Lowercase "k" and uppercase "B" still find K and b because names match without regard to
    // case.
    const Key* key = hive.root().findSubkey(u"k");
    ASSERT_NE(key, nullptr) << c.what;
    EXPECT_NE(key->findValue(u"B"), nullptr) << c.what;
  }
}

struct EscapeCase {
  const char* what;
  std::u16string data;
  std::string line;
};

TEST(HiveFormat, StringsAreEscapedAsWineWritesThem) {
  // A non-ASCII unit uses the shortest \x form unless the next character is a hex digit, where
  // four digits keep the reader from swallowing it: é then 1 gives \x00e91, é then z gives \xe9z.
  const std::vector<EscapeCase> cases = {
      {"backslash and quote", u"C:\\a \"b\"", R"("v"="C:\\a \"b\"")"},
      {"Hangul", u"\xd55c\xad6d\xc5b4", R"("v"="\xd55c\xad6d\xc5b4")"},
      {"hex digit after a non-ASCII unit",
       u"\x00e9"
       u"1",
       R"("v"="\x00e91")"},
      {"other letter after a non-ASCII unit", u"\x00e9z", R"("v"="\xe9z")"},
      {"surrogate pair", u"\xd83c\xdf0e", R"("v"="\xd83c\xdf0e")"},
      {"C escapes", u"\t\n\r\a\b\v\f\x1b", R"("v"="\t\n\r\a\b\v\f\e")"},
      {"octal, shortest", u"\x01x\x1f", R"("v"="\1x\37")"},
      {"octal before a digit", std::u16string(u"\x01") + u"5", R"("v"="\0015")"},
      {"embedded NUL", std::u16string(u"a\0b", 3), R"("v"="a\0b")"},
      {"brackets need nothing in data", u"[x]", R"("v"="[x]")"},
  };
  // Each case is checked both ways: saving the data gives the line, and loading the line gives
  // back the same bytes without problems.
  for (const auto& c : cases) {
    EXPECT_EQ(savedValueLines(u"v", 1, utf16Data(c.data)), c.line + "\n") << c.what;
    Hive reloaded;
    std::vector<LoadProblem> problems;
    ASSERT_TRUE(reloaded.load(std::string(kHeader) + "\n[K] 1\n" + c.line + "\n", &problems, 0));
    ASSERT_TRUE(problems.empty()) << c.what;
    const auto* value = reloaded.root().findSubkey(u"K")->findValue(u"v");
    ASSERT_NE(value, nullptr) << c.what;
    EXPECT_EQ(value->data, utf16Data(c.data)) << c.what;
  }
}

TEST(HiveFormat, KeyNamesEscapeBracketsAndJoinWithDoubledBackslashes) {
  Hive hive(u"REGISTRY\\Machine");
  // Brackets in a key name are escaped and path components are joined by a doubled backslash,
  // while quotes in the name stay as they are; data strings need no bracket escape.
  Key* inner = hive.root().addSubkey(u"A[1]", kSomeTime)->addSubkey(u"\xd55c \"q\"", kSomeTime);
  inner->setValue(u"", 1, utf16Data(u"x"));
  EXPECT_NE(hive.save().find("\n[A\\[1\\]\\\\\\xd55c \"q\"] 1797080569\n"), std::string::npos) << hive.save();
}

TEST(HiveFormat, NamesEndingInNulSurviveASaveAndReload) {
  const std::vector<std::u16string> names = {std::u16string(u"Software\0", 9), std::u16string(u"a\0\0\0", 4),
                                             std::u16string(u"\0", 1)};
  // The reloaded hive must also save to the same text, so trailing NULs in names neither grow nor
  // vanish on a second round trip.
  for (const std::u16string& name : names) {
    Hive hive(u"REGISTRY\\Machine");
    Key* key = hive.root().addSubkey(name, kSomeTime)->addSubkey(u"Inner", kSomeTime);
    key->setValue(name, 4, {1, 0, 0, 0});
    const std::string saved = hive.save();
    Hive reloaded(u"REGISTRY\\Machine");
    std::vector<LoadProblem> problems;
    ASSERT_TRUE(reloaded.load(saved, &problems, 0));
    const Key* outer = reloaded.root().findSubkey(name);
    ASSERT_NE(outer, nullptr) << saved;
    const Key* inner = outer->findSubkey(u"Inner");
    ASSERT_NE(inner, nullptr) << saved;
    EXPECT_NE(inner->findValue(name), nullptr) << saved;
    EXPECT_EQ(reloaded.save(), saved);
  }
}

struct TypeCase {
  const char* what;
  uint32_t type;
  std::vector<uint8_t> data;
  std::string line;
};

TEST(HiveFormat, EveryTypeHasItsForm) {
  const std::vector<TypeCase> cases = {
      {"REG_SZ", 1, utf16Data(u"abc"), R"("v"="abc")"},
      {"REG_EXPAND_SZ", 2, utf16Data(u"%TEMP%"), R"("v"=str(2):"%TEMP%")"},
      {"REG_MULTI_SZ", 7, utf16Data(std::u16string(u"a\0b\0", 4)), R"("v"=str(7):"a\0b\0")"},
      {"REG_SZ without its NUL", 1, utf16Data(u"ab", false), R"("v"=hex(1):61,00,62,00)"},
      {"REG_SZ of odd length", 1, {0x61, 0, 0}, R"("v"=hex(1):61,00,00)"},
      {"REG_DWORD", 4, {0x0a, 0, 0, 0}, R"("v"=dword:0000000a)"},
      {"REG_DWORD of 3 bytes", 4, {1, 2, 3}, R"("v"=hex(4):01,02,03)"},
      {"REG_BINARY", 3, {0xde, 0xad}, R"("v"=hex:de,ad)"},
      {"empty REG_BINARY", 3, {}, R"("v"=hex:)"},
      {"REG_QWORD", 11, {1, 0, 0, 0, 0, 0, 0, 0}, R"("v"=hex(b):01,00,00,00,00,00,00,00)"},
      {"a type of Wine's own", 0xffff0012, {0xff}, R"("v"=hex(ffff0012):ff)"},
      {"REG_NONE", 0, {}, R"("v"=hex(0):)"},
  };
  // The quoted form is used only for string types with whole UTF-16 data ending in NUL, dword only
  // for exactly four bytes, plain hex only for REG_BINARY; any other data gets hex(type) with the
  // type in lowercase hex, so 11 becomes hex(b).
  for (const auto& c : cases) {
    EXPECT_EQ(savedValueLines(u"v", c.type, c.data), c.line + "\n") << c.what;
    Hive reloaded;
    ASSERT_TRUE(reloaded.load(std::string(kHeader) + "\n[K] 1\n" + c.line + "\n", nullptr, 0));
    const auto* value = reloaded.root().findSubkey(u"K")->findValue(u"v");
    ASSERT_NE(value, nullptr) << c.what;
    EXPECT_EQ(value->type, c.type) << c.what;
    EXPECT_EQ(value->data, c.data) << c.what;
  }
}

TEST(HiveFormat, LongHexDataWrapsAfterColumn76) {
  std::vector<uint8_t> data(40, 0xab);
  const std::string lines = savedValueLines(u"Name", 3, data);
  // "Name"=hex: is 11 columns; 22 bytes take it to 77 with the comma, then two blanks start the next.
  std::string first = "\"Name\"=hex:";
  for (int i = 0; i < 22; ++i) first += "ab,";
  std::string second = "  ";
  // The 18 bytes left after the first 22 end without a trailing comma.
  for (int i = 0; i < 18; ++i) second += i < 17 ? "ab," : "ab";
  EXPECT_EQ(lines, first + "\\\n" + second + "\n");
  // With 1000 bytes every line between line feeds, continuation backslash included, stays within
  // 80 characters.
  std::vector<uint8_t> big(1000, 0x5c);
  for (size_t start = 0, end; (end = savedValueLines(u"n", 3, big).find('\n', start)) != std::string::npos;
       start = end + 1)
    EXPECT_LE(end - start, 80u);
}

TEST(HiveFormat, KeysAreWrittenOnlyWhenTheyCarrySomething) {
  Hive hive(u"REGISTRY\\Machine");
  Key* onlySubkeys = hive.root().addSubkey(u"Parent", kSomeTime);
  onlySubkeys->addSubkey(u"EmptyLeaf", kSomeTime);
  onlySubkeys->addSubkey(u"Classy", kSomeTime)->setClassName(u"Cls");
  Key* link = onlySubkeys->addSubkey(u"Link", kSomeTime);
  link->setLink(true);
  link->setValue(u"SymbolicLinkValue", 6, utf16Data(u"\\Registry\\Machine\\X", false));
  const std::string text = hive.save();
  // Parent carries only subkeys, so it gets no block of its own; an empty leaf still gets its
  // header lines so the key survives a reload.
  EXPECT_EQ(text.find("[Parent]"), std::string::npos);
  EXPECT_NE(text.find("\n[Parent\\\\EmptyLeaf] 1797080569\n#time=1dd8a3917440084\n"), std::string::npos);
  EXPECT_NE(text.find("[Parent\\\\Classy] 1797080569\n#time=1dd8a3917440084\n#class=\"Cls\"\n"), std::string::npos);
  // #link comes before the values, and the link target has no terminating NUL, so type 6 is
  // written in hex(6) form.
  EXPECT_NE(text.find("[Parent\\\\Link] 1797080569\n#time=1dd8a3917440084\n#link\n\"SymbolicLinkValue\"=hex(6):"),
            std::string::npos);
}

TEST(HiveFormat, SiblingsAreSortedWithoutCaseAndFoundWithoutCase) {
  Hive hive(u"REGISTRY\\Machine");
  for (const char16_t* name : {u"beta", u"Alpha", u"a_b", u"ALPHA2", u"gamma"}) hive.root().addSubkey(name, kSomeTime);
  std::vector<std::u16string> order;
  for (const auto& key : hive.root().subkeys()) order.push_back(key->name());
  // Ordering compares as if lowercased: '_' (0x5F) sorts before 'l' (0x6C), putting a_b ahead of
  // Alpha, which uppercase comparison would reverse because 'L' is 0x4C.
  EXPECT_EQ(order, (std::vector<std::u16string>{u"a_b", u"Alpha", u"ALPHA2", u"beta", u"gamma"}));
  EXPECT_EQ(hive.root().findSubkey(u"alpha")->name(), u"Alpha");
  EXPECT_EQ(hive.root().findSubkey(u"\x0100"), nullptr);
  EXPECT_EQ(platform::hive::compareNames(u"\x00c9", u"\x00e9"), 0);  // É and é are one name
}

TEST(HiveFormat, LoaderAcceptsTheLooserFormsWineReads) {
  Hive hive;
  std::vector<LoadProblem> problems;
  // Exercises CR LF ends, blanks around '=', str: with no type, uppercase hex digits, a dword of
  // only two digits, a hex(2) line continued after a comma, and raw UTF-8 with an unknown escape
  // inside a string.
  const std::string text = std::string(kHeader) +
                           "\r\n[Software\\\\Loose] 1797080569\r\n"
                           "\"a\" = str:\"x\"\r\n"
                           "\"b\"=hex:0A,0B\r\n"
                           "\"c\"=dword:FF\r\n"
                           "\"d\"=hex(2):25,00,\\\r\n    41,00,00,00\r\n"
                           "\"e\"=\"\\q\xed\x95\x9c\"\r\n";
  ASSERT_TRUE(hive.load(text, &problems, 0));
  for (const auto& problem : problems) ADD_FAILURE() << problem.line << ": " << problem.text;
  const Key* key = hive.root().findSubkey(u"software")->findSubkey(u"LOOSE");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->modified(), kSomeTime / 10'000'000 * 10'000'000);  // whole seconds without #time
  EXPECT_EQ(key->findValue(u"a")->data, utf16Data(u"x"));
  EXPECT_EQ(key->findValue(u"b")->data, (std::vector<uint8_t>{10, 11}));
  // A short dword is widened: FF becomes the four bytes ff 00 00 00.
  EXPECT_EQ(key->findValue(u"c")->data, (std::vector<uint8_t>{0xff, 0, 0, 0}));
  EXPECT_EQ(key->findValue(u"d")->data, utf16Data(u"%A"));
  EXPECT_EQ(key->findValue(u"e")->data, utf16Data(u"q\xd55c"));  // raw UTF-8 read, unknown escape kept
}

TEST(HiveFormat, DamagedLinesAreListedAndTheRestIsLoaded) {
  Hive hive;
  std::vector<LoadProblem> problems;
  const std::string text = std::string(kHeader) +
                           "\n[Good] 1\n"
                           "\"ok\"=dword:00000001\n"
                           "\"open\"=\"no closing quote\n"
                           "garbage line\n"
                           "\"bad\"=dword:xyz\n"
                           "\"weird\"=blob:00\n"
                           "\"also ok\"=hex:01\n";
  ASSERT_TRUE(hive.load(text, &problems, 0));
  // The four damaged lines are the unclosed quote, the garbage line, dword:xyz and the unknown
  // blob form; each is skipped while the key keeps its two good values.
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0].line, 8u);
  EXPECT_EQ(problems[3].line, 11u);
  const Key* key = hive.root().findSubkey(u"Good");
  EXPECT_NE(key->findValue(u"ok"), nullptr);
  EXPECT_NE(key->findValue(u"also ok"), nullptr);
  EXPECT_EQ(key->values().size(), 2u);
}

TEST(HiveFormat, TextWithoutTheFormatLineIsNoHive) {
  Hive hive;
  std::vector<LoadProblem> problems;
  // Without the leading format line the text is rejected as a whole, with one problem listed for
  // it.
  EXPECT_FALSE(hive.load("REGEDIT4\n\n[HKEY_CURRENT_USER\\X]\n", &problems, 0));
  EXPECT_EQ(problems.size(), 1u);
}

TEST(HiveFormat, UnknownOptionLinesAreKept) {
  Hive hive;
  // An option line the loader does not know is kept in place, so save returns the input byte for
  // byte.
  const std::string text = std::string(kHeader) + "\n[K] 1797080569\n#time=1dd8a3917440084\n#future=1\n\"v\"=\"x\"\n";
  ASSERT_TRUE(hive.load(text, nullptr, 0));
  EXPECT_EQ(hive.save(), text);
}

TEST(HiveText, NarrowTextSurvivesTheTripThroughUtf16) {
  for (std::string text :
       {std::string("plain"), std::string("\xed\x95\x9c\xea\xb5\xad"), std::string("\xf0\x9f\x8c\x8e"),
        std::string("bad \xb0\xa1 bytes\xff"), std::string("\xed\xa0\xbc lone")}) {
    // The narrow text includes malformed sequences, so the check requires toUtf16 to carry such
    // bytes in a form that toUtf8 turns back into the same bytes.
    EXPECT_EQ(platform::hive::toUtf8(platform::hive::toUtf16(text)), text);
  }
  // Well-formed three-byte UTF-8 becomes the single UTF-16 unit it encodes.
  EXPECT_EQ(platform::hive::toUtf16("\xed\x95\x9c"), u"\xd55c");
}

}  // namespace
