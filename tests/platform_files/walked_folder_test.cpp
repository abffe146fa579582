// A walk's folder held open: its listing is findFiles', and each of its entries is reached and
// opened as its whole Windows path is, also when the entry changed after the listing (a link in
// its place, in the drive or out of it, a pipe, a folder, another file, gone, another spelling),
// and names the host spells its own way (a colon, a line break, a backslash, Hangul, quotes).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/walk_lookups.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using platform::File;
using testsupport::writeFile;

constexpr File::Options kRegularFile{.regularFileOnly = true};

std::string ReadSome(File& file) {
  char bytes[64] = {};
  const auto read = file.read(bytes, sizeof bytes);
  return read ? std::string(bytes, *read) : std::string("(unreadable)");
}

// The entry of the held folder is reached and opened exactly as its whole path is.
void ExpectSameAsWholePath(platform::PathResolver& resolver, const platform::WalkedFolder& folder,
                           const std::string& name) {
  SCOPED_TRACE(name);
  const std::string path = folder.pathOf(name);
  uint64_t linksWhole = 0, linksHeld = 0;
  const auto whole = platform::reachCountingLinks(resolver, path, &linksWhole);
  const auto held = platform::reachEntryCountingLinks(resolver, folder, name, &linksHeld);
  ASSERT_EQ(held.has_value(), whole.has_value());
  if (whole) {
    EXPECT_EQ(held->identity, whole->identity);
    EXPECT_EQ(held->finalPath, whole->finalPath);
    EXPECT_EQ(linksHeld, linksWhole);
  }
  std::optional<File> opened = File::open(path, File::Read, File::Disposition::OpenExisting, kRegularFile);
  const long openedError = platform::lastError();
  std::optional<File> openedHeld =
      platform::openWalkedFile(folder, name, File::Read, File::Disposition::OpenExisting, kRegularFile);
  const long heldError = platform::lastError();
  ASSERT_EQ(openedHeld.has_value(), opened.has_value());
  EXPECT_EQ(heldError, openedError);
  if (opened) EXPECT_EQ(ReadSome(*openedHeld), ReadSome(*opened));
}

TEST(WalkedFolder, ListsAsFindFilesAndTakesEachEntryAsItsWholePath) {
  testsupport::TemporaryPrefix machine;
  testsupport::ScratchFolder outside;
  const fs::path data = machine.onDriveC("data");
  fs::create_directories(data / "folder");
  fs::create_directories(machine.onDriveC("elsewhere"));
  writeFile(outside / "secret.txt", "outside");
  writeFile(machine.onDriveC("elsewhere/inside.txt"), "inside");
  // Each entry as listed, and what takes its place before it is looked up (none: it stays).
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::function<void(const fs::path&)> change;
  };
  const auto file = [](std::string content) { return [content](const fs::path& at) { writeFile(at, content); }; };
  const auto replaced = [](std::function<void(const fs::path&)> by) {
    return [by](const fs::path& at) {
      fs::remove(at);
      by(at);
    };
  };
  const auto linkTo = [](fs::path target) { return [target](const fs::path& at) { fs::create_symlink(target, at); }; };
  const auto pipe = [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
  const Case cases[] = {
      {"plain.txt", file("plain"), nullptr},
      {"\xED\x95\x9C\xEA\xB8\x80 \"quoted\" name.exe", file("hangul"), nullptr},  // 한글
      {"colon:name.exe", file("colon"), nullptr},
      {"new\nline.txt", file("newline"), nullptr},
      {"back\\slash.txt", file("backslash"), nullptr},
      {"hard.txt", [&](const fs::path& at) { fs::create_hard_link(data / "plain.txt", at); }, nullptr},
      {"link in.txt", linkTo(machine.onDriveC("elsewhere/inside.txt")), nullptr},
      {"link out.txt", linkTo(outside / "secret.txt"), nullptr},
      {"dangling", linkTo(data / "missing"), nullptr},
      {"loop", linkTo("loop"), nullptr},
      {"pipe", pipe, nullptr},
      {"read only.txt",
       [&](const fs::path& at) {
         writeFile(at, "ro");
         fs::permissions(at, fs::perms::owner_read);
       },
       nullptr},
      {"now out.txt", file("was plain"), replaced(linkTo(outside / "secret.txt"))},
      {"now in.txt", file("was plain"), replaced(linkTo(machine.onDriveC("elsewhere/inside.txt")))},
      {"now pipe", file("was plain"), replaced(pipe)},
      {"now folder", file("was plain"), replaced([](const fs::path& at) { fs::create_directory(at); })},
      {"now another.txt", file("was plain"), replaced(file("another"))},
      {"gone.txt", file("was plain"), [](const fs::path& at) { fs::remove(at); }},
      // Gone, while a name of another case stays: the whole path finds that one.
      {"Spelled.txt", file("was plain"),
       [](const fs::path& at) {
         fs::remove(at);
         writeFile(at.parent_path() / "SPELLED.TXT", "other spelling");
       }},
      {"now plain.txt", linkTo(outside / "secret.txt"), replaced(file("plain now"))},
  };
  for (const Case& entry : cases) entry.make(data / entry.name);

  platform::PathResolver resolver;
  const platform::WalkListing listing = platform::listFolderForWalk(resolver, "C:\\data");
  const long listingError = platform::lastError();
  const std::vector<platform::FindData> found = platform::findFiles("C:\\data\\*.*");
  EXPECT_EQ(listingError, platform::lastError());
  ASSERT_TRUE(listing.folder);
  EXPECT_EQ(listing.folder->windowsPath(), "C:\\data");
  ASSERT_EQ(listing.entries.size(), found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(listing.entries[i].name, found[i].name);
    EXPECT_EQ(listing.entries[i].attributes, found[i].attributes);
    EXPECT_EQ(listing.entries[i].size, found[i].size);
    EXPECT_EQ(listing.entries[i].times.lastWrite, found[i].times.lastWrite);
  }
  for (const Case& entry : cases)
    if (entry.change) entry.change(data / entry.name);
  for (const platform::FindData& entry : listing.entries) ExpectSameAsWholePath(resolver, *listing.folder, entry.name);
  ExpectSameAsWholePath(resolver, *listing.folder, "SPELLED.TXT");
  ExpectSameAsWholePath(resolver, *listing.folder, "never there");

  // Folders that cannot be listed give what findFiles gives, and no folder.
  for (const char* folder : {"C:\\data\\folder", "C:\\no such folder", "C:\\data\\link out.txt", "Q:\\x"}) {
    SCOPED_TRACE(folder);
    const platform::WalkListing none = platform::listFolderForWalk(resolver, folder);
    const long error = platform::lastError();
    EXPECT_TRUE(platform::findFiles(std::string(folder) + "\\*.*").empty());
    EXPECT_EQ(error, platform::lastError());
    EXPECT_TRUE(none.entries.empty());
  }
}

// A folder swapped for a link leaving the drive after its listing: its files are read in the
// folder that was listed, never through the link.
TEST(WalkedFolder, AFolderSwappedForALinkOutOfTheDriveIsNeverReadThrough) {
  testsupport::TemporaryPrefix machine;
  testsupport::ScratchFolder outside;
  writeFile(machine.onDriveC("data/plain.txt"), "plain");
  writeFile(outside / "plain.txt", "outside");
  platform::PathResolver resolver;
  const platform::WalkListing listing = platform::listFolderForWalk(resolver, "C:\\data");
  ASSERT_TRUE(listing.folder);
  fs::rename(machine.onDriveC("data"), machine.onDriveC("moved"));
  fs::create_directory_symlink(outside.path(), machine.onDriveC("data"));

  uint64_t links = 0;
  const auto reached = platform::reachEntryCountingLinks(resolver, *listing.folder, "plain.txt", &links);
  ASSERT_TRUE(reached);
  EXPECT_EQ(reached->identity, platform::reachFile("C:\\moved\\plain.txt")->identity);
  std::optional<File> file =
      platform::openWalkedFile(*listing.folder, "plain.txt", File::Read, File::Disposition::OpenExisting, kRegularFile);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadSome(*file), "plain");
  // The whole path refuses the link, as before.
  EXPECT_FALSE(File::open("C:\\data\\plain.txt", File::Read, File::Disposition::OpenExisting, kRegularFile));
  EXPECT_EQ(platform::lastError(), platform::ERROR_ACCESS_DENIED);
}

// Past the folders a process holds at once, a listing holds none: its entries are listed all the
// same and taken by their whole paths.
TEST(WalkedFolder, PastTheFoldersHeldAtOnceEntriesAreTakenByTheirWholePaths) {
  testsupport::TemporaryPrefix machine;
  writeFile(machine.onDriveC("data/plain.txt"), "plain");
  platform::PathResolver resolver;
  std::vector<platform::WalkListing> listings;
  for (int n = 0; n < 1000 && (listings.empty() || listings.back().folder); ++n)
    listings.push_back(platform::listFolderForWalk(resolver, "C:\\data"));
  ASSERT_FALSE(listings.back().folder);
  ASSERT_EQ(listings.back().entries.size(), 1u);
  EXPECT_EQ(listings.back().entries[0].name, "plain.txt");
  listings.clear();
  EXPECT_TRUE(platform::listFolderForWalk(resolver, "C:\\data").folder);
}

}  // namespace
