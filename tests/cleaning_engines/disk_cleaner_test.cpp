// The disk cleaner on a temporary prefix: which files the walk lists and with which backup mark,
// the folders it never enters (protected folders, links out of the drive, links inside it, loops),
// the Windows 7 layout with and without its compatibility links, and the clean with its backups,
// its recycle-bin setting, a full disk, a large file and two cleaners at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "common/registry/well_known_keys.h"
#include "platform/shell.h"
#include "tests/cleaning_engines/cleaning_fixture.h"

namespace cleaning_tests {
namespace {

using cleaning::DiskCleaner;
using cleaning::DiskFile;

class DiskCleanerTest : public ::testing::Test {
 protected:
  DiskCleaner Cleaner() const {
    return DiskCleaner(machine.installDir(), cleaning::MachineDiskFolders(machine.installDir()));
  }
  // The rows of a scan by Windows path (upper-cased for comparison) with their backup mark.
  std::map<std::string, int> Scanned(DiskRecorder& sink) const {
    Cleaner().Scan({}, sink);
    std::map<std::string, int> rows;
    for (const DiskFile& row : sink.rows) {
      EXPECT_TRUE(rows.emplace(platform::asciiUppered(row.Path()), row.backupMark).second) << row.Path();
    }
    return rows;
  }
  std::string Profile(const std::string& below) const { return machine.profile() + "\\" + below; }
  std::string Upper(const std::string& path) const { return platform::asciiUppered(path); }
  static std::string FolderKey(const std::string& path) {
    return platform::asciiLowered(platform::withoutTrailingSeparator(path));
  }

  CleaningMachine machine;
};

TEST_F(DiskCleanerTest, ListsTemporaryFilesAndLogFilesOutsideTheProtectedFolders) {
  struct Case {
    std::string path;
    int mark;  // -1: never listed
  };
  const std::vector<Case> cases = {
      {"C:\\Games\\Demo Racer\\Error.LOG", 1},
      {"C:\\Games\\Demo Racer\\racer.cfg", -1},
      {"C:\\Games\\it's; a, name.log", 1},
      {"C:\\자료\\설치 기록.LOG", 1},
      {"C:\\windows\\temp\\~DF3A2B.tmp", 0},
      {"C:\\windows\\temp\\setup cache\\installer.cab", 0},
      {"C:\\windows\\temp\\msi4f2a.log", 0},
      {"C:\\windows\\temp\\DATA.BAK", -1},
      {"C:\\windows\\setupapi.log", -1},
      {"C:\\windows\\logs\\cbs.log", -1},
      {"C:\\Program Files\\Teskarun\\update.log", -1},
      {"C:\\Program Files\\Demo Tools\\install.log", -1},
      {"C:\\Program Files (x86)\\Old Tool\\install.log", -1},
      {"C:\\ProgramData\\DemoSync\\sync.log", -1},
      {Profile("AppData\\Roaming\\DemoApp\\app.log"), -1},
      {Profile("AppData\\Local\\Temp\\~WRL0001.tmp"), 0},
      {Profile("AppData\\Local\\Temp\\install.log"), 0},
      {Profile("AppData\\Local\\Temp\\opa11.bak"), -1},
      {Profile("AppData\\Local\\Microsoft\\Windows\\INetCache\\Content.IE5\\A1B2\\banner[1].gif"), 0},
      {Profile("AppData\\Local\\DemoApp\\journal.log"), -1},
      {Profile("AppData\\LocalLow\\Plugin\\plugin.log"), -1},
      {Profile("Documents\\setup.log"), 1},
      {Profile("Temp\\dd_vcredist.log"), 0},  // the folder TEMP names on a Wine machine: every file goes
      {Profile("Temp\\~tmp1234.tmp"), 0},
  };
  for (const Case& test : cases) machine.WriteFile(test.path);

  DiskRecorder sink;
  const std::map<std::string, int> rows = Scanned(sink);
  for (const Case& test : cases) {
    const auto row = rows.find(Upper(test.path));
    if (test.mark < 0) {
      EXPECT_EQ(row, rows.end()) << test.path;
    } else {
      ASSERT_NE(row, rows.end()) << test.path;
      EXPECT_EQ(row->second, test.mark) << test.path;
    }
  }
  // The search deletes nothing: it does not say the disk was cleaned.
  EXPECT_EQ(sink.summary.statusTextId, cleaning::IDS_DISK_SCAN_DONE);
  EXPECT_EQ(sink.summary.rows, sink.rows.size());
  EXPECT_EQ(sink.counters.listed, sink.rows.size());
  EXPECT_GE(sink.counters.examined, sink.rows.size());

  // The row as the list shows it: the name in lower case, the extension without its dot.
  const auto error =
      std::find_if(sink.rows.begin(), sink.rows.end(), [](const DiskFile& row) { return row.fileName == "Error.LOG"; });
  ASSERT_NE(error, sink.rows.end());
  EXPECT_EQ(error->name, "error.log");
  EXPECT_EQ(error->extension, "log");
  EXPECT_EQ(error->folder, "C:\\Games\\Demo Racer");
  EXPECT_EQ(error->size, 9u);
  EXPECT_TRUE(error->ticked);
  const auto hangul =
      std::find_if(sink.rows.begin(), sink.rows.end(), [](const DiskFile& row) { return row.folder == "C:\\자료"; });
  ASSERT_NE(hangul, sink.rows.end());
  EXPECT_EQ(hangul->name, "설치 기록.log");
  uint64_t total = 0;
  for (const DiskFile& row : sink.rows) total += row.size;
  EXPECT_EQ(sink.counters.totalBytes, total);
}

TEST_F(DiskCleanerTest, LinksAreNeverEnteredAndSpecialFilesNeverListed) {
  testsupport::ScratchFolder outside;
  testsupport::writeFile(outside / "outside.log", "host file\n");
  machine.WriteFile("C:\\Games\\game.log");
  const fs::path driveC = machine.prefix().driveC();
  fs::create_directories(driveC / "links");
  fs::create_directory_symlink(outside.path(), driveC / "links" / "out of the drive");
  fs::create_directory_symlink("../Games", driveC / "links" / "games again");
  fs::create_directory_symlink("..", driveC / "links" / "loop");
  fs::create_symlink(outside.path() / "outside.log", driveC / "links" / "outside file.log");
  fs::create_symlink("nowhere.log", driveC / "links" / "dangling.log");
  ASSERT_EQ(mkfifo((driveC / "links" / "pipe.log").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((driveC / "windows" / "temp" / "pipe").c_str(), 0644), 0);
  // Names holding characters Windows forbids are listed under their Windows names (U+F000 + code).
  const char* const awkward[] = {"colon:name.log", "new\nline.log", "back\\slash.log"};
  for (const char* name : awkward) testsupport::writeFile(driveC / "links" / name, "x");

  DiskRecorder sink;
  std::map<std::string, int> rows = Scanned(sink);
  EXPECT_EQ(rows.count("C:\\GAMES\\GAME.LOG"), 1u);
  for (const char* name : awkward)
    EXPECT_EQ(rows.erase(Upper("C:\\links\\" + platform::windowsNameOf(name))), 1u) << name;
  for (const auto& [path, mark] : rows) EXPECT_EQ(path.find("C:\\LINKS"), std::string::npos) << path;
  EXPECT_EQ(rows.count("C:\\WINDOWS\\TEMP\\PIPE"), 0u);
  EXPECT_TRUE(fs::exists(outside / "outside.log"));
}

TEST_F(DiskCleanerTest, TheUsersTemporaryFilesOfAWineMachineAreCleanedAndNothingElseOfAppData) {
  // Both layouts of a Windows 7 profile: as the prefix creator makes it (with the compatibility
  // links) and as Wine makes it (without them).
  for (const bool withLinks : {true, false}) {
    SCOPED_TRACE(withLinks ? "with links" : "without links");
    CleaningMachine machine;
    if (!withLinks) machine.RemoveCompatibilityLinks();
    const std::string profile = machine.profile();
    const platform::EntryKind linkKind = withLinks ? platform::EntryKind::Link : platform::EntryKind::Missing;
    EXPECT_EQ(platform::entryKind(profile + "\\Local Settings"), linkKind);
    EXPECT_EQ(platform::entryKind(profile + "\\AppData\\Local\\Temporary Internet Files"), linkKind);
    const std::vector<std::string> temporary = {profile + "\\AppData\\Local\\Temp\\sub\\install.log",
                                                profile + "\\AppData\\Local\\Temp\\~WRL0001.tmp"};
    const std::vector<std::string> kept = {
        profile + "\\AppData\\Local\\DemoApp\\journal.log", profile + "\\AppData\\Local\\DemoApp\\data.db",
        profile + "\\AppData\\Roaming\\DemoApp\\app.log", profile + "\\AppData\\LocalLow\\x.log"};
    for (const std::string& path : temporary) machine.WriteFile(path);
    for (const std::string& path : kept) machine.WriteFile(path);

    DiskCleaner cleaner(machine.installDir(), cleaning::MachineDiskFolders(machine.installDir()));
    EXPECT_EQ(FolderKey(cleaner.Folders().userTemp), FolderKey(profile + "\\AppData\\Local\\Temp"));
    EXPECT_EQ(FolderKey(cleaner.Folders().userAppData), FolderKey(profile + "\\AppData"));
    DiskRecorder scan;
    cleaner.Scan({}, scan);
    std::vector<std::string> listed;
    for (const DiskFile& row : scan.rows) {
      if (platform::isWithinFolder(row.Path(), profile)) {
        listed.push_back(row.Path());
        EXPECT_EQ(row.backupMark, 0) << row.Path();
      }
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, temporary);

    DiskRecorder clean;
    cleaner.Clean(scan.rows, false, {}, clean);
    for (const std::string& path : temporary) EXPECT_FALSE(machine.Exists(path)) << path;
    for (const std::string& path : kept) EXPECT_TRUE(machine.Exists(path)) << path;
  }
}

TEST_F(DiskCleanerTest, TheFolderTempNamesIsCleanedAndOneOutsideTheMachineIsSkipped) {
  // Where Wine and the suite's working copies put their temporary files.
  machine.WriteFile(Profile("Temp\\wine-setup.tmp"));
  DiskCleaner cleaner = Cleaner();
  EXPECT_EQ(FolderKey(cleaner.Folders().temp), FolderKey(Profile("Temp")));
  DiskRecorder scan;
  cleaner.Scan({}, scan);
  const auto row = std::find_if(scan.rows.begin(), scan.rows.end(), [&](const DiskFile& file) {
    return Upper(file.Path()) == Upper(Profile("Temp\\wine-setup.tmp"));
  });
  ASSERT_NE(row, scan.rows.end());
  EXPECT_EQ(row->backupMark, 0);
  EXPECT_TRUE(scan.summary.skippedFolders.empty());
  DiskRecorder clean;
  cleaner.Clean(scan.rows, false, {}, clean);
  EXPECT_FALSE(machine.Exists(Profile("Temp\\wine-setup.tmp")));

  // TEMP naming a host folder through Z: is the host's: listed as skipped, nothing there touched.
  testsupport::ScratchFolder host;
  testsupport::writeFile(host / "host.tmp", "the host's");
  testsupport::writeFile(host / "host.log", "the host's");
  const std::string throughZ = "Z:" + host.path().string();
  for (const char* name : {"TEMP", "TMP"}) machine.WriteText(common::keys::kUserEnvironment, name, throughZ);
  DiskCleaner outside = Cleaner();
  EXPECT_EQ(outside.Folders().temp, "");
  EXPECT_EQ(outside.Folders().outsideMachine, std::vector<std::string>{throughZ});
  DiskRecorder skipped;
  outside.Scan({}, skipped);
  EXPECT_EQ(skipped.summary.skippedFolders, std::vector<std::string>{throughZ});
  for (const DiskFile& file : skipped.rows) EXPECT_EQ(file.Path().find("Z:"), std::string::npos) << file.Path();
  DiskRecorder cleaned;
  outside.Clean(skipped.rows, false, {}, cleaned);
  EXPECT_EQ(testsupport::readFile(host / "host.tmp"), "the host's");
  EXPECT_EQ(testsupport::readFile(host / "host.log"), "the host's");
}

// Wine links the user's Desktop to a host folder: it is the user's folder, walked like any other,
// while a link in it that leaves it stays closed.
TEST_F(DiskCleanerTest, TheUsersFolderLinkedToAHostFolderIsWalkedButNotTheLinksLeavingIt) {
  testsupport::ScratchFolder home, elsewhere;
  testsupport::writeFile(home / "setup.log", "on the desktop");
  testsupport::writeFile(elsewhere / "other.log", "elsewhere");
  fs::create_directory_symlink(elsewhere.path(), home / "escape");
  const fs::path desktop = machine.prefix().onDriveC("users/" + machine.prefix().userName() + "/Desktop");
  fs::remove_all(desktop);
  fs::create_directory_symlink(home.path(), desktop);
  DiskRecorder sink;
  const std::map<std::string, int> rows = Scanned(sink);
  EXPECT_EQ(rows.at(Upper(Profile("Desktop\\setup.log"))), 1);
  EXPECT_EQ(rows.count(Upper(Profile("Desktop\\escape\\other.log"))), 0u);
  DiskRecorder clean;
  Cleaner().Clean(sink.rows, false, {}, clean);
  EXPECT_FALSE(fs::exists(home / "setup.log"));
  EXPECT_TRUE(fs::is_symlink(desktop));
  EXPECT_EQ(testsupport::readFile(elsewhere / "other.log"), "elsewhere");
}

// On a host without Desktop, Music and the like, wineboot links them all to $HOME (and Documents
// to $HOME/Documents when there is one): each host file is one row, however many of the user's
// folders lead to it, and the clean removes it once with one backup.
TEST_F(DiskCleanerTest, UsersFoldersLinkedToOneHostFolderListItsFilesOnce) {
  testsupport::ScratchFolder home;
  testsupport::writeFile(home / "setup.log", "in the home folder");
  testsupport::writeFile(home / "Documents" / "notes.log", "in the documents");
  const fs::path profile = machine.prefix().onDriveC("users/" + machine.prefix().userName());
  const std::map<std::string, fs::path> links = {
      {"Desktop", home.path()},  {"Documents", home / "Documents"}, {"Downloads", home.path()}, {"Music", home.path()},
      {"Pictures", home.path()}, {"Videos", home.path()},           {"Templates", home.path()},
  };
  for (const auto& [name, target] : links) {
    fs::remove_all(profile / name);
    fs::create_directory_symlink(target, profile / name);
  }
  DiskRecorder scan;
  Cleaner().Scan({}, scan);
  std::map<fs::path, std::vector<std::string>> rowsByFile;
  for (const DiskFile& row : scan.rows) rowsByFile[fs::canonical(machine.host(row.Path()))].push_back(row.Path());
  for (const fs::path& file : {home / "setup.log", home / "Documents" / "notes.log"}) {
    const std::vector<std::string>& rows = rowsByFile[fs::canonical(file)];
    EXPECT_EQ(rows.size(), 1u) << file << ": " << ::testing::PrintToString(rows);
  }
  DiskRecorder clean;
  Cleaner().Clean(scan.rows, false, {}, clean);
  EXPECT_EQ(clean.summary.failed, 0u);
  EXPECT_EQ(clean.summary.keptWithoutBackup, 0u);
  EXPECT_FALSE(fs::exists(home / "setup.log"));
  EXPECT_FALSE(fs::exists(home / "Documents" / "notes.log"));
  for (const auto& [name, target] : links) EXPECT_TRUE(fs::is_symlink(profile / name)) << name;
}

TEST_F(DiskCleanerTest, AProfileOfTheOlderLayoutKeepsItsOwnFolders) {
  // A real "Local Settings" folder, as older systems have it, is taken as it is.
  machine.RemoveCompatibilityLinks();
  const std::string profile = machine.profile();
  machine.WriteFile(profile + "\\Local Settings\\Temp\\old.tmp");
  machine.WriteFile(profile + "\\Local Settings\\Application Data\\App\\app.log");
  const cleaning::DiskFolders folders = cleaning::MachineDiskFolders(machine.installDir());
  EXPECT_EQ(FolderKey(folders.userTemp), FolderKey(profile + "\\Local Settings\\Temp"));
  DiskRecorder sink;
  const std::map<std::string, int> rows = Scanned(sink);
  EXPECT_EQ(rows.at(Upper(profile + "\\Local Settings\\Temp\\old.tmp")), 0);
  EXPECT_EQ(rows.at(Upper(profile + "\\Local Settings\\Application Data\\App\\app.log")), 1);
}

TEST_F(DiskCleanerTest, ADriveLeadingIntoAnotherDriveIsWalkedOnce) {
  machine.WriteFile("C:\\Games\\game.log");
  machine.WriteFile("C:\\windows\\setupapi.log");
  fs::create_directory_symlink("../drive_c", machine.prefix().root() / "dosdevices" / "d:");
  fs::create_directory_symlink("../drive_c/windows", machine.prefix().root() / "dosdevices" / "e:");
  DiskRecorder sink;
  const std::map<std::string, int> rows = Scanned(sink);
  EXPECT_EQ(rows.count("C:\\GAMES\\GAME.LOG"), 1u);
  EXPECT_EQ(rows.count("D:\\GAMES\\GAME.LOG"), 0u);
  EXPECT_EQ(rows.count("E:\\SETUPAPI.LOG"), 0u);
}

TEST_F(DiskCleanerTest, CleanBacksUpLogFilesWithDistinctNamesAndDeletesTheRest) {
  machine.WriteFile("C:\\Games\\Error.LOG", "first log");
  machine.WriteFile("C:\\Other\\error.log", "second log, same name");
  machine.WriteFile("C:\\Games\\readonly.log", "read-only log");
  ASSERT_TRUE(platform::setFileAttributes("C:\\Games\\readonly.log",
                                          platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN));
  machine.WriteFile("C:\\windows\\temp\\junk.tmp", "junk");
  machine.WriteFile("C:\\windows\\temp\\unticked.tmp", "stays");
  DiskCleaner cleaner = Cleaner();
  DiskRecorder scan;
  cleaner.Scan({}, scan);
  std::vector<DiskFile> rows = scan.rows;
  for (DiskFile& row : rows) row.ticked = row.name != "unticked.tmp";

  DiskRecorder clean;
  cleaner.Clean(rows, false, {}, clean);
  EXPECT_EQ(clean.summary.statusTextId, cleaning::IDS_DISK_DONE);
  EXPECT_EQ(clean.summary.removed, 4u);
  EXPECT_EQ(clean.summary.backedUp, 3u);
  EXPECT_EQ(clean.summary.failed, 0u);
  EXPECT_EQ(clean.counters.position, rows.size());
  for (const char* path :
       {"C:\\Games\\Error.LOG", "C:\\Other\\error.log", "C:\\Games\\readonly.log", "C:\\windows\\temp\\junk.tmp"})
    EXPECT_FALSE(machine.Exists(path)) << path;
  EXPECT_TRUE(machine.Exists("C:\\windows\\temp\\unticked.tmp"));

  // One index line per backup: where the file was, then its copy "<14 digits>.<5 digits>_<name>".
  const std::vector<std::string> lines = CrLfLines(machine.host(cleaner.IndexPath()));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(platform::getFileAttributes(cleaner.IndexPath()) & platform::FILE_ATTRIBUTE_HIDDEN);
  const std::regex backupName(R"(\d{14}\.(\d{5})_(error\.log|readonly\.log))");
  std::set<std::string> numbers;
  std::map<std::string, std::string> copies;  // original path -> content of its copy
  for (const std::string& line : lines) {
    const size_t bar = line.find('|');
    ASSERT_NE(bar, std::string::npos) << line;
    const std::string copy = line.substr(bar + 1);
    EXPECT_EQ(FolderKey(platform::parentFolder(copy)), FolderKey(cleaner.BackupDataFolder()));
    std::smatch match;
    const std::string name(platform::leafName(copy));
    ASSERT_TRUE(std::regex_match(name, match, backupName)) << name;
    numbers.insert(match[1]);
    copies[line.substr(0, bar)] = testsupport::readFile(machine.host(copy));
  }
  // Two files of one name backed up in the same run (and perhaps the same second) differ by number.
  EXPECT_EQ(numbers, (std::set<std::string>{"00001", "00002", "00003"}));
  EXPECT_EQ(copies.at("C:\\Games\\Error.LOG"), "first log");
  EXPECT_EQ(copies.at("C:\\Other\\error.log"), "second log, same name");
  EXPECT_EQ(copies.at("C:\\Games\\readonly.log"), "read-only log");
}

TEST_F(DiskCleanerTest, ALogFileWhoseBackupCannotBeMadeIsKept) {
  machine.WriteFile("C:\\Games\\game.log", "precious");
  machine.WriteFile("C:\\windows\\temp\\junk.tmp");
  DiskCleaner cleaner = Cleaner();
  DiskRecorder scan;
  cleaner.Scan({}, scan);
  ASSERT_EQ(scan.rows.size(), 2u);

  platform::faults::failNext(platform::faults::FileOperation::Copy, platform::ERROR_DISK_FULL);
  DiskRecorder clean;
  cleaner.Clean(scan.rows, false, {}, clean);
  platform::faults::clearFaults();
  EXPECT_EQ(clean.summary.keptWithoutBackup, 1u);
  EXPECT_EQ(clean.summary.removed, 1u);
  EXPECT_EQ(testsupport::readFile(machine.host("C:\\Games\\game.log")), "precious");
  EXPECT_FALSE(machine.Exists("C:\\windows\\temp\\junk.tmp"));
  EXPECT_FALSE(machine.Exists(cleaner.IndexPath()));

  // A read-only file system refuses the copy the same way.
  platform::faults::failNext(platform::faults::FileOperation::Copy, platform::ERROR_ACCESS_DENIED);
  DiskRecorder again;
  cleaner.Clean(scan.rows, false, {}, again);
  platform::faults::clearFaults();
  EXPECT_EQ(again.summary.keptWithoutBackup, 1u);
  EXPECT_TRUE(machine.Exists("C:\\Games\\game.log"));
}

TEST_F(DiskCleanerTest, ALogFileThatBecameAFifoSinceTheScanIsKept) {
  machine.WriteFile("C:\\Games\\swap.log", "log");
  DiskCleaner cleaner = Cleaner();
  DiskRecorder scan;
  cleaner.Scan({}, scan);
  ASSERT_EQ(scan.rows.size(), 1u);
  const fs::path host = machine.host("C:\\Games\\swap.log");
  fs::remove(host);
  ASSERT_EQ(mkfifo(host.c_str(), 0644), 0);
  DiskRecorder clean;
  cleaner.Clean(scan.rows, false, {}, clean);  // must not wait for a writer
  EXPECT_EQ(clean.summary.keptWithoutBackup, 1u);
  EXPECT_TRUE(fs::is_fifo(host));
}

TEST_F(DiskCleanerTest, TheRecycleSettingSendsTheFilesToTheRecycleBin) {
  EXPECT_FALSE(cleaning::RecycleSettingOn());
  ASSERT_TRUE(cleaning::SetRecycleSetting(true));
  EXPECT_TRUE(cleaning::RecycleSettingOn());
  machine.WriteFile("C:\\windows\\temp\\junk.tmp", "junk");
  machine.WriteFile("C:\\Games\\game.log", "log");
  DiskCleaner cleaner = Cleaner();
  DiskRecorder scan;
  cleaner.Scan({}, scan);
  DiskRecorder clean;
  cleaner.Clean(scan.rows, cleaning::RecycleSettingOn(), {}, clean);
  EXPECT_EQ(clean.summary.removed, 2u);
  std::set<std::string> recycled;
  for (const platform::RecycledItem& item : platform::listRecycleBin()) recycled.insert(item.originalPath);
  EXPECT_EQ(recycled, (std::set<std::string>{"C:\\Games\\game.log", "C:\\windows\\temp\\junk.tmp"}));
  EXPECT_EQ(CrLfLines(machine.host(cleaner.IndexPath())).size(), 1u);  // the log file is still backed up
  ASSERT_TRUE(cleaning::SetRecycleSetting(false));
  EXPECT_FALSE(cleaning::RecycleSettingOn());
}

TEST_F(DiskCleanerTest, ALargeLogFileIsBackedUpWhole) {
  std::string large(12 * 1024 * 1024 + 7, '\0');
  for (size_t at = 0; at < large.size(); ++at) large[at] = static_cast<char>(at * 7919 % 251);
  machine.WriteFile("C:\\Games\\huge.log", large);
  DiskCleaner cleaner = Cleaner();
  DiskRecorder scan;
  cleaner.Scan({}, scan);
  ASSERT_EQ(scan.rows.size(), 1u);
  EXPECT_EQ(scan.counters.totalBytes, large.size());
  DiskRecorder clean;
  cleaner.Clean(scan.rows, false, {}, clean);
  const std::vector<std::string> lines = CrLfLines(machine.host(cleaner.IndexPath()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(testsupport::readFile(machine.host(lines[0].substr(lines[0].find('|') + 1))) == large);
  EXPECT_FALSE(machine.Exists("C:\\Games\\huge.log"));
}

TEST_F(DiskCleanerTest, TwoCleanersAtOnceRemoveEachFileOnceAndKeepEveryBackup) {
  for (int i = 0; i < 40; ++i) {
    machine.WriteFile("C:\\Logs\\same name " + std::to_string(i % 4) + "\\app.log", "log " + std::to_string(i));
    machine.WriteFile("C:\\windows\\temp\\junk" + std::to_string(i) + ".tmp");
  }
  // Forty logs in folders of four names: the same backup names in the same seconds.
  for (int i = 4; i < 40; ++i)
    machine.WriteFile("C:\\Logs\\f" + std::to_string(i) + "\\app.log", "log " + std::to_string(i));
  DiskCleaner cleaner = Cleaner();
  DiskRecorder scan;
  cleaner.Scan({}, scan);
  DiskRecorder first, second;
  std::thread other([&] { Cleaner().Clean(scan.rows, false, {}, second); });
  cleaner.Clean(scan.rows, false, {}, first);
  other.join();
  const size_t files = scan.rows.size();
  EXPECT_EQ(first.summary.removed + second.summary.removed, files);
  for (const DiskFile& row : scan.rows) EXPECT_FALSE(machine.Exists(row.Path())) << row.Path();
  // Every log file that went has its copy and its line.
  const std::vector<std::string> lines = CrLfLines(machine.host(cleaner.IndexPath()));
  std::set<std::string> originals;
  for (const std::string& line : lines) {
    const size_t bar = line.find('|');
    ASSERT_NE(bar, std::string::npos) << line;
    EXPECT_TRUE(machine.Exists(line.substr(bar + 1))) << line;
    originals.insert(line.substr(0, bar));
  }
  for (const DiskFile& row : scan.rows)
    if (row.backupMark == 1) EXPECT_EQ(originals.count(row.Path()), 1u) << row.Path();
}

TEST_F(DiskCleanerTest, AStopEndsTheScanAndTheClean) {
  for (int i = 0; i < 5; ++i) machine.WriteFile("C:\\windows\\temp\\junk" + std::to_string(i) + ".tmp");
  DiskCleaner cleaner = Cleaner();
  std::stop_source stop;
  DiskRecorder scan;
  scan.onRow = [&](const DiskFile&) { stop.request_stop(); };
  cleaner.Scan(stop.get_token(), scan);
  EXPECT_TRUE(scan.summary.stopped);
  EXPECT_EQ(scan.summary.statusTextId, cleaning::IDS_DISK_CANCELLED);
  EXPECT_EQ(scan.rows.size(), 1u);

  // A stop asked for before the clean removes nothing.
  DiskRecorder full;
  cleaner.Scan({}, full);
  ASSERT_EQ(full.rows.size(), 5u);
  DiskRecorder clean;
  cleaner.Clean(full.rows, false, stop.get_token(), clean);
  EXPECT_TRUE(clean.summary.stopped);
  EXPECT_EQ(clean.summary.statusTextId, cleaning::IDS_DISK_CANCELLED);
  EXPECT_EQ(clean.summary.removed, 0u);
  for (const DiskFile& row : full.rows) EXPECT_TRUE(machine.Exists(row.Path()));
}

// A log file goes only once its copy and index line are made. Whatever step of the clean fails, with
// whatever error a disk or another program gives, the log file is where it was byte for byte or its
// copy named in the index holds it.
class DiskCleanerFaults : public DiskCleanerTest {
 protected:
  static constexpr char kLog[] = "C:\\Games\\it's 100% 기록; 😀.log";

  // True when the log file is in its place with the content, or a copy the index names holds it.
  bool Kept(DiskCleaner& cleaner, const std::string& content) {
    if (machine.Exists(kLog)) return testsupport::readFile(machine.host(kLog)) == content;
    if (!machine.Exists(cleaner.IndexPath())) return false;
    for (const std::string& line : CrLfLines(machine.host(cleaner.IndexPath()))) {
      const size_t bar = line.rfind('|');
      if (bar != std::string::npos && line.substr(0, bar) == kLog && machine.Exists(line.substr(bar + 1)) &&
          testsupport::readFile(machine.host(line.substr(bar + 1))) == content)
        return true;
    }
    return false;
  }
  std::vector<DiskFile> Scan(DiskCleaner& cleaner) {
    DiskRecorder scan;
    cleaner.Scan({}, scan);
    return scan.rows;
  }
};

TEST_F(DiskCleanerFaults, NoFailingStepOfACleanLosesALogFile) {
  using platform::faults::FileOperation;
  const FileOperation steps[] = {FileOperation::Open,           FileOperation::Write,         FileOperation::Copy,
                                 FileOperation::Delete,         FileOperation::SetAttributes, FileOperation::Commit,
                                 FileOperation::CreateDirectory};
  const long errors[] = {platform::ERROR_ACCESS_DENIED, platform::ERROR_SHARING_VIOLATION, platform::ERROR_DISK_FULL};
  DiskCleaner cleaner = Cleaner();
  int round = 0;
  for (const FileOperation step : steps) {
    for (const long error : errors) {
      SCOPED_TRACE("step " + std::to_string(static_cast<int>(step)) + ", error " + std::to_string(error));
      const std::string content = "log of round " + std::to_string(++round);
      machine.WriteFile(kLog, content);
      const std::vector<DiskFile> rows = Scan(cleaner);
      ASSERT_EQ(rows.size(), 1u);
      platform::faults::failNext(step, error);
      DiskRecorder clean;
      cleaner.Clean(rows, false, {}, clean);
      platform::faults::clearFaults();
      EXPECT_TRUE(Kept(cleaner, content));
    }
  }
}

// A cleaner killed after the copy is written but before its rename, or after the copy and its index
// line but before the log file goes: the log file stays, and the next clean backs it up and removes it.
TEST_F(DiskCleanerFaults, ACleanerKilledMidWayLeavesTheLogFileAndTheNextCleanWorks) {
  using platform::faults::FileOperation;
  for (const FileOperation step : {FileOperation::Commit, FileOperation::Delete}) {
    SCOPED_TRACE("killed at step " + std::to_string(static_cast<int>(step)));
    DiskCleaner cleaner = Cleaner();
    const std::string content = "log before kill at " + std::to_string(static_cast<int>(step));
    machine.WriteFile(kLog, content);
    const std::vector<DiskFile> rows = Scan(cleaner);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EXIT(
        {
          platform::faults::killAtNext(step);
          DiskRecorder clean;
          cleaner.Clean(rows, false, {}, clean);
          std::exit(0);  // never reached: the kill comes first
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(testsupport::readFile(machine.host(kLog)), content);
    DiskRecorder clean;
    cleaner.Clean(Scan(cleaner), false, {}, clean);
    EXPECT_EQ(clean.summary.backedUp, 1u);
    EXPECT_FALSE(machine.Exists(kLog));
    EXPECT_TRUE(Kept(cleaner, content));
  }
}

// Names Windows allows, however odd, go through the clean like any other: each index line reads back
// (split at its first bar) as the file's path and a copy holding its bytes.
// Odd host names, also with characters Windows forbids in names (listed as U+F000 plus their code,
// so no index line meets a bar or a line break of a name): each file is backed up, its index line
// names it by its Windows path, and that path and the copy give back the same bytes under the file's
// own host name.
TEST_F(DiskCleanerTest, OddNamesAreBackedUpAndReadBackFromTheIndex) {
  // Folders and host names.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"C:\\Games", "it's 'quoted'.log"},
      {"C:\\Games", "100%; done, 50%.log"},
      {"C:\\자료", "설치 기록 😀.log"},
      {"C:\\Games", "  spaced  name.log"},
      {"C:\\Games", "#hash&amp;=+[1].log"},
      {"C:\\Games", "colon: \"quoted\" back\\slash.log"},
      {"C:\\Games", "pipe | in the name.log"},
      {"C:\\Games", "line\nbreak\r\n.log"},
      {"C:\\자료", "한글:😀|\"따옴표\"\n.log"},
      {"C:\\Games", "escape \xEF\x80\xBC already private-use.log"},
      // As long as a host name may be (255 bytes), with a colon that is three bytes in its Windows name.
      {"C:\\Games", "long:" + std::string(246, 'x') + ".log"},
      // Host names holding U+F03A and U+F000 themselves (escaped by U+F000 in their Windows names),
      // cut where a copy's name must end: between the escape and what it escapes, and just after an
      // escaped escape.
      {"C:\\Games", std::string(231, 'y') + "\xEF\x80\xBAz.log"},
      {"C:\\Games", std::string(228, 'w') + "\xEF\x80\x80.log"},
  };
  std::map<std::string, std::string> bytesOf;  // Windows path -> bytes
  std::map<std::string, fs::path> hostOf;      // Windows path -> host path
  for (const auto& [folder, name] : names) {
    const fs::path host = machine.host(folder) / name;
    fs::create_directories(host.parent_path());
    testsupport::writeFile(host, "bytes of " + name);
    const std::string path = folder + "\\" + platform::windowsNameOf(name);
    EXPECT_EQ(platform::toWindowsPath(host), path);
    bytesOf[path] = "bytes of " + name;
    hostOf[path] = host;
  }
  DiskCleaner cleaner = Cleaner();
  DiskRecorder scan;
  cleaner.Scan({}, scan);
  ASSERT_EQ(scan.rows.size(), names.size());
  DiskRecorder clean;
  cleaner.Clean(scan.rows, false, {}, clean);
  EXPECT_EQ(clean.summary.backedUp, names.size());
  std::map<std::string, std::string> copies;
  for (const std::string& line : CrLfLines(machine.host(cleaner.IndexPath()))) {
    const size_t bar = line.find('|');
    ASSERT_NE(bar, std::string::npos) << line;
    copies[line.substr(0, bar)] = line.substr(bar + 1);
  }
  ASSERT_EQ(copies.size(), names.size());
  for (const auto& [path, bytes] : bytesOf) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(fs::exists(hostOf[path]));
    ASSERT_EQ(copies.count(path), 1u);
    // Put back from the index alone: its path leads to the file's own host name.
    EXPECT_EQ(platform::toHostPath(path), hostOf[path]);
    ASSERT_TRUE(platform::copyFile(copies[path], path, true));
    EXPECT_EQ(testsupport::readFile(hostOf[path]), bytes);
  }
}

}  // namespace
}  // namespace cleaning_tests
