// Protect and Unprotect on real files: layout, round trips, and files that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "common/protected_db/block_cipher.h"
#include "common/protected_db/memory_zip.h"
#include "common/protected_db/protected_file.h"
#include "common/protected_db/protection_key.h"
#include "common/protected_db/working_folders.h"
#include "platform/files.h"
#include "tests/common_protected_db/fixtures.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using common::ProtectOutcome;
using common::UnprotectOutcome;
using protected_db_tests::RandomBytes;
using testsupport::readFile;
using testsupport::writeFile;

const std::string kOtherPassPhrase = "T3RoZXJQYXNzUGhyYXNl";  // "OtherPassPhrase"

class ProtectedFileTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return (scratch_ / name).string(); }

  // A protected file holding `content`, made with the given pass phrase.
  std::string ProtectedFixture(const std::string& content, const std::optional<std::string>& passPhrase = {}) {
    writeFile(scratch_ / "fixture.plain", content);
    const std::string protectedPath = PathOf("fixture.xdb");
    EXPECT_TRUE(common::Protect(PathOf("fixture.plain"), protectedPath, passPhrase));
    return protectedPath;
  }

  testsupport::ScratchFolder scratch_;
};

TEST_F(ProtectedFileTest, ProtectThenUnprotectGivesTheSameBytes) {
  for (size_t size : {0u, 1u, 8u, 4095u, 1u << 20}) {
    const std::string content = RandomBytes(size, static_cast<unsigned>(size)) + std::string(size, 'a');
    writeFile(scratch_ / "source.gdb", content);
    ASSERT_TRUE(common::Protect(PathOf("source.gdb"), PathOf("copy.xdb")));
    ASSERT_TRUE(common::Unprotect(PathOf("copy.xdb"), PathOf("back.gdb")));
    EXPECT_EQ(readFile(scratch_ / "back.gdb"), content) << size;
  }
}

TEST_F(ProtectedFileTest, WindowsPathsOfThePrefixWork) {
  testsupport::TemporaryPrefix machine;
  writeFile(machine.onDriveC("windows/temp/Source.gdb"), "database bytes");
  ASSERT_TRUE(common::Protect("C:\\Windows\\Temp\\source.gdb", "C:\\windows\\temp\\a.xdb"));
  EXPECT_TRUE(fs::exists(machine.onDriveC("windows/temp/a.xdb")));
  ASSERT_TRUE(common::Unprotect("c:/WINDOWS/temp/A.XDB", "C:\\windows\\temp\\b.gdb"));
  EXPECT_EQ(readFile(machine.onDriveC("windows/temp/b.gdb")), "database bytes");
}

// The archive of content read in pieces, as Protect reads a file.
std::optional<std::string> ArchiveReadInPieces(const std::string& entryName, const std::string& content) {
  size_t offset = 0;
  uint64_t length = 0;
  return common::BuildSingleEntryArchive(
      entryName,
      [&](char* buffer, size_t size) {
        const size_t count = std::min(size, content.size() - offset);
        std::copy_n(content.data() + offset, count, buffer);
        offset += count;
        return std::optional<size_t>(count);
      },
      content.size(), &length);
}

// The archive of a source of this size, built as Protect builds it (same entry name).
size_t ArchiveLength(const std::string& entryName, size_t size) {
  return ArchiveReadInPieces(entryName, RandomBytes(size))->size();
}

// A file is read and deflated in pieces: what comes back is the file, whatever its size against the
// pieces, and an archive read that way holds what a whole-buffer archive holds.
TEST_F(ProtectedFileTest, AFileProtectedInPiecesComesBackWhole) {
  constexpr size_t kPiece = 1u << 20;
  for (const size_t size : {kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 12345}) {
    // Half noise, half repeats: both stored and compressed blocks.
    std::string content = RandomBytes(size / 2, static_cast<unsigned>(size));
    content += std::string(size - content.size(), 'r');
    writeFile(scratch_ / "big.gdb", content);
    ASSERT_EQ(common::ProtectFile(PathOf("big.gdb"), PathOf("big.xdb")), ProtectOutcome::Protected) << size;
    EXPECT_LT(fs::file_size(scratch_ / "big.xdb"), size) << size;
    ASSERT_EQ(common::UnprotectFile(PathOf("big.xdb"), PathOf("back.gdb")), UnprotectOutcome::Written) << size;
    EXPECT_EQ(readFile(scratch_ / "back.gdb"), content) << size;
    std::string entry;
    ASSERT_EQ(common::ReadArchiveEntries(*ArchiveReadInPieces("e", content), size,
                                         [&](const std::string&, std::string data) { entry = std::move(data); }),
              common::ArchiveRead::Read);
    EXPECT_EQ(entry, content) << size;
  }
  // A source that cannot be read to its end leaves the protected file as it was.
  const std::string before = readFile(scratch_ / "big.xdb");
  platform::faults::failAfter(platform::faults::FileOperation::Read, 2, platform::ERROR_DISK_FULL);
  EXPECT_EQ(common::ProtectFile(PathOf("big.gdb"), PathOf("big.xdb")), ProtectOutcome::SourceUnreadable);
  platform::faults::clearFaults();
  EXPECT_EQ(readFile(scratch_ / "big.xdb"), before);
}

TEST_F(ProtectedFileTest, ArchiveIsFilledWithZerosToWholeBlocksOnly) {
  const std::string source = PathOf("source.gdb");
  for (size_t remainder : {0u, 1u}) {
    size_t size = 1000;
    while (ArchiveLength(source, size) % 8 != remainder) ++size;
    const size_t archiveLength = ArchiveLength(source, size);
    writeFile(source, RandomBytes(size));
    ASSERT_TRUE(common::Protect(source, PathOf("filled.xdb")));

    std::string bytes = readFile(scratch_ / "filled.xdb");
    const size_t expectedLength = remainder == 0 ? archiveLength : archiveLength + 7;
    ASSERT_EQ(bytes.size(), expectedLength);
    const common::ProtectionKey key(std::nullopt);
    common::ProtectedFileCipher(key).Decipher(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    // The archive's end record closes the archive; only the zero fill follows it.
    EXPECT_EQ(bytes.substr(archiveLength - 22, 4), "PK\x05\x06");
    EXPECT_EQ(bytes.substr(archiveLength), std::string(expectedLength - archiveLength, '\0'));
    EXPECT_EQ(common::UnprotectFile(PathOf("filled.xdb"), PathOf("back.gdb")), UnprotectOutcome::Written);
    EXPECT_EQ(readFile(scratch_ / "back.gdb"), RandomBytes(size));
  }
}

TEST_F(ProtectedFileTest, ArchiveFollowedByMoreZeroBlocksStillOpens) {
  std::string bytes = *common::BuildSingleEntryArchive("entry", "rows");
  bytes.resize(common::RoundUpToCipherBlocks(bytes.size()) + 64, '\0');
  const common::ProtectionKey key(std::nullopt);
  common::ProtectedFileCipher(key).Encipher(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  writeFile(scratch_ / "padded.xdb", bytes);
  EXPECT_EQ(common::UnprotectFile(PathOf("padded.xdb"), PathOf("back.gdb")), UnprotectOutcome::Written);
  EXPECT_EQ(readFile(scratch_ / "back.gdb"), "rows");
}

TEST_F(ProtectedFileTest, UnprotectOfAMissingFileWritesNothing) {
  writeFile(scratch_ / "destination.gdb", "kept");
  EXPECT_FALSE(common::Unprotect(PathOf("missing.xdb"), PathOf("destination.gdb")));
  EXPECT_EQ(common::UnprotectFile(PathOf("missing.xdb"), PathOf("destination.gdb")), UnprotectOutcome::Missing);
  EXPECT_EQ(readFile(scratch_ / "destination.gdb"), "kept");
}

TEST_F(ProtectedFileTest, UnreadableProtectedFilesWriteNothingAndLoseNothing) {
  const std::string content = RandomBytes(5000);
  const std::string good = readFile(ProtectedFixture(content));
  const std::string otherKey = readFile(ProtectedFixture(content, kOtherPassPhrase));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"wrong pass phrase", otherKey},
      {"truncated to whole blocks", good.substr(0, good.size() - 64)},
      {"truncated mid-block", good.substr(0, good.size() - 13)},
      {"cut to its first block", good.substr(0, 8)},
      {"random bytes", RandomBytes(4096, 7)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    writeFile(scratch_ / "bad.xdb", c.bytes);
    writeFile(scratch_ / "destination.gdb", "kept");
    EXPECT_TRUE(common::Unprotect(PathOf("bad.xdb"), PathOf("destination.gdb"))) << c.what;
    EXPECT_EQ(common::UnprotectFile(PathOf("bad.xdb"), PathOf("destination.gdb")), UnprotectOutcome::NotDeciphered)
        << c.what;
    EXPECT_EQ(readFile(scratch_ / "destination.gdb"), "kept") << c.what;
    EXPECT_EQ(readFile(scratch_ / "bad.xdb"), c.bytes) << c.what;
  }
}

TEST_F(ProtectedFileTest, DamagedEntryDataIsNotWritten) {
  // Flipping a byte inside the deflated data keeps the archive readable but fails the CRC.
  const std::string content = RandomBytes(100000);
  std::string bytes = readFile(ProtectedFixture(content));
  bytes[bytes.size() / 2] ^= 0x01;
  writeFile(scratch_ / "damaged.xdb", bytes);
  writeFile(scratch_ / "destination.gdb", "kept");
  EXPECT_EQ(common::UnprotectFile(PathOf("damaged.xdb"), PathOf("destination.gdb")), UnprotectOutcome::NotDeciphered);
  EXPECT_EQ(readFile(scratch_ / "destination.gdb"), "kept");
}

// Every single-bit flip anywhere in a small protected file is either refused or changes nothing the
// archive checks (its time stamp, the zero fill): the destination never receives other bytes.
TEST_F(ProtectedFileTest, EverySingleBitFlipIsRefusedOrGivesTheOriginal) {
  const std::string content = "CREATE TABLE t (name TEXT); INSERT INTO t VALUES ('rows kept whole');";
  const std::string good = readFile(ProtectedFixture(content));
  size_t refused = 0;
  for (size_t bit = 0; bit < good.size() * 8; ++bit) {
    std::string bytes = good;
    bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
    writeFile(scratch_ / "flipped.xdb", bytes);
    writeFile(scratch_ / "destination.gdb", "kept");
    const UnprotectOutcome outcome = common::UnprotectFile(PathOf("flipped.xdb"), PathOf("destination.gdb"));
    const std::string written = readFile(scratch_ / "destination.gdb");
    if (outcome == UnprotectOutcome::NotDeciphered) {
      ++refused;
      EXPECT_EQ(written, "kept") << "bit " << bit;
    } else {
      EXPECT_EQ(outcome, UnprotectOutcome::Written) << "bit " << bit;
      EXPECT_EQ(written, content) << "bit " << bit << " of " << good.size() * 8;
    }
  }
  // Most flips land in the compressed data or the archive's records.
  EXPECT_GT(refused, good.size() * 8 / 2);
}

// A protected file whose archive records an entry far larger than the file could honestly hold (a
// decompression bomb, or a damaged size) is refused before anything is inflated.
TEST_F(ProtectedFileTest, DecompressionBombIsRefused) {
  struct Case {
    const char* what;
    uint64_t recordedSize;
    size_t zeros;  // what the deflated data really holds
  };
  const Case cases[] = {
      {"honest 4 GiB of zeros", 4ull << 30, 0},
      {"recorded beyond the limit", common::kSmallestInflationLimit + 1, 1 << 20},
      {"recorded smaller than the data", 1000, 1 << 20},
      {"recorded larger than the data", 1 << 20, 1000},
  };
  for (const Case& c : cases) {
    const std::string bytes = protected_db_tests::ProtectedArchiveOfZeros(c.zeros, c.recordedSize, PathOf("bomb.zip"));
    writeFile(scratch_ / "bomb.xdb", bytes);
    writeFile(scratch_ / "destination.gdb", "kept");
    std::string why;
    EXPECT_EQ(common::UnprotectFile(PathOf("bomb.xdb"), PathOf("destination.gdb"), std::nullopt, why),
              UnprotectOutcome::NotDeciphered)
        << c.what;
    EXPECT_NE(why, "") << c.what;
    EXPECT_EQ(readFile(scratch_ / "destination.gdb"), "kept") << c.what;
  }
  // The first two are refused for their size, and say so.
  std::string why;
  writeFile(scratch_ / "bomb.xdb", protected_db_tests::ProtectedArchiveOfZeros(0, 4ull << 30, PathOf("bomb.zip")));
  common::UnprotectFile(PathOf("bomb.xdb"), PathOf("destination.gdb"), std::nullopt, why);
  EXPECT_NE(why.find("larger than"), std::string::npos) << why;
}

// What the suite protects it can read back: content beyond what an unprotect would accept from a
// file of that size is refused at protect time, and the old protected file stays.
TEST_F(ProtectedFileTest, ProtectRefusesWhatCouldNotBeReadBack) {
  const std::string protectedPath = ProtectedFixture("old rows");
  const std::string before = readFile(protectedPath);
  writeFile(scratch_ / "zeros.gdb", std::string(common::kSmallestInflationLimit + 1, '\0'));
  EXPECT_EQ(common::ProtectFile(PathOf("zeros.gdb"), protectedPath), ProtectOutcome::TooLarge);
  EXPECT_EQ(readFile(protectedPath), before);
  // Just at the limit is still written and read back whole.
  writeFile(scratch_ / "zeros.gdb", std::string(common::kSmallestInflationLimit, '\0'));
  ASSERT_EQ(common::ProtectFile(PathOf("zeros.gdb"), protectedPath), ProtectOutcome::Protected);
  EXPECT_EQ(common::UnprotectFile(protectedPath, PathOf("back.gdb")), UnprotectOutcome::Written);
  EXPECT_EQ(fs::file_size(scratch_ / "back.gdb"), common::kSmallestInflationLimit);
}

// The reader of a protected file's bytes as they arrive gives what UnprotectedContent gives for the
// same bytes, in whatever pieces they come: the content, or the same refusal with the same words.
TEST_F(ProtectedFileTest, BytesReadInPiecesGiveWhatTheWholeBytesGive) {
  const std::string content = RandomBytes(300000, 9);
  const std::string good = readFile(ProtectedFixture(content));
  const std::string other = readFile(ProtectedFixture("other rows", kOtherPassPhrase));
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x04;
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> passPhrase;
  };
  const Case cases[] = {
      {"whole", good, std::nullopt},
      {"a byte flipped", flipped, std::nullopt},
      {"cut inside a block", good.substr(0, good.size() - 5), std::nullopt},
      {"cut to whole blocks", good.substr(0, good.size() - 64), std::nullopt},
      {"nothing", "", std::nullopt},
      {"not protected", content.substr(0, 1001), std::nullopt},
      {"another pass phrase's file", other, std::nullopt},
      {"read with its pass phrase", other, kOtherPassPhrase},
      {"a decompression bomb",
       protected_db_tests::ProtectedArchiveOfZeros(1 << 20, common::kSmallestInflationLimit + 1, PathOf("bomb.zip")),
       std::nullopt},
  };
  for (const Case& c : cases) {
    std::string wholeWhy;
    const std::optional<std::string> whole = common::UnprotectedContent(c.bytes, c.passPhrase, wholeWhy);
    for (const size_t piece : {size_t{1} << 30, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{4099}}) {
      if (piece == 1 && c.bytes.size() > 10000) continue;  // a byte at a time only for the small ones
      common::ProtectedContentReader reader(piece == 8 ? c.bytes.size() : 0, c.passPhrase);
      for (size_t offset = 0; offset < c.bytes.size(); offset += piece)
        reader.Add(std::string_view(c.bytes).substr(offset, piece));
      std::string why = "left from before";
      const std::optional<std::string> read = reader.Finish(why);
      EXPECT_EQ(read, whole) << c.what << ", pieces of " << piece;
      EXPECT_EQ(why, wholeWhy) << c.what << ", pieces of " << piece;
    }
  }
  // A reader is read once: more bytes after Finish are not taken, and a second Finish gives nothing.
  std::string why;
  common::ProtectedContentReader reader;
  reader.Add(good);
  EXPECT_EQ(reader.Finish(why), content);
  reader.Add(good + good);
  EXPECT_FALSE(reader.Finish(why));
  EXPECT_NE(why, "");
  // The whole file reads back, and each kind of damage is refused.
  EXPECT_EQ(common::UnprotectedContent(good, std::nullopt, why), content);
  EXPECT_EQ(common::UnprotectedContent(other, kOtherPassPhrase, why), "other rows");
  EXPECT_FALSE(common::UnprotectedContent(flipped, std::nullopt, why));
  EXPECT_FALSE(common::UnprotectedContent(good.substr(0, good.size() - 5), std::nullopt, why));
}

TEST_F(ProtectedFileTest, AnotherPassPhraseReadsOnlyWithThatPassPhrase) {
  const std::string protectedPath = ProtectedFixture("secret rows", kOtherPassPhrase);
  EXPECT_EQ(common::UnprotectFile(protectedPath, PathOf("a.gdb")), UnprotectOutcome::NotDeciphered);
  EXPECT_EQ(common::UnprotectFile(protectedPath, PathOf("a.gdb"), kOtherPassPhrase), UnprotectOutcome::Written);
  EXPECT_EQ(readFile(scratch_ / "a.gdb"), "secret rows");
}

TEST_F(ProtectedFileTest, PassPhrasesWithBadCharactersShareTheZeroKey) {
  const std::string protectedPath = ProtectedFixture("rows", std::string("bad pass phrase!"));
  EXPECT_EQ(common::UnprotectFile(protectedPath, PathOf("a.gdb"), std::string("*")), UnprotectOutcome::Written);
  EXPECT_EQ(common::UnprotectFile(protectedPath, PathOf("b.gdb"), std::string("AAAA")), UnprotectOutcome::Written);
  EXPECT_EQ(readFile(scratch_ / "b.gdb"), "rows");
}

TEST_F(ProtectedFileTest, FailedProtectLeavesTheProtectedFileAsItWas) {
  const std::string protectedPath = ProtectedFixture("old rows");
  const std::string before = readFile(protectedPath);
  EXPECT_EQ(common::ProtectFile(PathOf("missing.gdb"), protectedPath), ProtectOutcome::SourceUnreadable);
  EXPECT_FALSE(common::Protect(PathOf("missing.gdb"), protectedPath));
  EXPECT_EQ(readFile(protectedPath), before);
  EXPECT_EQ(common::ProtectFile(PathOf("fixture.plain"), PathOf("no-such-folder/x.xdb")), ProtectOutcome::NotWritten);
}

TEST_F(ProtectedFileTest, ProtectReplacesTheWholeFileOrNothing) {
  const std::string protectedPath = ProtectedFixture("old rows");
  const std::string before = readFile(protectedPath);
  writeFile(scratch_ / "new.gdb", "new rows");

  platform::faults::failNext(platform::faults::FileOperation::Write, platform::ERROR_DISK_FULL);
  EXPECT_EQ(common::ProtectFile(PathOf("new.gdb"), protectedPath), ProtectOutcome::NotWritten);
  EXPECT_EQ(readFile(protectedPath), before);

  ASSERT_TRUE(common::Protect(PathOf("new.gdb"), protectedPath));
  ASSERT_TRUE(common::Unprotect(protectedPath, PathOf("back.gdb")));
  EXPECT_EQ(readFile(scratch_ / "back.gdb"), "new rows");

  // A target that cannot be replaced (here a folder with something in it) keeps what it holds.
  writeFile(scratch_ / "folder.xdb" / "inside", "x");
  EXPECT_EQ(common::ProtectFile(PathOf("new.gdb"), PathOf("folder.xdb")), ProtectOutcome::NotReplaced);
  EXPECT_EQ(readFile(scratch_ / "folder.xdb" / "inside"), "x");

  // No file written beside the target is left behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch_.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"back.gdb", "fixture.plain", "fixture.xdb", "folder.xdb", "new.gdb"}));
}

TEST(MakeRandomCacheName, KindsGiveTheirCharacters) {
  testsupport::TemporaryPrefix machine;
  struct Case {
    int kind;
    bool (*allowed)(unsigned char);
  };
  const Case cases[] = {
      {1, [](unsigned char c) { return std::isalnum(c) != 0; }},
      {2, [](unsigned char c) { return std::isalpha(c) != 0; }},
      {3, [](unsigned char c) { return c >= '0' && c <= '8'; }},
  };
  const std::string folder = *common::InternetCacheFolder();
  for (const Case& c : cases) {
    for (int length : {1, 10, 40}) {
      const std::string path = common::MakeRandomCacheName(length, c.kind);
      const std::string prefix = common::JoinPath(folder, "");
      ASSERT_EQ(path.substr(0, prefix.size()), prefix);
      ASSERT_EQ(path.size(), prefix.size() + length + 4);
      EXPECT_EQ(path.substr(path.size() - 4), ".gdb");
      const std::string name = path.substr(prefix.size(), length);
      EXPECT_TRUE(std::all_of(name.begin(), name.end(), c.allowed)) << c.kind << " " << name;
    }
  }
  // Any other kind takes whole bytes: only the length is fixed.
  EXPECT_EQ(common::MakeRandomCacheName(6, 9).size(), common::JoinPath(folder, "").size() + 6 + 4);
}

TEST(MakeCacheCopyName, TenDigitsOfTheLocalTime) {
  testsupport::TemporaryPrefix machine;
  const std::string prefix = common::JoinPath(*common::InternetCacheFolder(), "");
  const std::string path = common::MakeCacheCopyName();
  ASSERT_EQ(path.size(), prefix.size() + 14);
  EXPECT_EQ(path.substr(0, prefix.size()), prefix);
  const std::string digits = path.substr(prefix.size(), 10);
  EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }));
  EXPECT_EQ(path.substr(path.size() - 4), ".gdb");
}

}  // namespace
