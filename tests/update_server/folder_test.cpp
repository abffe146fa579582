// What the update server serves from its folder, and the lists it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "refresher/update/file_install.h"
#include "refresher/update/version_list.h"
#include "tests/support/scratch_folder.h"
#include "tools/teskarun-update-server/update_folder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Only the URL field of a line with twelve fields is completed, and only if that URL is relative.
// Lines with any other number of fields, absolute URLs, empty lines and every line ending pass
// through unchanged.
TEST(UpdateFolder, RelativeUrlsOfValidLinesAreCompletedAndEverythingElseKeptByteForByte) {
  // The six lines cover several cases. The URLs are relative with and without a leading slash or
  // spaces, absolute http, and upper-case HTTPS. There is also a line of eleven fields (no
  // trailing semicolon), a blank line, and a last line with no line end. CRLF, LF and a lone CR
  // each end some line.
  const std::string list =
      "a.exe;1;d;1;FILE;;files/a.exe;;;1/2;0;\r\n"
      "b.exe;1;d;1;FILE;; /files/b%20c.exe ;;;1/2;0;\n"
      "c.exe;1;d;1;FILE;;http://elsewhere/c.exe;;;1/2;0;\r"
      "d.exe;1;d;1;FILE;;HTTPS://secure/d.exe;;;1/2;0;\r\n"
      "eleven;fields;d;1;FILE;;files/x;;;1/2;0\r\n\r\n"
      "last.exe;1;d;1;FILE;;files/last.exe;;;1/2;0;";
  // For b, the leading space and slash go, so the base's own slash is the only one between host
  // and path, while the trailing space stays. The scheme check ignores case, so HTTPS counts as
  // absolute.
  EXPECT_EQ(updateserver::CompleteListUrls(list, "http://127.0.0.1:8080/"),
            "a.exe;1;d;1;FILE;;http://127.0.0.1:8080/files/a.exe;;;1/2;0;\r\n"
            "b.exe;1;d;1;FILE;;http://127.0.0.1:8080/files/b%20c.exe ;;;1/2;0;\n"
            "c.exe;1;d;1;FILE;;http://elsewhere/c.exe;;;1/2;0;\r"
            "d.exe;1;d;1;FILE;;HTTPS://secure/d.exe;;;1/2;0;\r\n"
            "eleven;fields;d;1;FILE;;files/x;;;1/2;0\r\n\r\n"
            "last.exe;1;d;1;FILE;;http://127.0.0.1:8080/files/last.exe;;;1/2;0;");
}

// ServedFile maps a request path to a file only when the path names a regular file reached without
// leaving the folder.
TEST(UpdateFolder, OnlyRegularFilesBelowTheFolderAreServed) {
  testsupport::ScratchFolder scratch;
  const fs::path folder = scratch / "updates";
  writeFile(folder / "files" / "a.exe", "a");
  writeFile(folder / "files" / "한 글.dll", "h");
  // The secret lies beside the folder, not in it, so any path that reaches it has escaped.
  writeFile(scratch / "secret.txt", "outside");
  fs::create_directory_symlink(scratch.path(), folder / "files" / "out");
  fs::create_symlink(scratch / "secret.txt", folder / "files" / "secret-link");
  // A link to itself, which can never resolve to a file.
  fs::create_directory_symlink(folder / "files" / "loop", folder / "files" / "loop");
  // A named pipe, which exists but is not a regular file. The single quotes keep the shell from
  // splitting the path.
  ASSERT_EQ(std::system(("mkfifo '" + (folder / "files" / "fifo").string() + "'").c_str()), 0);

  struct Case {
    const char* path;
    bool served;
  };
  // The served cases are: a query string that is dropped, a percent-encoded UTF-8 name with an
  // encoded space, and a backslash used as a separator. Every refused case is refused even where
  // it would resolve back to a.exe, as with the dot-dot and the double slash.
  const Case cases[] = {
      {"/files/a.exe", true},
      {"/files/a.exe?x=1", true},
      {"/files/%ED%95%9C%20%EA%B8%80.dll", true},
      {"/files\\a.exe", true},
      {"/files/../files/a.exe", false},
      {"/files/%2e%2e/%2e%2e/secret.txt", false},
      {"/../secret.txt", false},
      {"/files/out/secret.txt", false},
      {"/files/secret-link", false},
      {"/files/loop/a.exe", false},
      {"/files/fifo", false},
      {"/files", false},
      {"/", false},
      {"/files/a.exe%00.txt", false},
      {"/files/%zz", false},
      {"/files//a.exe", false},
  };
  // The path is streamed into the failure message, so a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(updateserver::ServedFile(folder, c.path).has_value(), c.served) << c.path;
}

TEST(UpdateFolder, MakeListWritesALineTheUpdaterReadsBackForEveryFileItCanName) {
  testsupport::ScratchFolder scratch;
  const fs::path folder = scratch / "updates";
  writeFile(folder / "files" / "tunedesk.exe", "program");
  writeFile(folder / "files" / "sub" / "it's 한글 (v2).dll", "module");
  // A semicolon would split the line into the wrong fields, and a quote or newline cannot appear
  // in a Windows name. These three are expected in skipped, not in the list.
  writeFile(folder / "files" / "semi;colon.exe", "cannot be listed");
  writeFile(folder / "files" / "quote\".exe", "no Windows name");
  writeFile(folder / "files" / "new\nline.exe", "no Windows name");
  // A file under db, which the list must mark as a database entry with its 5000-byte size.
  writeFile(folder / "db" / "TeskarunAV01.xdb", std::string(5000, 'd'));
  std::vector<std::string> skipped;
  const auto lines = updateserver::MakeVersionList(folder,
                                                   {.version = "2.0",
                                                    .date = "2024-07-01",
                                                    .engine = "1.5/24.07.01",
                                                    .comment = "",
                                                    .updateDate = "20240701",
                                                    .pack = true},
                                                   &skipped);
  // Three of the six files remain: the program, the nested module and the database.
  ASSERT_EQ(lines.size(), 3u);
  // Sorted, so the comparison does not depend on the order in which skipped names are reported.
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{"files/new\nline.exe", "files/quote\".exe", "files/semi;colon.exe"}));

  // Read back with the updater's own parser, so writer and reader are checked against each other.
  const auto entries = update::ParseVersionList(readFile(folder / "version_list.txt"));
  ASSERT_EQ(entries.size(), 3u);
  // The database entry comes first and is named without its db folder. A file under files keeps
  // its subfolder, joined with a backslash.
  EXPECT_EQ(entries[0].fname, "TeskarunAV01.xdb");
  EXPECT_EQ(entries[0].type, update::EntryType::Database);
  EXPECT_EQ(entries[0].fsize, 5000);
  EXPECT_EQ(entries[0].engineVersion, "1.5/24.07.01");
  EXPECT_EQ(entries[0].updateDate, 20240701);
  EXPECT_EQ(entries[1].fname, "sub\\it's 한글 (v2).dll");
  // Because pack is set, the URL is relative under packed/, with the apostrophe, spaces,
  // parentheses and non-ASCII bytes percent-encoded.
  EXPECT_EQ(entries[1].furl, "packed/files/sub/it%27s%20%ED%95%9C%EA%B8%80%20%28v2%29.dll");
  // The MD5 is that of the plain file, not of the packed copy that is served.
  EXPECT_EQ(entries[1].fmd5, update::FileMd5((folder / "files" / "sub" / "it's 한글 (v2).dll").string()));
  for (const auto& entry : entries) {
    // Each packed copy is served where its URL says, with the size its line gives.
    const std::optional<fs::path> served = updateserver::ServedFile(folder, "/" + entry.furl);
    // This stops at the first URL that does not resolve, before file_size is asked about an empty
    // optional.
    ASSERT_TRUE(served) << entry.furl;
    EXPECT_EQ(int64_t(fs::file_size(*served)), entry.packedSize) << entry.furl;
  }
}

}  // namespace
