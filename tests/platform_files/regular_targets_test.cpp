// What writes a file's content replaces only a regular file: a FIFO, a device or a folder in its
// place stays what it is (as root, a device node replaced by a file could be /dev/null gone).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/protected_db/protected_file.h"
#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;

TEST(RegularTargets, OnlyARegularFileIsReplaced) {
  testsupport::TemporaryPrefix machine;
  testsupport::ScratchFolder scratch;
  testsupport::writeFile(scratch / "source", "new content");
  testsupport::writeFile(scratch / "plain", "rows");
  ASSERT_TRUE(common::Protect((scratch / "plain").string(), (scratch / "protected.xdb").string()));
  ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
  fs::create_directory(scratch / "empty folder");
  const std::string source = (scratch / "source").string();
  const std::pair<const char*, std::function<bool(const std::string&)>> writers[] = {
      {"writeWholeFile", [](const std::string& target) { return platform::writeWholeFile(target, "bytes"); }},
      {"copyFile", [&](const std::string& target) { return platform::copyFile(source, target, false); }},
      {"moveFile", [&](const std::string& target) { return platform::moveFile(source, target, true); }},
      {"UnprotectFile",
       [&](const std::string& target) {
         return common::UnprotectFile((scratch / "protected.xdb").string(), target) ==
                common::UnprotectOutcome::Written;
       }},
  };
  // The device is a node of the null device made here, so a writer that did replace it would not
  // take the machine's own /dev/null with it; without the right to make one, there is no device case.
  const bool deviceMade = ::mknod((scratch / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  const std::pair<std::string, fs::file_type> targets[] = {
      {(scratch / "fifo").string(), fs::file_type::fifo},
      {(scratch / "empty folder").string(), fs::file_type::directory},
      {(scratch / "null").string(), fs::file_type::character},
  };
  for (const auto& [writer, write] : writers) {
    for (const auto& [target, type] : targets) {
      if (type == fs::file_type::character && !deviceMade) continue;
      EXPECT_FALSE(write(target)) << writer << " " << target;
      EXPECT_EQ(fs::status(target).type(), type) << writer << " " << target;
    }
  }
  EXPECT_TRUE(fs::is_empty(scratch / "empty folder"));
  EXPECT_EQ(testsupport::readFile(scratch / "source"), "new content");
  // A regular file is replaced as before; a move replaces a link itself, never what it leads to.
  EXPECT_TRUE(platform::writeWholeFile((scratch / "plain").string(), "replaced"));
  EXPECT_EQ(testsupport::readFile(scratch / "plain"), "replaced");
  fs::create_symlink(scratch / "fifo", scratch / "link to the fifo");
  EXPECT_FALSE(platform::copyFile(source, (scratch / "link to the fifo").string(), false));
  EXPECT_TRUE(platform::moveFile(source, (scratch / "link to the fifo").string(), true));
  EXPECT_EQ(testsupport::readFile(scratch / "link to the fifo"), "new content");
  EXPECT_TRUE(fs::is_fifo(scratch / "fifo"));
}

}  // namespace
