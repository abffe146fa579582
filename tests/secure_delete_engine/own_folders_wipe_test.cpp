// Secure deletion on a prefix laid out as Wine lays it out (the user's folders are links to host
// folders), and the files whose bytes live on elsewhere: a hard link's other name, bytes appended
// while the passes run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/well_known_keys.h"
#include "tests/secure_delete_engine/recording_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using secure_delete::CSecureWipe;
using secure_delete::WipeFileSystem;
using testsupport::readFile;
using testsupport::writeFile;
using wipetest::CollectingSink;
using wipetest::RecordingFiles;

// Fixture for wiping through the user's folders: home holds a file, a subfolder and a link named
// escape that leads out to elsewhere, and the prefix's Desktop is replaced by a directory link to
// home.
class OwnFoldersWipe : public ::testing::Test {
 protected:
  // The escape link is made inside home, so a wipe that reaches home through Desktop meets a link
  // leaving the user's folder.
  void SetUp() override {
    writeFile(home / "notes.txt", "the user's notes");
    fs::create_directories(home / "sub");
    writeFile(home / "sub" / "deep.txt", "deeper");
    writeFile(elsewhere / "other.txt", "not the user's folder");
    fs::create_directory_symlink(elsewhere.path(), home / "escape");
    const fs::path desktop = prefix.onDriveC(profile() + "/Desktop");
    // Whatever the prefix holds at Desktop is cleared first, because create_directory_symlink
    // fails when its new name already exists.
    fs::remove_all(desktop);
    fs::create_directory_symlink(home.path(), desktop);
  }

  // Host-relative profile path with forward slashes, as onDriveC takes it; for a user named u it
  // is "users/u".
  std::string profile() const { return "users/" + prefix.userName(); }
  std::string Desktop() const { return "C:\\users\\" + prefix.userName() + "\\Desktop"; }

  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder home;
  testsupport::ScratchFolder elsewhere;
  // Recording layer over the machine's files, so tests can check what was opened, written and
  // removed.
  std::shared_ptr<RecordingFiles> files = std::make_shared<RecordingFiles>();
  CollectingSink sink;
};

TEST_F(OwnFoldersWipe, TheUsersFolderIsRefusedNamingWhereItLeadsAndNothingChanges) {
  CSecureWipe wipe(files);
  // Two rows name the same folder with and without a trailing backslash; both must be refused.
  const auto summary = wipe.Run({{7, Desktop()}, {8, Desktop() + "\\"}}, {}, sink);
  EXPECT_EQ(summary.rowsDestroyed, 0u);
  EXPECT_EQ(summary.rowsFailed, 2u);
  ASSERT_EQ(sink.rows.size(), 2u);
  // The index is the row's position in the list given to Run (0, then 1), not its key (7 or 8), so
  // index 0 expects the form without the backslash.
  for (const auto& [index, row] : sink.rows) {
    EXPECT_FALSE(row.destroyed);
    ASSERT_TRUE(row.refusedShellFolder);
    EXPECT_EQ(row.refusedShellFolder->path, index == 0 ? Desktop() : Desktop() + "\\");
    // The refusal names the host folder the Desktop link leads to, which is home's path.
    EXPECT_EQ(row.refusedShellFolder->hostFolder, home.path().string());
  }
  // Refusal happens before any open, so the recording layer holds no file record and no removal.
  EXPECT_TRUE(files->Files().empty()) << "nothing was opened for writing";
  EXPECT_TRUE(files->Removals().empty());
  EXPECT_TRUE(fs::is_symlink(prefix.onDriveC(profile() + "/Desktop")));
  EXPECT_EQ(readFile(home / "notes.txt"), "the user's notes");
  EXPECT_EQ(readFile(home / "sub" / "deep.txt"), "deeper");
}

TEST_F(OwnFoldersWipe, AFolderHoldingTheUsersFolderLeavesItAndWhatItLeadsToAlone) {
  // The user's Documents live in a folder chosen for wiping.
  testsupport::ScratchFolder documents;
  writeFile(documents / "letter.txt", "a letter");
  fs::create_directories(prefix.onDriveC("chosen"));
  writeFile(prefix.onDriveC("chosen/junk.txt"), "junk");
  fs::create_directory_symlink(documents.path(), prefix.onDriveC("chosen/Documents"));
  // Registering the link as the Personal folder is what makes it the user's folder; the test
  // expects the wipe to leave it rather than remove it as a link.
  ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, platform::keys::kUserShellFolders, "Personal",
                                     "C:\\chosen\\Documents"),
            platform::ERROR_SUCCESS);

  CSecureWipe wipe(files);
  const auto summary = wipe.Run({{1, "C:\\chosen"}}, {}, sink);
  EXPECT_EQ(summary.rowsFailed, 1u) << "the folder cannot go while the user's folder stays in it";
  // Only junk.txt counts as destroyed; letter.txt, reached through the link, is neither wiped nor
  // counted.
  EXPECT_EQ(summary.filesDestroyed, 1u);
  EXPECT_FALSE(fs::exists(prefix.onDriveC("chosen/junk.txt")));
  EXPECT_TRUE(fs::is_symlink(prefix.onDriveC("chosen/Documents")));
  EXPECT_EQ(readFile(documents / "letter.txt"), "a letter");
}

TEST_F(OwnFoldersWipe, FilesAndFoldersBelowTheUsersFolderAreDestroyedButNotThroughLinksLeavingIt) {
  CSecureWipe wipe(files);
  // A file, a folder and the escape link, all named through the Desktop link, so each lies below
  // the user's folder.
  const auto summary =
      wipe.Run({{1, Desktop() + "\\notes.txt"}, {2, Desktop() + "\\sub"}, {3, Desktop() + "\\escape"}}, {}, sink);
  EXPECT_EQ(summary.rowsDestroyed, 3u);
  EXPECT_FALSE(fs::exists(home / "notes.txt"));
  EXPECT_FALSE(fs::exists(home / "sub"));
  // Removing escape removes the link only; elsewhere's other.txt keeps its content.
  EXPECT_FALSE(fs::exists(home / "escape")) << "the link leaving the user's folder goes as a link";
  EXPECT_EQ(readFile(elsewhere / "other.txt"), "not the user's folder");
  // The file is recorded under the Desktop path it was named by, and received the full set of
  // passes.
  EXPECT_EQ(files->FileNamed(Desktop() + "\\notes.txt")->passes.size(), size_t(secure_delete::kWipePasses));
}

// A file with another name outside the prefix: overwriting it would destroy the outside file.
TEST_F(OwnFoldersWipe, AFileWithAnotherNameKeepsItsBytesAndIsNotReportedDestroyed) {
  fs::create_directories(prefix.onDriveC("wipe"));
  writeFile(prefix.onDriveC("wipe/shared.txt"), "shared bytes");
  // A second name outside the prefix for the same bytes, so the file has two links.
  fs::create_hard_link(prefix.onDriveC("wipe/shared.txt"), elsewhere / "outside name.txt");

  CSecureWipe wipe(files);
  const auto summary = wipe.Run({{1, "C:\\wipe\\shared.txt"}}, {}, sink);
  EXPECT_EQ(summary.rowsFailed, 1u);
  ASSERT_EQ(sink.rows.size(), 1u);
  EXPECT_FALSE(sink.rows[0].second.destroyed);
  // The name inside the prefix is removed even though the bytes are left unwritten.
  EXPECT_FALSE(fs::exists(prefix.onDriveC("wipe/shared.txt"))) << "the name the user chose goes";
  EXPECT_EQ(readFile(elsewhere / "outside name.txt"), "shared bytes");
  const auto* record = files->FileNamed("C:\\wipe\\shared.txt");
  // The wipe may refuse before opening the file or after opening it, so an absent record and a
  // record with no passes are both accepted.
  EXPECT_TRUE(!record || record->passes.empty()) << "nothing was written";
}

// A file layer that appends to the file on disk while its first pass is flushed, as a program
// still writing to it would, and keeps what the file holds just before it is deleted.
class AppendingFiles final : public WipeFileSystem {
 public:
  // The host path must be the file being wiped, since appends and the content captured before the
  // delete both go to it.
  AppendingFiles(fs::path host, std::string appended) : host_(std::move(host)), appended_(std::move(appended)) {}

  std::unique_ptr<OpenFile> OpenForWipe(const std::string& path, secure_delete::Durability durability) override {
    auto inner = machine_->OpenForWipe(path, durability);
    if (!inner) return nullptr;
    return std::make_unique<Appending>(*this, std::move(inner));
  }
  platform::EntryKind Kind(const std::string& path) override { return machine_->Kind(path); }
  std::vector<platform::FindData> List(const std::string& pattern) override { return machine_->List(pattern); }
  bool SetAttributes(const std::string& path, uint32_t attributes) override {
    return machine_->SetAttributes(path, attributes);
  }
  // Reads the file's bytes just before the delete, so the test sees what the last pass left.
  bool DeleteFile(const std::string& path) override {
    lastContent = readFile(host_);
    return machine_->DeleteFile(path);
  }
  bool DeleteLink(const std::string& path) override { return machine_->DeleteLink(path); }
  bool RemoveFolder(const std::string& path) override { return machine_->RemoveFolder(path); }

  std::string lastContent;

 private:
  class Appending final : public OpenFile {
   public:
    Appending(AppendingFiles& owner, std::unique_ptr<OpenFile> inner) : owner_(owner), inner_(std::move(inner)) {}
    std::optional<uint64_t> Size() override { return inner_->Size(); }
    std::optional<uint64_t> LinkCount() override { return inner_->LinkCount(); }
    bool Seek(uint64_t offset) override { return inner_->Seek(offset); }
    bool Write(const void* data, size_t size) override { return inner_->Write(data, size); }
    // On the first flush it appends to the host file before the inner flush, so with FlushEachPass
    // the bytes arrive after the first pass has covered the original size.
    bool Flush() override {
      if (!owner_.appendedOnce_) {
        owner_.appendedOnce_ = true;
        std::ofstream(owner_.host_, std::ios::binary | std::ios::app) << owner_.appended_;
      }
      return inner_->Flush();
    }
    bool Close() override { return inner_->Close(); }

   private:
    AppendingFiles& owner_;
    std::unique_ptr<OpenFile> inner_;
  };

  std::shared_ptr<WipeFileSystem> machine_ = secure_delete::MachineFiles();
  fs::path host_;
  std::string appended_;
  // Shared by every file this layer opens, so only one append happens in a whole run.
  bool appendedOnce_ = false;
};

TEST_F(OwnFoldersWipe, BytesAppendedWhileTheFileIsWipedAreOverwrittenToo) {
  fs::create_directories(prefix.onDriveC("wipe"));
  // 20000 original bytes plus 12345 appended make 32345, the size expected at the delete.
  const std::string original(20000, 'o');
  const std::string appended(12345, 'A');
  writeFile(prefix.onDriveC("wipe/growing.log"), original);
  auto appending = std::make_shared<AppendingFiles>(prefix.onDriveC("wipe/growing.log"), appended);

  // The passes' byte values from a fixed seed: a last pass drawn as 'A' or 'o' would pass for the
  // bytes it overwrote.
  CSecureWipe wipe(appending, {.durability = secure_delete::Durability::FlushEachPass, .seed = 1});
  const auto summary = wipe.Run({{1, "C:\\wipe\\growing.log"}}, {}, sink);
  EXPECT_EQ(summary.rowsDestroyed, 1u);
  EXPECT_FALSE(fs::exists(prefix.onDriveC("wipe/growing.log")));
  ASSERT_EQ(appending->lastContent.size(), original.size() + appended.size());
  // Neither 'A' nor 'o' may remain anywhere, so both the original bytes and the appended tail were
  // overwritten.
  EXPECT_EQ(appending->lastContent.find('A'), std::string::npos) << "the appended bytes were still there";
  EXPECT_EQ(appending->lastContent.find('o'), std::string::npos);
}

}  // namespace
