// The seven-pass wipe of files and folders, on a temporary prefix through a recording file layer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/files.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "tests/secure_delete_engine/recording_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using secure_delete::CSecureWipe;
using secure_delete::kWipeBlockSize;
using secure_delete::kWipePasses;
using secure_delete::WipeItem;
using testsupport::readFile;
using testsupport::writeFile;
using wipetest::CollectingSink;
using wipetest::Failing;
using wipetest::FileRecord;
using wipetest::PassRecord;
using wipetest::RecordingFiles;

constexpr uint64_t kFourGiB = uint64_t{1} << 32;

class Wipe : public ::testing::Test {
 protected:
  // A file below C:\wipe with the content; its Windows path.
  std::string File(const std::string& relative, const std::string& content) const {
    const fs::path host = prefix.onDriveC("wipe/" + relative);
    fs::create_directories(host.parent_path());
    writeFile(host, content);
    return Windows(relative);
  }
  std::string Folder(const std::string& relative) const {
    fs::create_directories(prefix.onDriveC("wipe/" + relative));
    return Windows(relative);
  }
  static std::string Windows(std::string relative) {
    for (char& c : relative)
      if (c == '/') c = '\\';
    return "C:\\wipe\\" + relative;
  }
  fs::path Host(const std::string& relative) const { return prefix.onDriveC("wipe/" + relative); }
  bool Exists(const std::string& relative) const {
    std::error_code error;
    return fs::symlink_status(Host(relative), error).type() != fs::file_type::not_found;
  }

  // Every pass of a file wrote one value over [0, size) in whole blocks and a remainder, and the
  // seven values differ.
  static void ExpectWholePasses(const FileRecord& file, uint64_t size) {
    ASSERT_EQ(file.passes.size(), size_t(kWipePasses)) << file.path;
    std::set<int> values;
    for (const PassRecord& pass : file.passes) {
      EXPECT_TRUE(pass.uniform) << file.path;
      EXPECT_TRUE(pass.contiguous) << file.path;
      EXPECT_EQ(pass.end, size) << file.path;
      EXPECT_EQ(pass.blocks, (size + kWipeBlockSize - 1) / kWipeBlockSize) << file.path;
      EXPECT_EQ(pass.lastBlockSize, size % kWipeBlockSize ? size % kWipeBlockSize : kWipeBlockSize) << file.path;
      EXPECT_GE(pass.value, 0);
      EXPECT_LE(pass.value, 254);
      values.insert(pass.value);
    }
    EXPECT_EQ(values.size(), size_t(kWipePasses)) << file.path << ": every pass has a value of its own";
    EXPECT_TRUE(file.closed);
  }

  testsupport::TemporaryPrefix prefix;
  std::shared_ptr<RecordingFiles> files = std::make_shared<RecordingFiles>();
  CollectingSink sink;
};

TEST_F(Wipe, PassValuesAreSevenDistinctBytesBelow255) {
  CSecureWipe wipe(files);
  std::set<int> seen;
  for (int draw = 0; draw < 2000; ++draw) {
    const auto values = wipe.NextPassValues();
    std::set<int> distinct(values.begin(), values.end());
    ASSERT_EQ(distinct.size(), size_t(kWipePasses));
    for (const int value : values) {
      ASSERT_LT(value, secure_delete::kPassValueCount);
      seen.insert(value);
    }
  }
  // Every value 0 to 254 turns up: the draw is not stuck on a few.
  EXPECT_EQ(seen.size(), size_t(secure_delete::kPassValueCount));
}

TEST_F(Wipe, EmptyFileIsDeletedUnwritten) {
  const std::string path = File("empty.txt", "");
  CSecureWipe wipe(files);
  EXPECT_TRUE(wipe.WipeFile(path, {}, sink));
  EXPECT_FALSE(Exists("empty.txt"));
  ASSERT_EQ(files->Files().size(), 1u);
  EXPECT_TRUE(files->Files()[0].passes.empty());
  EXPECT_EQ(files->Files()[0].flushes, 0);
  EXPECT_EQ(files->Removals(), std::vector<std::string>{"delete " + path});
}

// 8193 bytes: each of the seven passes writes one block of 8192 and one of 1, and every pass
// reaches the disk before the next: with write-through on the open, or by a flush after the pass.
TEST_F(Wipe, EachPassWritesWholeBlocksAndTheRemainderAndReachesTheDisk) {
  struct Case {
    secure_delete::Durability durability;
    int flushes;
  };
  for (const Case& c :
       {Case{secure_delete::Durability::WriteThrough, 0}, Case{secure_delete::Durability::FlushEachPass, 7}}) {
    files = std::make_shared<RecordingFiles>();
    const std::string path = File("block.bin", std::string(8193, 'x'));
    std::string onDisk;
    files->BeforeDelete([&](const std::string&) { onDisk = readFile(Host("block.bin")); });
    CSecureWipe wipe(files, {.durability = c.durability});
    EXPECT_TRUE(wipe.WipeFile(path, {}, sink));
    ASSERT_EQ(files->Files().size(), 1u);
    const FileRecord file = files->Files()[0];
    EXPECT_EQ(file.durability, c.durability);
    EXPECT_EQ(file.flushes, c.flushes);
    ExpectWholePasses(file, 8193);
    for (const PassRecord& pass : file.passes) EXPECT_EQ(pass.firstBlockSizes, (std::vector<size_t>{8192, 1}));
    // What lies on the disk before the delete is the last pass, every byte of it.
    EXPECT_EQ(onDisk, std::string(8193, char(file.passes.back().value)));
    EXPECT_FALSE(Exists("block.bin"));
  }
}

// A sparse file of 4 GiB and 8193 bytes: every pass runs to its end, not to the low 32 bits of its
// size (8193 bytes). Below 4 GiB the writes are recorded only; past it they reach the file, which
// is read before the delete.
TEST_F(Wipe, FileOverFourGiBIsOverwrittenToItsEnd) {
  const uint64_t size = kFourGiB + 8193;
  const fs::path host = Host("sparse.vhd");
  fs::create_directories(host.parent_path());
  {
    std::ofstream stream(host, std::ios::binary);
    stream << "head";
  }
  fs::resize_file(host, size);
  // The tail before the wipe: "tail" at the very end.
  {
    std::fstream stream(host, std::ios::binary | std::ios::in | std::ios::out);
    stream.seekp(std::streamoff(size - 4));
    stream << "tail";
  }
  files->RecordOnlyBelow(kFourGiB);
  std::string tail;
  files->BeforeDelete([&](const std::string&) {
    std::ifstream stream(host, std::ios::binary);
    stream.seekg(std::streamoff(kFourGiB));
    tail.assign(std::istreambuf_iterator<char>(stream), {});
  });
  CSecureWipe wipe(files);
  EXPECT_TRUE(wipe.WipeFile(Windows("sparse.vhd"), {}, sink));
  ASSERT_EQ(files->Files().size(), 1u);
  const FileRecord file = files->Files()[0];
  ExpectWholePasses(file, size);
  EXPECT_EQ(tail, std::string(8193, char(file.passes.back().value)));
  EXPECT_FALSE(fs::exists(host));
}

TEST_F(Wipe, ReadOnlyFileIsMadeWritableAndDestroyed) {
  const std::string path = File("locked/readonly.doc", "secret");
  ASSERT_TRUE(platform::setFileAttributes(path, platform::FILE_ATTRIBUTE_READONLY));
  ASSERT_FALSE(platform::deleteFile(path));  // Windows refuses it as it is
  CSecureWipe wipe(files);
  const auto summary = wipe.Run({{7, path}}, {}, sink);
  EXPECT_EQ(summary.rowsDestroyed, 1u);
  ASSERT_EQ(sink.rows.size(), 1u);
  EXPECT_EQ(sink.rows[0].second.key, 7u);
  EXPECT_TRUE(sink.rows[0].second.destroyed);
  EXPECT_FALSE(Exists("locked/readonly.doc"));
  ExpectWholePasses(files->Files()[0], 6);
}

// A folder given with a trailing backslash: every file wiped, subfolders removed, itself removed;
// the overall bar grows by one per file found.
TEST_F(Wipe, FolderWithTrailingBackslashIsEmptiedAndRemoved) {
  File("tree/a.txt", "alpha");
  File("tree/sub/b.bin", std::string(20000, 'b'));
  File("tree/sub/deeper/c", "");
  File("tree/sub/deeper/한글 이름 '작은따옴표'.txt", "hangul");
  Folder("tree/empty");
  ASSERT_TRUE(platform::setFileAttributes(Windows("tree/sub/b.bin"), platform::FILE_ATTRIBUTE_READONLY));
  const std::string other = File("other.txt", "stays");

  CSecureWipe wipe(files);
  const auto summary = wipe.Run({{1, Windows("tree") + "\\"}, {2, other}}, {}, sink);
  EXPECT_EQ(summary.rowsDestroyed, 2u);
  EXPECT_EQ(summary.filesDestroyed, 5u);
  EXPECT_FALSE(Exists("tree"));
  EXPECT_FALSE(Exists("other.txt"));
  ExpectWholePasses(*files->FileNamed(Windows("tree/a.txt")), 5);
  ExpectWholePasses(*files->FileNamed(Windows("tree/sub/b.bin")), 20000);
  ExpectWholePasses(*files->FileNamed(Windows("tree/sub/deeper/한글 이름 '작은따옴표'.txt")), 6);
  EXPECT_TRUE(files->FileNamed(Windows("tree/sub/deeper/c"))->passes.empty());
  // Two rows, four files in the folder: the bar ends at 6 and stands there.
  ASSERT_FALSE(sink.progress.empty());
  EXPECT_EQ(sink.progress.back().overallEnd, 6u);
  EXPECT_EQ(sink.progress.back().overallPosition, 6u);
  EXPECT_EQ(sink.items.back(), "");
  EXPECT_EQ(std::count(sink.items.begin(), sink.items.end(), "a.txt"), 1);
}

// Links are removed as links: one leaving the drive (to a file and to a folder outside the
// prefix), one inside the drive, one leading to the folder itself (a loop), one leading nowhere.
// What they lead to keeps its content.
TEST_F(Wipe, LinksAreRemovedAsLinksAndTheirTargetsStayUntouched) {
  testsupport::ScratchFolder outside;
  writeFile(outside / "target.txt", "outside the prefix");
  fs::create_directories(outside / "folder");
  writeFile(outside / "folder" / "inner.txt", "inside an outside folder");
  const std::string kept = File("kept/keep.txt", "inside the drive");
  Folder("links");
  fs::create_symlink(outside / "target.txt", Host("links/out-file"));
  fs::create_directory_symlink(outside / "folder", Host("links/out-folder"));
  fs::create_symlink(Host("kept/keep.txt"), Host("links/in-drive"));
  fs::create_directory_symlink(Host("links"), Host("links/loop"));
  fs::create_symlink(Host("links/nothing-here"), Host("links/dangling"));
  fs::create_symlink(outside / "target.txt", Host("dropped-link"));

  CSecureWipe wipe(files);
  const auto summary = wipe.Run({{1, Windows("links")}, {2, Windows("dropped-link")}}, {}, sink);
  EXPECT_EQ(summary.rowsDestroyed, 2u);
  EXPECT_TRUE(files->Files().empty()) << "nothing was opened for writing";
  EXPECT_FALSE(Exists("links"));
  EXPECT_FALSE(Exists("dropped-link"));
  EXPECT_EQ(readFile(outside / "target.txt"), "outside the prefix");
  EXPECT_EQ(readFile(outside / "folder" / "inner.txt"), "inside an outside folder");
  EXPECT_EQ(readFile(Host("kept/keep.txt")), "inside the drive");
  const std::vector<std::string> removals = files->Removals();
  for (const char* link : {"out-file", "out-folder", "in-drive", "loop", "dangling"})
    EXPECT_NE(std::find(removals.begin(), removals.end(), "link " + Windows("links/") + link), removals.end()) << link;
}

// A row whose file is gone meanwhile has nothing left to destroy; a row whose folder is gone names
// nothing at all and fails. Neither creates anything.
TEST_F(Wipe, MissingRows) {
  Folder("here");
  CSecureWipe wipe(files);
  const auto summary = wipe.Run({{1, Windows("here/gone.txt")}, {2, Windows("nowhere/gone.txt")}}, {}, sink);
  ASSERT_EQ(sink.rows.size(), 2u);
  EXPECT_TRUE(sink.rows[0].second.destroyed);
  EXPECT_FALSE(sink.rows[1].second.destroyed);
  EXPECT_EQ(summary.rowsDestroyed, 1u);
  EXPECT_FALSE(Exists("here/gone.txt"));
  EXPECT_FALSE(Exists("nowhere"));
}

// A drive outside the machine (the host's root is one) is never wiped whole; a folder on it is.
TEST_F(Wipe, TheRootOfADriveOutsideTheMachineIsRefused) {
  testsupport::ScratchFolder outside;
  writeFile(outside / "kept.txt", "host data");
  fs::create_directories(outside / "chosen");
  writeFile(outside / "chosen" / "secret.txt", "wipe me");
  fs::create_directory_symlink(outside.path(), prefix.root() / "dosdevices" / "y:");
  CSecureWipe wipe(files);
  const auto summary = wipe.Run({{1, "Y:\\"}, {2, "y:"}, {3, "Y:\\chosen"}}, {}, sink);
  ASSERT_EQ(sink.rows.size(), 3u);
  EXPECT_FALSE(sink.rows[0].second.destroyed);
  EXPECT_FALSE(sink.rows[1].second.destroyed);
  EXPECT_TRUE(sink.rows[2].second.destroyed);
  EXPECT_EQ(summary.rowsFailed, 2u);
  EXPECT_EQ(readFile(outside / "kept.txt"), "host data");
  EXPECT_FALSE(fs::exists(outside / "chosen"));
}

// A FIFO holds no data: it is removed without being opened (an open for writing would wait for a
// reader for ever).
TEST_F(Wipe, FifoIsRemovedWithoutBeingOpened) {
  Folder("pipes");
  ASSERT_EQ(mkfifo(Host("pipes/queue").c_str(), 0644), 0);
  CSecureWipe wipe(files);
  const auto summary = wipe.Run({{1, Windows("pipes")}}, {}, sink);
  EXPECT_EQ(summary.rowsDestroyed, 1u);
  EXPECT_TRUE(files->Files().empty());
  EXPECT_FALSE(Exists("pipes"));
}

// Host names holding characters Windows forbids have Windows names of their own (U+F000 + code), so
// such a file is destroyed like any other. A backslash in a host name stays inside the one name:
// "x\..\..\victim.txt" is that file, never the one it would climb to.
TEST_F(Wipe, NamesWindowsForbidsAreWipedAsTheirOwnFiles) {
  File("victim.txt", "must survive");
  for (const std::string name : {"x\\..\\..\\victim.txt", "say \"hi\".txt", "backup 12:30.log", "line\nbreak.txt"}) {
    Folder("trap/x");
    writeFile(Host("trap") / name, "odd name");
    writeFile(Host("trap") / "plain.txt", "plain");
    CSecureWipe wipe(files);
    sink = {};
    const auto summary = wipe.Run({{1, Windows("trap")}}, {}, sink);
    EXPECT_EQ(summary.rowsDestroyed, 1u) << name;
    EXPECT_EQ(readFile(Host("victim.txt")), "must survive") << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(Host("trap")))) << name << ": the whole folder is destroyed";
    fs::remove_all(Host("trap"));
  }
}

// Every failure is the row's failure; the file stays. A folder with a file that could not be
// destroyed is a failure too, and stays with that file in it.
TEST_F(Wipe, FailuresAreReportedAndLeaveTheFile) {
  struct Case {
    Failing failing;
    int nth;
    const char* what;
  };
  const Case cases[] = {
      {Failing::Open, 1, "open"},
      {Failing::Size, 1, "size"},
      {Failing::Write, 1, "first write"},
      {Failing::Write, 9, "a write of the fifth pass"},
      {Failing::Flush, 3, "flush after the third pass"},
      {Failing::Delete, 1, "delete"},
  };
  for (const Case& c : cases) {
    files = std::make_shared<RecordingFiles>();
    files->Fail(c.failing, c.nth);
    sink = {};
    const std::string path = File("fails/file.bin", std::string(8193, 'q'));
    CSecureWipe wipe(files);
    const auto summary = wipe.Run({{3, Windows("fails")}}, {}, sink);
    EXPECT_EQ(summary.rowsFailed, 1u) << c.what;
    ASSERT_EQ(sink.rows.size(), 1u) << c.what;
    EXPECT_FALSE(sink.rows[0].second.destroyed) << c.what;
    EXPECT_TRUE(Exists("fails/file.bin")) << c.what;
    EXPECT_TRUE(Exists("fails")) << c.what;
    fs::remove_all(Host("fails"));
  }
}

// A file held for exclusive use by another opener, and a full disk on the machine itself.
TEST_F(Wipe, MachineRefusalsAreFailures) {
  const std::string held = File("held.txt", "in use");
  auto holder =
      platform::File::open(held, platform::File::Read, platform::File::Disposition::OpenExisting, {.exclusive = true});
  ASSERT_TRUE(holder);
  CSecureWipe wipe;
  EXPECT_FALSE(wipe.WipeFile(held, {}, sink));
  EXPECT_EQ(readFile(Host("held.txt")), "in use");
  holder->close();

  const std::string full = File("full.txt", "no room");
  platform::faults::failNext(platform::faults::FileOperation::Write, platform::ERROR_DISK_FULL);
  EXPECT_FALSE(wipe.WipeFile(full, {}, sink));
  platform::faults::clearFaults();
  EXPECT_TRUE(Exists("full.txt"));
}

// A stop ends the run between blocks: the file in work stays (partly overwritten), the rows after
// it are not touched and get no result.
TEST_F(Wipe, StopEndsTheRunAndLeavesTheRest) {
  const std::string first = File("first.bin", std::string(64 * 1024, 'f'));
  const std::string second = File("second.bin", "second");
  std::stop_source stop;
  files->BeforeDelete([](const std::string&) {});
  // The stop comes while the first file's third pass runs.
  class StoppingSink final : public secure_delete::WipeSink {
   public:
    explicit StoppingSink(std::stop_source& stop) : stop_(stop) {}
    void CountersChanged(const secure_delete::WipeProgress& progress) override {
      if (progress.filePass == 2) stop_.request_stop();
    }
    void RowChanged(size_t index, const secure_delete::WipeRowResult& row) override { rows.emplace_back(index, row); }
    std::vector<std::pair<size_t, secure_delete::WipeRowResult>> rows;

   private:
    std::stop_source& stop_;
  } stopping(stop);
  CSecureWipe wipe(files);
  const auto summary = wipe.Run({{1, first}, {2, second}}, stop.get_token(), stopping);
  EXPECT_TRUE(summary.stopped);
  ASSERT_EQ(stopping.rows.size(), 1u);
  EXPECT_FALSE(stopping.rows[0].second.destroyed);
  EXPECT_TRUE(Exists("first.bin"));
  EXPECT_EQ(readFile(Host("second.bin")), "second");
  EXPECT_EQ(files->Files()[0].passes.size(), 3u);
}

// Two wipes of one tree at once (two pages, or two programs): a file the other one deleted first is
// gone either way, and so is the tree; neither run reports a failure that is not one.
TEST_F(Wipe, TwoWipesOfOneTreeAtOnce) {
  for (int i = 0; i < 40; ++i) File("shared/f" + std::to_string(i) + ".dat", std::string(3000 + i, 'z'));
  secure_delete::WipeSummary summaries[2];
  {
    std::jthread a([&] {
      CollectingSink own;
      summaries[0] = CSecureWipe().Run({{1, Windows("shared")}}, {}, own);
    });
    std::jthread b([&] {
      CollectingSink own;
      summaries[1] = CSecureWipe().Run({{1, Windows("shared")}}, {}, own);
    });
  }
  EXPECT_FALSE(Exists("shared"));
  EXPECT_EQ(summaries[0].rowsDestroyed, 1u);
  EXPECT_EQ(summaries[1].rowsDestroyed, 1u);
}

}  // namespace
