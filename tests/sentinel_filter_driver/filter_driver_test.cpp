// The filter driver's stand-in: its device protocol, what it reports and what it never follows, and
// the scanning side's open that never blocks.
#include "platform/filter_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "platform/shell_folders.h"
#include "platform/windows_path.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shell_quoted.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using testsupport::eventually;
using testsupport::writeFile;

constexpr char kService[] = "eFilter";
constexpr uint32_t kDriveC = 1u << ('C' - 'A');

struct Record {
  char kind;
  std::string path;
  bool operator<(const Record& other) const { return std::tie(path, kind) < std::tie(other.path, other.kind); }
  bool operator==(const Record&) const = default;
};

// Splits collected bytes, checking the layout on the way: TAB between the fields, a zero, zeros to
// the next multiple of four.
std::vector<Record> Records(const std::vector<uint8_t>& bytes) {
  std::vector<Record> records;
  for (size_t at = 0; at < bytes.size();) {
    const auto end = std::find(bytes.begin() + long(at), bytes.end(), uint8_t{0});
    EXPECT_NE(end, bytes.end()) << "a record without its zero";
    const std::string text(bytes.begin() + long(at), end);
    EXPECT_GE(text.size(), 3u);
    EXPECT_EQ(text[1], '\t');
    records.push_back({text[0], text.substr(2)});
    const size_t next = (text.size() + 1 + 3) / 4 * 4;
    for (size_t pad = text.size(); pad < next; ++pad) EXPECT_EQ(bytes.at(at + pad), 0) << "padding of " << text;
    at += next;
  }
  return records;
}

class FilterDriverTest : public ::testing::Test {
 protected:
  void Start(platform::FilterDriverOptions options = {}, uint32_t drives = kDriveC) {
    platform::registerFilterDriver(kService, options);
    platform::ServiceConfig config;
    config.binaryPath = "C:\\Teskarun\\eFilter.sys";
    ASSERT_EQ(platform::createService(kService, config), platform::ERROR_SUCCESS);
    ASSERT_EQ(platform::startService(kService), platform::ERROR_SUCCESS);
    device = platform::openDevice("\\\\.\\eFilter");
    ASSERT_TRUE(device);
    ASSERT_EQ(Control(platform::FILTER_IOCTL_ATTACH), platform::ERROR_SUCCESS);
    ASSERT_EQ(Control(platform::FILTER_IOCTL_ENABLE), platform::ERROR_SUCCESS);
    std::vector<uint8_t> mask(4), echoed;
    std::memcpy(mask.data(), &drives, 4);
    ASSERT_EQ(device->ioControl(platform::FILTER_IOCTL_SET_DRIVES, mask, &echoed, 4), platform::ERROR_SUCCESS);
    EXPECT_EQ(echoed, mask);
    ASSERT_TRUE(eventually([] { return platform::filterDriverStatus().initialWalkDone; }));
  }

  void TearDown() override {
    if (device) {
      platform::stopService(kService);
      device->ioControl(platform::FILTER_IOCTL_DETACH, {}, &scratchOutput, 0);
      device.reset();
    }
  }

  long Control(uint32_t code) { return device->ioControl(code, {}, &scratchOutput, 0); }

  std::vector<uint8_t> Collect(size_t capacity = platform::kFilterCollectCapacity) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(device->ioControl(platform::FILTER_IOCTL_COLLECT, {}, &bytes, capacity), platform::ERROR_SUCCESS);
    EXPECT_LE(bytes.size(), std::min(capacity, platform::kFilterCollectCapacity));
    return bytes;
  }

  // Collects until a record of the marker file arrives (written last by the test, so every event
  // before it has been handled); the records before it, sorted.
  std::vector<Record> CollectUntil(const std::string& markerPath) {
    std::vector<Record> seen;
    EXPECT_TRUE(eventually([&] {
      for (const Record& record : Records(Collect())) seen.push_back(record);
      return std::any_of(seen.begin(), seen.end(), [&](const Record& r) { return r.path == markerPath; });
    })) << "no record of "
        << markerPath;
    seen.erase(std::remove_if(seen.begin(), seen.end(), [&](const Record& r) { return r.path == markerPath; }),
               seen.end());
    std::sort(seen.begin(), seen.end());
    return seen;
  }
  std::vector<Record> AfterMarker() {
    writeFile(prefix.onDriveC("marker.txt"), "m");
    return CollectUntil("C:\\marker.txt");
  }

  fs::path C(const std::string& relative) const { return prefix.onDriveC(relative); }

  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder outside;
  std::optional<platform::DeviceHandle> device;
  std::vector<uint8_t> scratchOutput;
};

TEST_F(FilterDriverTest, AWrittenFileIsOneRecordInTheExactLayout) {
  fs::create_directories(C("data"));
  Start();
  writeFile(C("data/a.txt"), "first");    // "W\tC:\data\a.txt" is 15 bytes: one zero makes 16
  writeFile(C("data/ab.txt"), "second");  // 16 bytes: a whole word of zeros after it
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(eventually([&] {
    for (uint8_t byte : Collect()) bytes.push_back(byte);
    return bytes.size() >= 36;
  }));
  const std::string expected = std::string("W\tC:\\data\\a.txt\0", 16) + std::string("W\tC:\\data\\ab.txt\0\0\0\0", 20);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

TEST_F(FilterDriverTest, WritesMovesAndNewLinksAreReportedEachPathOnceWhileItWaits) {
  fs::create_directories(C("users/kim"));
  writeFile(C("users/kim/old.exe"), "old");
  writeFile(outside / "brought.exe", "from outside");
  Start();
  for (int i = 0; i < 100; ++i) writeFile(C("users/kim/often.dat"), "again " + std::to_string(i));
  fs::rename(outside / "brought.exe", C("users/kim/brought.exe"));
  fs::rename(C("users/kim/old.exe"), C("users/kim/renamed.exe"));
  fs::create_hard_link(C("users/kim/renamed.exe"), C("users/kim/second name.exe"));
  const std::vector<Record> expected{{'M', "C:\\users\\kim\\brought.exe"},
                                     {'W', "C:\\users\\kim\\often.dat"},
                                     {'M', "C:\\users\\kim\\renamed.exe"},
                                     {'L', "C:\\users\\kim\\second name.exe"}};
  // Nothing is collected before the watcher has caught up with every event (the four records and
  // the marker's wait together): a collect meanwhile would rightly let a later write of often.dat
  // be reported again.
  writeFile(prefix.onDriveC("marker.txt"), "m");
  ASSERT_TRUE(eventually([&] { return platform::filterDriverStatus().recordsWaiting >= expected.size() + 1; }));
  EXPECT_EQ(CollectUntil("C:\\marker.txt"), expected);
}

TEST_F(FilterDriverTest, ANewFolderIsWatchedAsItAppearsAndWhatItAlreadyHoldsIsReported) {
  Start();
  const size_t before = platform::filterDriverStatus().watchedFolders;
  fs::create_directories(C("new/deeper/deepest"));
  writeFile(C("new/deeper/deepest/early.exe"), "written at once");
  // A whole tree moved in from outside the drive.
  fs::create_directories(outside / "tree/sub");
  writeFile(outside / "tree/sub/inside.exe", "x");
  fs::rename(outside / "tree", C("new/tree"));
  std::vector<Record> first = AfterMarker();
  std::set<std::string> paths;
  for (const Record& record : first) paths.insert(record.path);
  EXPECT_EQ(paths, (std::set<std::string>{"C:\\new\\deeper\\deepest\\early.exe", "C:\\new\\tree\\sub\\inside.exe"}));
  EXPECT_EQ(platform::filterDriverStatus().watchedFolders, before + 5);

  // Later writes in the new folders are seen like any other.
  writeFile(C("new/tree/sub/later.exe"), "y");
  writeFile(C("new/deeper/deepest/later.exe"), "z");
  EXPECT_EQ(AfterMarker(), (std::vector<Record>{{'W', "C:\\new\\deeper\\deepest\\later.exe"},
                                                {'W', "C:\\new\\tree\\sub\\later.exe"}}));
}

TEST_F(FilterDriverTest, AFolderRenamedInsideTheDriveReportsUnderItsNewName) {
  fs::create_directories(C("box/inner"));
  Start();
  fs::rename(C("box"), C("crate"));
  AfterMarker();
  writeFile(C("crate/inner/new.exe"), "x");
  EXPECT_EQ(AfterMarker(), (std::vector<Record>{{'W', "C:\\crate\\inner\\new.exe"}}));
  // Moved out of the drive: nothing of it is reported any more.
  fs::rename(C("crate"), outside / "crate");
  writeFile(outside / "crate/inner/gone.exe", "x");
  EXPECT_EQ(AfterMarker(), std::vector<Record>{});
}

TEST_F(FilterDriverTest, LinksAreNeverFollowedOutOfTheDriveOrRoundInALoop) {
  fs::create_directories(C("real/folder"));
  fs::create_directories(outside / "elsewhere");
  fs::create_directory_symlink(outside / "elsewhere", C("real/link out"));
  fs::create_directory_symlink(C(""), C("real/loop"));
  fs::create_directory_symlink("..", C("real/folder/up"));
  Start();
  // Every real folder of the drive once, none behind a link.
  size_t folders = 1;  // the root
  for (auto it = fs::recursive_directory_iterator(C("")); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory() && !it->is_symlink()) ++folders;
  EXPECT_EQ(platform::filterDriverStatus().watchedFolders, folders);

  writeFile(outside / "elsewhere/behind.exe", "x");
  writeFile(C("real/folder/up/through the loop.exe"), "y");  // the file is C:\real\through the loop.exe
  EXPECT_EQ(AfterMarker(), (std::vector<Record>{{'W', "C:\\real\\through the loop.exe"}}));
}

// Wine links the user's Desktop to a host folder: files written there are the machine's, reported
// by the Desktop's name, while a link in it that leaves it stays unwatched.
TEST_F(FilterDriverTest, TheUsersFolderLinkedToAHostFolderIsWatchedUnderItsOwnName) {
  testsupport::ScratchFolder home;
  fs::create_directories(home / "sub");
  fs::create_directories(outside / "elsewhere");
  fs::create_directory_symlink(outside / "elsewhere", home / "link out");
  const std::string profile = "users/" + prefix.userName();
  fs::remove_all(C(profile + "/Desktop"));
  fs::create_directory_symlink(home.path(), C(profile + "/Desktop"));
  Start();
  writeFile(home / "downloaded.exe", "x");
  writeFile(home / "sub" / "deeper.exe", "y");
  writeFile(outside / "elsewhere" / "behind.exe", "z");
  const std::string desktop = "C:\\users\\" + prefix.userName() + "\\Desktop";
  EXPECT_EQ(AfterMarker(),
            (std::vector<Record>{{'W', desktop + "\\downloaded.exe"}, {'W', desktop + "\\sub\\deeper.exe"}}));
}

TEST_F(FilterDriverTest, OnlyRegularFilesAreReportedWhateverTheirNames) {
  fs::create_directories(C("names"));
  Start();
  // Names holding characters Windows forbids (a TAB too) are reported under their Windows names.
  const std::vector<std::string> names{"quote \"x\".exe", "colon:stream.exe",    "new\nline.exe", "바이러스.exe",
                                       "semi;colon'.exe", "trailing space .exe", "tab\there.exe"};
  for (const std::string& name : names) writeFile(C("names/" + name), name);
  ASSERT_EQ(std::system(("mkfifo " + testsupport::ShellQuoted(C("names/pipe").string())).c_str()), 0);
  fs::create_symlink(C("names/바이러스.exe"), C("names/link.exe"));
  fs::create_directory(C("names/folder.exe"));
  std::vector<Record> expected;
  for (const std::string& name : names) expected.push_back({'W', "C:\\names\\" + platform::windowsNameOf(name)});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(AfterMarker(), expected);
  EXPECT_EQ(platform::filterDriverStatus().unreportableNames, 0u);
  // Each reported path reaches its file.
  for (const std::string& name : names)
    EXPECT_EQ(platform::readWholeFile("C:\\names\\" + platform::windowsNameOf(name)), name) << name;
}

TEST_F(FilterDriverTest, ACollectReturnsWholeRecordsUpToItsCapacityAndTheRestLater) {
  fs::create_directories(C("many"));
  Start();
  std::set<std::string> written;
  for (int i = 0; i < 400; ++i) {
    const std::string name = "file number " + std::to_string(i) + std::string(40, 'x') + ".bin";
    writeFile(C("many/" + name), "x");
    written.insert("C:\\many\\" + name);
  }
  std::multiset<std::string> seen;
  ASSERT_TRUE(eventually([&] {
    for (const Record& record : Records(Collect(1000))) seen.insert(record.path);
    return seen.size() >= written.size();
  }));
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), written);
  EXPECT_EQ(seen.size(), written.size());
}

TEST_F(FilterDriverTest, TheWatchLimitIsSaidOnceAndTheFoldersBeyondItAreNotWatched) {
  for (int i = 0; i < 20; ++i) fs::create_directories(C("deep/f" + std::to_string(i)));
  const std::string startup = *platform::getSpecialFolderPath(platform::CSIDL_STARTUP, true);
  testing::internal::CaptureStderr();
  Start({.watchLimit = 8});
  fs::create_directories(C("more"));
  fs::create_directories(C("more2"));
  // The marker in a folder watched first (the drive's root is not, past the limit).
  fs::create_directories(platform::toHostPath(startup + "\\new")->string());
  writeFile(platform::toHostPath(startup + "\\marker.txt").value(), "m");
  ASSERT_TRUE(eventually([&] {
    for (const Record& record : Records(Collect()))
      if (platform::asciiLowered(record.path) == platform::asciiLowered(startup + "\\marker.txt")) return true;
    return false;
  }));
  const std::string said = testing::internal::GetCapturedStderr();
  const auto status = platform::filterDriverStatus();
  EXPECT_TRUE(status.watchLimitReached);
  EXPECT_EQ(status.watchedFolders, 8u);
  EXPECT_NE(said.find("limit of watched folders"), std::string::npos) << said;
  EXPECT_EQ(said.find("limit of watched folders"), said.rfind("limit of watched folders")) << said;
}

// Past the limit of watched folders the folders of the user (and where programs start from) are
// watched before the rest of the drive, which a walk from the drive's root would have met first; the
// folders left unwatched are counted and told to every program.
TEST_F(FilterDriverTest, PastTheWatchLimitTheUsersFoldersAreWatchedFirstAndTheRestCounted) {
  for (int top = 0; top < 12; ++top)
    for (int below = 0; below < 10; ++below)
      fs::create_directories(C("data " + std::to_string(top) + "/f" + std::to_string(below)));
  const std::string startup = *platform::getSpecialFolderPath(platform::CSIDL_STARTUP, true);
  const std::string documents = *platform::getSpecialFolderPath(platform::CSIDL_PERSONAL, true);
  size_t folders = 1;  // the root
  for (auto it = fs::recursive_directory_iterator(C("")); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory() && !it->is_symlink()) ++folders;
  constexpr size_t kLimit = 20;
  testing::internal::CaptureStderr();
  Start({.watchLimit = kLimit});
  testing::internal::GetCapturedStderr();

  const auto status = platform::filterDriverStatus();
  EXPECT_TRUE(status.watchLimitReached);
  EXPECT_EQ(status.watchedFolders, kLimit);
  EXPECT_EQ(status.unwatchedFolders, folders - kLimit);
  const auto told = platform::filterWatchState(kService);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->watchedFolders, kLimit);
  EXPECT_EQ(told->unwatchedFolders, folders - kLimit);
  EXPECT_EQ(told->watchLimit, kLimit);
  EXPECT_GE(platform::suggestedWatchLimit(*told), folders);

  writeFile(platform::toHostPath(startup + "\\run me.exe").value(), "x");
  writeFile(platform::toHostPath(documents + "\\invoice.exe").value(), "y");
  writeFile(platform::toHostPath(documents + "\\marker.txt").value(), "m");
  // The folders' names as the drive spells them, which the shell's may not.
  std::set<std::string> paths;
  ASSERT_TRUE(eventually([&] {
    for (const Record& record : Records(Collect())) paths.insert(platform::asciiLowered(record.path));
    return paths.erase(platform::asciiLowered(documents + "\\marker.txt")) == 1;
  }));
  EXPECT_EQ(paths, (std::set<std::string>{platform::asciiLowered(startup + "\\run me.exe"),
                                          platform::asciiLowered(documents + "\\invoice.exe")}));

  // Detached, it no longer claims to watch anything.
  Control(platform::FILTER_IOCTL_DETACH);
  EXPECT_FALSE(platform::filterWatchState(kService));
}

// A user's folder that is a link to a host folder (the Desktop of a prefix that wineboot made) is one
// of the folders that matter most: past the limit it is watched first too, under its own name.
TEST_F(FilterDriverTest, PastTheWatchLimitTheUsersFolderLinkedToAHostFolderIsWatchedFirst) {
  for (int top = 0; top < 12; ++top)
    for (int below = 0; below < 10; ++below)
      fs::create_directories(C("data " + std::to_string(top) + "/f" + std::to_string(below)));
  testsupport::ScratchFolder home;
  const std::string profile = "users/" + prefix.userName();
  fs::remove_all(C(profile + "/Desktop"));
  fs::create_directory_symlink(home.path(), C(profile + "/Desktop"));
  testing::internal::CaptureStderr();
  Start({.watchLimit = 20});
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(platform::filterDriverStatus().watchLimitReached);

  writeFile(home / "downloaded.exe", "x");
  writeFile(home / "marker.txt", "m");
  const std::string desktop = "C:\\users\\" + prefix.userName() + "\\Desktop";
  std::set<std::string> paths;
  ASSERT_TRUE(eventually([&] {
    for (const Record& record : Records(Collect())) paths.insert(record.path);
    return paths.erase(desktop + "\\marker.txt") == 1;
  }));
  EXPECT_EQ(paths, (std::set<std::string>{desktop + "\\downloaded.exe"}));
}

// More events than the system's queue holds, while the driver cannot read them: the queue
// overflows, and every file written meanwhile is still reported, once.
TEST_F(FilterDriverTest, WhenTheSystemsEventQueueOverflowsEveryNewFileIsStillReportedOnce) {
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  size_t queueLimit = 16384;
  limitFile >> queueLimit;
  // Each new file is two events (created, then closed after writing).
  const size_t files = queueLimit * 3 / 4 + 1000;
  fs::create_directories(C("flood"));
  std::atomic<bool> holdBack{false};
  platform::FilterDriverOptions options;
  options.beforeReadingEvents = [&holdBack] {
    while (holdBack) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  Start(options);
  holdBack = true;  // from the first event on
  std::set<std::string> written;
  for (size_t i = 0; i < files; ++i) {
    const std::string name = "file " + std::to_string(i) + ".bin";
    writeFile(C("flood/" + name), "x");
    written.insert("C:\\flood\\" + name);
  }
  holdBack = false;

  std::map<std::string, int> seen;
  ASSERT_TRUE(eventually([&] {
    for (const Record& record : Records(Collect())) ++seen[record.path];
    return seen.size() >= written.size();
  })) << seen.size()
      << " of " << written.size() << " files reported";
  // Whatever was still on its way has arrived by the marker.
  for (const Record& record : AfterMarker()) ++seen[record.path];
  EXPECT_GE(platform::filterDriverStatus().eventQueueOverflows, 1u);
  EXPECT_GE(platform::filterDriverStatus().catchUpWalks, 1u);
  size_t twice = 0;
  for (const std::string& path : written) {
    EXPECT_TRUE(seen.count(path)) << path << " never reported";
    if (seen[path] > 1) ++twice;
  }
  EXPECT_EQ(twice, 0u);
}

// A pending list kept small: what finds it full is looked for again once the client has collected.
TEST_F(FilterDriverTest, FilesThatFindThePendingListFullAreReportedOnceThereIsRoom) {
  fs::create_directories(C("busy"));
  platform::FilterDriverOptions options;
  options.pendingLimit = 40;
  Start(options);
  std::set<std::string> written;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "file " + std::to_string(i) + ".bin";
    writeFile(C("busy/" + name), "x");
    written.insert("C:\\busy\\" + name);
  }
  std::map<std::string, int> seen;
  ASSERT_TRUE(eventually([&] {
    for (const Record& record : Records(Collect(600))) ++seen[record.path];
    return seen.size() >= written.size();
  })) << seen.size()
      << " of " << written.size() << " files reported";
  for (const Record& record : AfterMarker()) ++seen[record.path];
  for (const std::string& path : written) EXPECT_EQ(seen[path], 1) << path;
  EXPECT_EQ(platform::filterDriverStatus().recordsLost, 0u);
}

TEST_F(FilterDriverTest, CallsOutOfOrderAreRefused) {
  platform::registerFilterDriver(kService);
  platform::ServiceConfig config;
  ASSERT_EQ(platform::createService(kService, config), platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::startService(kService), platform::ERROR_SUCCESS);
  device = platform::openDevice("\\\\.\\eFilter");
  ASSERT_TRUE(device);
  std::vector<uint8_t> out;
  EXPECT_EQ(device->ioControl(platform::FILTER_IOCTL_COLLECT, {}, &out, 100), platform::ERROR_INVALID_FUNCTION);
  EXPECT_EQ(Control(platform::FILTER_IOCTL_ENABLE), platform::ERROR_INVALID_FUNCTION);
  EXPECT_EQ(device->ioControl(platform::FILTER_IOCTL_SET_DRIVES, {4, 0, 0, 0}, &out, 4),
            platform::ERROR_INVALID_FUNCTION);
  EXPECT_EQ(Control(0x8D000008), platform::ERROR_INVALID_FUNCTION);
  ASSERT_EQ(Control(platform::FILTER_IOCTL_ATTACH), platform::ERROR_SUCCESS);
  EXPECT_EQ(device->ioControl(platform::FILTER_IOCTL_SET_DRIVES, {4, 0, 0}, &out, 4),
            platform::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(device->ioControl(platform::FILTER_IOCTL_SET_DRIVES, {4, 0, 0, 0}, &out, 2),
            platform::ERROR_INSUFFICIENT_BUFFER);
  ASSERT_EQ(Control(platform::FILTER_IOCTL_ENABLE), platform::ERROR_SUCCESS);
  EXPECT_EQ(device->ioControl(platform::FILTER_IOCTL_COLLECT, {}, &out, 100), platform::ERROR_SUCCESS);
  EXPECT_EQ(Control(platform::FILTER_IOCTL_DETACH), platform::ERROR_SUCCESS);
  EXPECT_EQ(device->ioControl(platform::FILTER_IOCTL_COLLECT, {}, &out, 100), platform::ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(platform::filterDriverStatus().watching);
  // Attached again, it works again.
  EXPECT_EQ(Control(platform::FILTER_IOCTL_ATTACH), platform::ERROR_SUCCESS);
  EXPECT_EQ(Control(platform::FILTER_IOCTL_ENABLE), platform::ERROR_SUCCESS);
  EXPECT_TRUE(platform::filterDriverStatus().watching);
}

// ---- the scanning side ---------------------------------------------------------------------------

TEST_F(FilterDriverTest, OnlyARegularFileOpensForScanningAndNothingBlocks) {
  writeFile(C("scan/plain.exe"), "content");
  ASSERT_EQ(std::system(("mkfifo " + testsupport::ShellQuoted(C("scan/pipe.exe").string())).c_str()), 0);
  fs::create_symlink(C("scan/plain.exe"), C("scan/link.exe"));
  fs::create_symlink(outside / "target.exe", C("scan/out.exe"));
  writeFile(outside / "target.exe", "outside");
  fs::create_directory(C("scan/folder.exe"));
  struct Case {
    const char* path;
    long error;
  };
  const Case cases[] = {
      {"C:\\scan\\pipe.exe", platform::ERROR_BAD_FILE_TYPE},
      {"C:\\scan\\link.exe", platform::ERROR_BAD_FILE_TYPE},
      {"C:\\scan\\out.exe", platform::ERROR_BAD_FILE_TYPE},
      {"C:\\scan\\folder.exe", platform::ERROR_BAD_FILE_TYPE},
      {"C:\\scan\\missing.exe", platform::ERROR_FILE_NOT_FOUND},
      {"C:\\nowhere\\x.exe", platform::ERROR_PATH_NOT_FOUND},
      {"Q:\\no drive.exe", platform::ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(platform::openFileForScan(c.path)) << c.path;
    EXPECT_EQ(platform::lastError(), c.error) << c.path;
  }
  auto plain = platform::openFileForScan("c:/SCAN/Plain.EXE");
  ASSERT_TRUE(plain);
  EXPECT_GE(plain->descriptor(), 0);
  EXPECT_EQ(platform::fileChangeStamp("C:\\scan\\plain.exe"), plain->stamp());
}

TEST_F(FilterDriverTest, AFileHeldExclusivelyIsASharingViolationAndAChangedFileAnotherStamp) {
  writeFile(C("scan/held.exe"), "content");
  const auto before = platform::fileChangeStamp("C:\\scan\\held.exe");
  ASSERT_TRUE(before);
  {
    platform::FileOpenOptions exclusive;
    exclusive.exclusive = true;
    auto holder = platform::File::open("C:\\scan\\held.exe", platform::File::Read,
                                       platform::File::Disposition::OpenExisting, exclusive);
    ASSERT_TRUE(holder);
    EXPECT_FALSE(platform::openFileForScan("C:\\scan\\held.exe"));
    EXPECT_EQ(platform::lastError(), platform::ERROR_SHARING_VIOLATION);
  }
  EXPECT_TRUE(platform::openFileForScan("C:\\scan\\held.exe"));
  EXPECT_EQ(platform::fileChangeStamp("C:\\scan\\held.exe"), before);
  writeFile(C("scan/held.exe"), "content");  // the same bytes written again
  EXPECT_NE(platform::fileChangeStamp("C:\\scan\\held.exe"), before);
}

}  // namespace
