/*
 * Tests the version-resource reader. It covers choosing a translation from a list of language
 * entries and reading strings from fixture images. It also checks failure on files without version
 * data and Windows-style paths mapped into a temporary prefix. Reading by path, by resolved path
 * and from an open file must agree. Further cases cover the user language taken from the registry
 * and robustness against damaged images. The DamagedImage fixture alters copies of a good image,
 * writes each to a scratch file and reads it back.
 */
#include "common/system/file_version.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;

// PE_FIXTURES is a macro naming the folder of the fixture images.
std::string fixture(const std::string& name) { return (fs::path(PE_FIXTURES) / name).string(); }

// Windows language identifiers; as the cases below use them, the low byte is the primary language
// shared by every regional variant.
constexpr std::uint16_t kKorean = 0x0412, kUsEnglish = 0x0409, kGerman = 0x0407, kFrench = 0x040C;

TEST(FileVersion, ChooseTranslationByLanguageThenLowByteThenEnglish) {
  using platform::Translation;
  struct Case {
    const char* label;
    std::vector<Translation> list;
    std::uint16_t user;
    std::optional<std::uint16_t> chosen;
  };
  // Order of choice, as these cases show: first an exact language match, taking the first of equal
  // entries. Next, an entry whose low byte matches the user's (0x0812 and 0x0412 share 0x12). Then
  // English as the whole value 0x0009, then the first entry with low byte 0x09. Otherwise nothing.
  const std::vector<Case> cases = {
      {"the user's language", {{kUsEnglish, 1200}, {kKorean, 1200}}, kKorean, kKorean},
      {"first of equal entries", {{kKorean, 949}, {kKorean, 1200}}, kKorean, kKorean},
      {"the user's primary language", {{kUsEnglish, 1200}, {0x0812, 1200}}, kKorean, 0x0812},
      {"English, whole value first", {{0x0809, 1252}, {0x0009, 1252}}, kGerman, 0x0009},
      {"English by low byte", {{kFrench, 1252}, {0x0809, 1252}, {kUsEnglish, 1252}}, kGerman, 0x0809},
      {"nothing fits", {{kFrench, 1252}}, kGerman, std::nullopt},
      {"empty list", {}, kKorean, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto chosen = common::ChooseTranslation(c.list, c.user);
    // Only the chosen entry's language is compared, not its code page.
    EXPECT_EQ(chosen ? std::optional<std::uint16_t>(chosen->language) : std::nullopt, c.chosen) << c.label;
  }
}

TEST(FileVersion, ReadsTheTranslationOfTheUsersLanguage) {
  for (const char* image : {"translations.exe", "translations32.exe"}) {
    common::CVersion korean;
    ASSERT_TRUE(korean.Read(fixture(image), kKorean)) << image;
    EXPECT_EQ(korean.FileVersion(), "1.2.3.4");
    EXPECT_EQ(korean.ProductVersion(), "5.6.7.65535");
    // The key is language then code page in four hex digits each: 0x0412 with 1200 (0x04B0) gives
    // "041204B0".
    EXPECT_EQ(korean.Translation(), "041204B0");
    EXPECT_EQ(korean.CompanyName(), "\xEC\x98\x88\xEC\xA0\x9C \xED\x9A\x8C\xEC\x82\xAC");  // 예제 회사
    EXPECT_EQ(korean.LegalCopyright(), "\xEC\xA0\x80\xEC\x9E\x91\xEA\xB6\x8C");            // 저작권

    common::CVersion english;
    ASSERT_TRUE(english.Read(fixture(image), kUsEnglish));
    EXPECT_EQ(english.Translation(), "040904B0");
    EXPECT_EQ(english.CompanyName(), "Example Company");
    EXPECT_EQ(english.FileDescription(), "Example Viewer");
    EXPECT_EQ(english.LegalCopyright(), "Copyright (C) Example");
    EXPECT_EQ(english.ProductName(), "Example Suite");

    common::CVersion german;  // no German: English
    ASSERT_TRUE(german.Read(fixture(image), kGerman));
    EXPECT_EQ(german.Translation(), "040904B0");
  }
}

TEST(FileVersion, EnglishByLowByteAndTheFirstStringTableAsLastResort) {
  common::CVersion british;
  ASSERT_TRUE(british.Read(fixture("british.exe"), kKorean));
  // The Korean user has no Korean entry, so English by low byte picks 0x0809 with code page 1252,
  // which is 0x04E4.
  EXPECT_EQ(british.Translation(), "080904E4");
  EXPECT_EQ(british.CompanyName(), "Example Ltd");
  EXPECT_EQ(british.FileVersion(), "2.0.0.1");

  // The list names 0412/949, which has no table: the first string table's key is taken as written.
  common::CVersion mislabelled;
  ASSERT_TRUE(mislabelled.Read(fixture("mislabelled.exe"), kKorean));
  // The key keeps the table's own lower case, unlike the upper-case keys built from the list. A
  // string missing from the table reads as empty.
  EXPECT_EQ(mislabelled.Translation(), "040904b0");
  EXPECT_EQ(mislabelled.CompanyName(), "Table Company");
  EXPECT_EQ(mislabelled.ProductName(), "Table Product");
  EXPECT_EQ(mislabelled.LegalCopyright(), "");
}

TEST(FileVersion, FilesWithoutVersionInformation) {
  testsupport::ScratchFolder scratch;
  testsupport::writeFile(scratch / "notes.txt", "MZ but not a program");
  // Each path fails differently: images without a version resource, a missing file, a text file
  // that starts with MZ, a directory and a relative path. Every field stays empty after the failed
  // read.
  for (const std::string& path :
       {fixture("no_version.exe"), fixture("no_version32.exe"), fixture("absent.exe"), (scratch / "notes.txt").string(),
        scratch.path().string(), std::string("relative.exe")}) {
    common::CVersion version;
    EXPECT_FALSE(version.Read(path, kKorean)) << path;
    EXPECT_EQ(version.FileVersion(), "");
    EXPECT_EQ(version.CompanyName(), "");
  }
}

TEST(FileVersion, WindowsPathsOfThePrefix) {
  testsupport::TemporaryPrefix prefix;
  fs::create_directories(prefix.onDriveC("Program Files/Example"));
  fs::copy_file(fixture("translations.exe"), prefix.onDriveC("Program Files/Example/viewer.exe"));
  common::CVersion version;
  // The path differs from the copied file in case and uses backslashes, yet the read still finds
  // the file under the prefix's drive C folder.
  ASSERT_TRUE(version.Read("c:\\PROGRAM FILES\\example\\Viewer.EXE", kUsEnglish));
  EXPECT_EQ(version.ProductName(), "Example Suite");
}

// A version read from a file already open, or from a path a walk's resolver resolved, is the one
// read from the path itself.
TEST(FileVersion, OpenFilesAndResolvedPathsReadAsThePath) {
  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder outside;
  const fs::path folder = prefix.onDriveC("programs");
  fs::create_directories(folder);
  for (const char* image : {"translations.exe", "translations32.exe", "no_version.exe", "british.exe"})
    fs::copy_file(fixture(image), folder / image);
  fs::copy_file(fixture("translations.exe"), outside / "elsewhere.exe");
  testsupport::writeFile(folder / "notes.txt", "MZ but not a program");
  // One relative link stays inside the folder, and one absolute link points outside the prefix. A
  // FIFO and a missing name complete the set. The test requires only that the three ways of
  // reading agree, not that each succeeds.
  fs::create_symlink("translations.exe", folder / "link.exe");
  fs::create_symlink(outside / "elsewhere.exe", folder / "out.exe");
  ASSERT_EQ(::mkfifo((folder / "pipe.exe").c_str(), 0600), 0);
  platform::PathResolver resolver;
  for (const char* name : {"translations.exe", "translations32.exe", "no_version.exe", "british.exe", "notes.txt",
                           "link.exe", "out.exe", "pipe.exe", "missing.exe"}) {
    SCOPED_TRACE(name);
    const std::string path = "C:\\programs\\" + std::string(name);
    common::CVersion byPath, byResolution, byFile;
    const bool read = byPath.Read(path, kUsEnglish);
    EXPECT_EQ(byResolution.Read(resolver.resolve(path), kUsEnglish), read);
    EXPECT_EQ(byResolution.ProductVersion(), byPath.ProductVersion());
    EXPECT_EQ(byResolution.CompanyName(), byPath.CompanyName());
    std::optional<platform::File> file = platform::File::open(
        path, platform::File::Read, platform::File::Disposition::OpenExisting, {.regularFileOnly = true});
    // If the file cannot be opened as a regular file, the read by path must have failed as well.
    if (!file) {
      EXPECT_FALSE(read);
      continue;
    }
    EXPECT_EQ(byFile.Read(*file, kUsEnglish), read);
    EXPECT_EQ(byFile.FileVersion(), byPath.FileVersion());
    EXPECT_EQ(byFile.ProductVersion(), byPath.ProductVersion());
    EXPECT_EQ(byFile.Translation(), byPath.Translation());
    EXPECT_EQ(byFile.ProductName(), byPath.ProductName());
    // The file's position is where it was: a reader after the version reads it from its start.
    char first[2] = {};
    ASSERT_EQ(file->read(first, sizeof first), std::optional<size_t>(2));
    // After a failed read the bytes are compared with themselves, so then only the two-byte count
    // is checked.
    EXPECT_EQ(std::string(first, 2), read ? "MZ" : std::string(first, 2));
  }
}

TEST(FileVersion, UserLanguageFromTheRegistry) {
  testsupport::TemporaryPrefix prefix;
  // The prefix's default gives 0x0412. The Locale value "00000409" is read as hex, giving 0x0409,
  // and a value that does not parse falls back to 0x0412.
  EXPECT_EQ(common::UserDefaultLanguage(), 0x0412);
  ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, "Control Panel\\International", "Locale", "00000409"),
            platform::ERROR_SUCCESS);
  EXPECT_EQ(common::UserDefaultLanguage(), 0x0409);
  ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, "Control Panel\\International", "Locale", "garbage"),
            platform::ERROR_SUCCESS);
  EXPECT_EQ(common::UserDefaultLanguage(), 0x0412);
}

// Damage anywhere in the image or its resource: a read answers false or true, never crashes or
// reads outside the file; the bounded reader is what keeps it so.
class DamagedImage : public ::testing::Test {
 protected:
  testsupport::ScratchFolder scratch;
  std::string good = testsupport::readFile(fixture("translations.exe"));
  std::string good32 = testsupport::readFile(fixture("translations32.exe"));

  // Each call overwrites the same scratch file and reads it as a Korean user.
  bool readsWith(const std::string& bytes) {
    const fs::path file = scratch / "damaged.exe";
    testsupport::writeFile(file, bytes);
    common::CVersion version;
    return version.Read(file.string(), kKorean);
  }
  // Offset of the version resource's root block in the image.
  size_t rootBlockAt(const std::string& image) {
    // "VS_VERSION_INFO" in UTF-16LE. The block's three 16-bit header words (length, value length,
    // type) come before this key, hence the 6 subtracted below.
    const std::string key("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0", 20);
    const size_t at = image.find(key);
    EXPECT_NE(at, std::string::npos);
    return at - 6;
  }
  // Both writers store little-endian, as the image does.
  static void put16(std::string& bytes, size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
  }
  static void put32(std::string& bytes, size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  }
};

TEST_F(DamagedImage, EveryTruncationIsSafe) {
  ASSERT_TRUE(readsWith(good));
  for (const std::string* image : {&good, &good32}) {
    // Cuts in steps of 7 bytes. Only cuts before the root block must be refused; longer cuts may
    // read either way but must return.
    for (size_t length = 0; length < image->size(); length += 7) {
      const bool read = readsWith(image->substr(0, length));
      if (length < rootBlockAt(*image)) EXPECT_FALSE(read) << length;
    }
  }
}

TEST_F(DamagedImage, DamagedStructuresGiveFalse) {
  const size_t root = rootBlockAt(good);
  // The 16-bit value at 0x3C is the low half of the PE header's offset, which is where the "PE"
  // signature starts.
  const std::uint32_t peAt = static_cast<std::uint8_t>(good[0x3C]) | static_cast<std::uint8_t>(good[0x3D]) << 8;
  struct Damage {
    const char* label;
    std::function<void(std::string&)> apply;
  };
  // Offsets from the signature: +6 is the section count, +20 the optional header size and +24 its
  // magic. +24+112+16 is the resource directory's address in a 64-bit optional header, whose data
  // directories start at 112 with 8 bytes each. The root block's first word is its length.
  const std::vector<Damage> damages = {
      {"header pointer past the end", [](std::string& b) { put32(b, 0x3C, 0x7FFFFFF0); }},
      {"no PE signature", [&](std::string& b) { b[peAt] = 'X'; }},
      {"unknown optional header", [&](std::string& b) { put16(b, peAt + 24, 0x777); }},
      {"optional header too short for the directories", [&](std::string& b) { put16(b, peAt + 20, 8); }},
      {"section count beyond the limit", [&](std::string& b) { put16(b, peAt + 6, 0xFFFF); }},
      {"resource directory outside every section", [&](std::string& b) { put32(b, peAt + 24 + 112 + 16, 0x7FFF0000); }},
      {"root block longer than the resource", [&](std::string& b) { put16(b, root, 0xFFF0); }},
      {"root block shorter than its header", [&](std::string& b) { put16(b, root, 4); }},
      {"unterminated root key",
       [&](std::string& b) {
         // 17 UTF-16 'A's fill the 34 bytes after the 6-byte header, so the declared length of 40
         // ends without a terminating null.
         for (size_t at = root + 6; at < root + 6 + 34; at += 2) put16(b, at, 'A');
         put16(b, root, 40);
       }},
      {"root key is not VS_VERSION_INFO", [&](std::string& b) { b[root + 6] = 'W'; }},
      {"child longer than its parent", [&](std::string& b) { put16(b, root + 0x5C, 0x7000); }},
  };
  for (const Damage& damage : damages) {
    std::string bytes = good;
    damage.apply(bytes);
    EXPECT_FALSE(readsWith(bytes)) << damage.label;
  }
}

TEST_F(DamagedImage, ResourceDirectoryLoopsAndWildOffsetsAreSafe) {
  // Overwrite each 32-bit word of the resource section in turn with values that point back to the
  // start, past the end or nowhere; every read ends, whatever it answers. The directory's words
  // matter (some damage is refused) and the words after it do not (some images still read).
  ASSERT_TRUE(readsWith(good));
  const size_t root = rootBlockAt(good);
  // Rounds the root offset down to a 512-byte boundary and takes that as the start of the resource
  // section.
  const size_t sectionStart = root & ~size_t{0x1FF};
  int refused = 0, read = 0;
  // A set high bit marks a resource directory entry as pointing to a subdirectory, so these values
  // can send the walk back to the start or far past the end.
  for (std::uint32_t wild : {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x00000000u, 0x80000010u}) {
    for (size_t at = sectionStart; at + 4 <= root + 0x40 && at + 4 <= good.size(); at += 4) {
      std::string bytes = good;
      put32(bytes, at, wild);
      // Counts each outcome; both must occur for the test to pass.
      ++(readsWith(bytes) ? read : refused);
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(read, 0);
}

}  // namespace
