// DelFile.Dat, and the texts and link removal the secure-deletion list relies on from platform/:
// the shell's type names and short sizes, and a link taken away as a link.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/links.h"
#include "platform/registry.h"
#include "platform/shell_file_info.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"
#include "tunedesk/app/secure_delete/secure_delete.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Each test gets a fresh prefix whose C:\Teskarun\temp exists, the folder that holds DelFile.Dat.
class HandOver : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(prefix.onDriveC("Teskarun/temp")); }
  fs::path ListFile() const { return prefix.onDriveC("Teskarun/temp/DelFile.Dat"); }
  testsupport::TemporaryPrefix prefix;
};

TEST_F(HandOver, LinesUpToTheFirstEmptyOne) {
  struct Case {
    const char* content;
    std::vector<std::string> paths;
  };
  // Lines may end in CR LF or in LF alone, and a last line without an ending still counts. Reading
  // stops at the first empty line, so a list that starts with one yields no paths, and non-ASCII
  // paths come back unchanged.
  const Case cases[] = {
      {"C:\\a.txt\r\nC:\\폴더\\b c.doc\r\n\r\nC:\\after-the-gap.txt\r\n", {"C:\\a.txt", "C:\\폴더\\b c.doc"}},
      {"C:\\lf-only\nZ:\\tmp\\x", {"C:\\lf-only", "Z:\\tmp\\x"}},
      {"\r\nC:\\never", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    writeFile(ListFile(), c.content);
    EXPECT_EQ(secure_delete::ReadHandOverList("C:\\Teskarun"), c.paths) << c.content;
  }
}

TEST_F(HandOver, MissingListIsEmptyAndRemovalIsQuiet) {
  // A missing list reads as empty, and removing a list that does not exist still returns true.
  EXPECT_TRUE(secure_delete::ReadHandOverList("C:\\Teskarun").empty());
  EXPECT_TRUE(secure_delete::RemoveHandOverList("C:\\Teskarun"));
  writeFile(ListFile(), "C:\\x\r\n");
  EXPECT_EQ(secure_delete::HandOverListPath("C:\\Teskarun"), "C:\\Teskarun\\temp\\DelFile.Dat");
  EXPECT_TRUE(secure_delete::RemoveHandOverList("C:\\Teskarun"));
  EXPECT_FALSE(fs::exists(ListFile()));
}

TEST(ShellTexts, ShortSizes) {
  // Below 1024 bytes the exact count is shown. Above that, three significant digits are cut off,
  // not rounded: 23506 / 1024 = 22.955 gives 22.9, and 2^64 - 1 bytes is just under 16 EB, which
  // gives 15.9.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {532, "532 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.00 KB"},
      {1340, "1.30 KB"},
      {23506, "22.9 KB"},
      {121856, "119 KB"},
      {2400016, "2.28 MB"},
      {2400000000, "2.23 GB"},
      {(uint64_t{1} << 32) + 8193, "4.00 GB"},
      {uint64_t{5} << 40, "5.00 TB"},
      {~uint64_t{0}, "15.9 EB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(platform::formatByteSize(bytes), text) << bytes;
}

TEST(ShellTexts, TypeNames) {
  testsupport::TemporaryPrefix prefix;
  fs::create_directories(prefix.onDriveC("types/folder.txt"));
  ASSERT_EQ(platform::RegWriteString(platform::HKEY_CLASSES_ROOT, ".teskardoc", "", "teskardocfile"), 0);
  ASSERT_EQ(platform::RegWriteString(platform::HKEY_CLASSES_ROOT, "teskardocfile", "", "테스카 문서"), 0);
  ASSERT_EQ(platform::RegWriteString(platform::HKEY_CLASSES_ROOT, ".teskarbare", "", "nameless"), 0);
  // The extension leads to its class, and the class's default text is the name, matched without
  // regard to case. When the class has no key, as with nameless, or the extension is unknown, the
  // name is the upper-cased extension plus " File". A leading dot alone counts as no extension,
  // and a folder is a file folder whatever its name.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\types\\folder.txt", "File folder"},  {"C:\\types\\a.teskardoc", "테스카 문서"},
      {"C:\\types\\a.TESKARDOC", "테스카 문서"}, {"C:\\types\\b.teskarbare", "TESKARBARE File"},
      {"C:\\types\\c.zq9", "ZQ9 File"},          {"C:\\types\\noextension", "File"},
      {"C:\\types\\.profile", "File"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(platform::shellTypeName(path), name) << path;
}

TEST(Links, RemovedAsLinksOnly) {
  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder outside;
  writeFile(outside / "target", "kept");
  fs::create_directories(prefix.onDriveC("links/folder"));
  writeFile(prefix.onDriveC("links/file"), "plain");
  fs::create_symlink(outside / "target", prefix.onDriveC("links/out"));

  struct Case {
    const char* path;
    bool removed;
    long error;
  };
  const Case cases[] = {
      {"C:\\links\\file", false, platform::ERROR_INVALID_PARAMETER},
      {"C:\\links\\folder", false, platform::ERROR_INVALID_PARAMETER},
      {"C:\\links\\absent", false, platform::ERROR_FILE_NOT_FOUND},
      {"C:\\nowhere\\absent", false, platform::ERROR_PATH_NOT_FOUND},
      {"C:\\", false, platform::ERROR_ACCESS_DENIED},
      {"C:\\links\\out\\inside", false, platform::ERROR_ACCESS_DENIED},
      {"C:\\LINKS\\OUT", true, platform::ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::deleteLink(c.path), c.removed) << c.path;
    // The error is checked after every call, including the removal that succeeds and sets it to
    // ERROR_SUCCESS.
    EXPECT_EQ(platform::lastError(), c.error) << c.path;
  }
  // Removing the link leaves its target outside the drive untouched.
  EXPECT_EQ(readFile(outside / "target"), "kept");
  EXPECT_EQ(readFile(prefix.onDriveC("links/file")), "plain");
}

}  // namespace
