// An update leaves the suite whole: its programs still start, a file named twice ends up as the later
// line has it, a server can neither fill the disk nor hold the run, nothing is written through a link
// and a settings file that cannot be written is told.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/program_copies/refresher_refresh.h"
#include "common/program_copies/shell_extension_refresh.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/shell_folders.h"
#include "platform/windows_path.h"
#include "refresher/update/deferred_work.h"
#include "refresher/update/update_ids.h"
#include "tests/update_run/update_fixture.h"

namespace updatetest {
namespace {

// The owner's execute bit, the only bit these checks look at to tell whether a file can be run.
constexpr fs::perms kOwnerRun = fs::perms::owner_exec;

fs::perms PermissionsOf(const fs::path& path) { return fs::status(path).permissions(); }

// A body of up to `limit` bytes in pieces of `piece`: endless for any client that keeps to the list.
// The limit only keeps a run that would not stop from filling the disk.
std::function<std::string()> LongBody(uint64_t limit, size_t piece = 1 << 20) {
  // The shared counter keeps the count across calls. Each call hands out the next piece until at
  // least `limit` bytes have gone, then an empty string ends the body. With 256 MiB and 1 MiB
  // pieces, 256 pieces are sent.
  auto sent = std::make_shared<uint64_t>(0);
  return [sent, limit, piece] {
    if (*sent >= limit) return std::string();
    *sent += piece;
    return std::string(piece, 'x');
  };
}

// Two bytes a second, for up to `seconds`: a run that waits it out installs the file.
std::function<std::string()> Trickle(int seconds) {
  // Each call sleeps half a second and yields one byte, so two bytes a second, and the body ends
  // after seconds*2 pieces. Trickle(60) sends 120 bytes over about a minute.
  auto pieces = std::make_shared<int>(0);
  return [pieces, seconds] {
    if (++*pieces > seconds * 2) return std::string();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return std::string(1, 't');
  };
}

// Updated programs must keep the owner execute bit and really start. A library keeps exactly the
// permissions it had, and a database gets no execute bit.
TEST_F(UpdateInstallation, AnUpdatedProgramStillStartsAndANewProgramToo) {
  const std::string program = testsupport::readFile(UPDATE_STAND_IN);
  // Installed as the suite installs its programs; a library an administrator kept from others.
  fs::copy_file(UPDATE_STAND_IN, Installed("sentinel.exe"));
  testsupport::writeFile(Installed("private.dll"), "old library");
  // Owner read/write and group read only, so the test can see whether the update keeps these bits
  // as they were.
  fs::permissions(Installed("private.dll"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // herald.exe comes packed, so unpacking must also yield a runnable file; the DB-typed entry
  // lands under db/.
  ServeList({{.fname = "sentinel.exe", .content = program},
             {.fname = "herald.exe", .content = program, .packed = true},
             {.fname = "private.dll", .content = "new library"},
             {.fname = "TeskarunAV02.xdb", .content = "signatures", .type = "DB"}});
  const RecordingSink sink = Run();
  for (const char* name : {"sentinel.exe", "herald.exe", "private.dll", "TeskarunAV02.xdb"})
    ASSERT_EQ(sink.OutcomeOf(name), FileOutcome::Installed) << name;

  for (const char* name : {"sentinel.exe", "herald.exe"}) {
    EXPECT_EQ(PermissionsOf(Installed(name)) & kOwnerRun, kOwnerRun) << name;
    // Started by its quoted path; the report then holds that path on its own line.
    platform::StartResult started = platform::startProcess("\"C:\\Teskarun\\" + std::string(name) + "\"");
    ASSERT_TRUE(started) << name << ": " << started.message;
    EXPECT_EQ(testsupport::waitForReport(Installed(std::string(name) + ".report")),
              "C:\\Teskarun\\" + std::string(name) + "\n");
    EXPECT_EQ(testsupport::exitCodeOf(started.process), 0u);
  }
  EXPECT_EQ(PermissionsOf(Installed("private.dll")),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A database needs no execute bit and must not get one.
  EXPECT_EQ(PermissionsOf(Installed("db/TeskarunAV02.xdb")) & kOwnerRun, fs::perms::none);
}

// The copies the suite makes of its programs start even when the file in InstallDir lost its
// permissions (as an earlier update left it).
TEST_F(UpdateInstallation, TheCopiesOfTheSuitesProgramsGetThePermissionsOfItsPrograms) {
  // system32 must exist for the shell extension to be placed there.
  fs::create_directories(prefix.onDriveC("windows/system32"));
  fs::copy_file(UPDATE_STAND_IN, Installed("refresher.exe"));
  testsupport::writeFile(Installed(common::kShellExtensionName), "not a loadable module");
  // Neither file keeps any execute bit, as an earlier update left them.
  for (const char* name : {"refresher.exe", common::kShellExtensionName})
    fs::permissions(Installed(name),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  // The report appears in the windows folder, so the copy that ran lives there; its last line is
  // the install folder, passed as an argument.
  const common::RefresherStart start = common::RefreshAndStartRefresher(kInstallDir);
  ASSERT_TRUE(start.started) << start.commandLine;
  EXPECT_TRUE(
      testsupport::waitForReport(prefix.onDriveC("windows/refresher.exe.report")).ends_with("\nC:\\Teskarun\n"));

  // The extension's copy in the system folder, reached through its host path, must carry the owner
  // execute bit.
  EXPECT_TRUE(common::RefreshShellExtension(kInstallDir).installed);
  const auto installed =
      platform::toHostPath(platform::joinPath(platform::systemDirectory(), common::kShellExtensionName));
  ASSERT_TRUE(installed);
  EXPECT_EQ(PermissionsOf(*installed) & kOwnerRun, kOwnerRun);
}

// For a file listed twice, the later line wins, even when the names differ only in case or the
// earlier line was packed. The kor modules are deferred, while courier.exe is replaced during the
// run.
TEST_F(UpdateInstallation, AFileNamedTwiceIsInstalledAsTheLaterLineHasIt) {
  testsupport::writeFile(Installed("kor.dll"), "old language module");
  testsupport::writeFile(Installed("tray_kor.dll"), "old tray module");
  testsupport::writeFile(Installed("courier.exe"), "old courier");
  ServeList({{.fname = "kor.dll", .content = "earlier language module", .fver = "2.0.0.1"},
             {.fname = "KOR.DLL", .content = "later language module", .fver = "2.0.0.2"},
             {.fname = "tray_kor.dll", .content = "earlier tray module", .packed = true},
             {.fname = "tray_kor.dll", .content = "later tray module"},
             {.fname = "courier.exe", .content = "earlier courier", .fver = "2.0.0.1"},
             {.fname = "courier.exe", .content = "later courier", .fver = "2.0.0.2"}});
  const RecordingSink sink = Run();
  EXPECT_EQ(testsupport::readFile(Installed("courier.exe")), "later courier");
  EXPECT_EQ(VersionRow("courier.exe"), std::vector<std::string>{"courier.exe|13|2024-07-01|2.0.0.2|FILE"});

  const update::DeferredOutcome deferred =
      update::CompleteDeferredWork(kInstallDir, sink.summary->deferred, *config, {});
  // With empty callbacks, no deferred module is kept.
  EXPECT_TRUE(deferred.kept.empty());
  EXPECT_EQ(testsupport::readFile(Installed("kor.dll")), "later language module");
  EXPECT_EQ(testsupport::readFile(Installed("tray_kor.dll")), "later tray module");
  // The row takes the later line's upper-case name, its version, and 21, the length of "later
  // language module".
  EXPECT_EQ(VersionRow("KOR.DLL"), std::vector<std::string>{"KOR.DLL|21|2024-07-01|2.0.0.2|FILE"});
  EXPECT_TRUE(LeftBeside().empty());
}

TEST_F(UpdateInstallation, AnEndlessBodyStopsAtTheListedSizeAndLeavesNothing) {
  testsupport::writeFile(Installed("tunedesk.exe"), "old program");
  // Each body would go on far beyond what the list allows.
  constexpr uint64_t kEndless = 256ull << 20;
  // No Content-Length is sent and each body runs to 256 MiB, so the client must stop on its own.
  Answer("/endless/plain", HttpReply{.body = "MZ", .sendContentLength = false, .moreBody = LongBody(kEndless)});
  Answer("/endless/unsized", HttpReply{.body = "MZ", .sendContentLength = false, .moreBody = LongBody(kEndless)});
  Answer("/endless/packed", HttpReply{.body = "PK", .sendContentLength = false, .moreBody = LongBody(kEndless)});
  // tunedesk.exe is listed at 1000 bytes, unsized.dll with size 0 so the unsized limit below
  // applies, and packed.exe with a packed size of 4096.
  ServeList({{.fname = "tunedesk.exe", .content = std::string(1000, 'p'), .url = server.url("/endless/plain")},
             {.fname = "unsized.dll", .content = "x", .fsize = 0, .url = server.url("/endless/unsized")},
             {.fname = "packed.exe",
              .content = "x",
              .packed = true,
              .packedSize = 4096,
              .url = server.url("/endless/packed")}});
  update::UpdateSettings settings = Settings();
  // A 256 KiB cap for a file listed without a size.
  settings.limits.unsizedFileLimit = 256 * 1024;
  RecordingSink sink;
  update::UpdateRun(settings, *config).Run({}, sink);

  EXPECT_EQ(sink.OutcomeOf("tunedesk.exe"), FileOutcome::DownloadFailed);
  EXPECT_EQ(sink.OutcomeOf("unsized.dll"), FileOutcome::DownloadFailed);
  // The packed file fails as a wrong packed size rather than as a failed download.
  EXPECT_EQ(sink.OutcomeOf("packed.exe"), FileOutcome::WrongPackedSize);
  // The old program stays and no partial download is left beside it.
  EXPECT_EQ(testsupport::readFile(Installed("tunedesk.exe")), "old program");
  EXPECT_FALSE(fs::exists(Installed("unsized.dll")));
  EXPECT_TRUE(LeftBeside().empty());
}

TEST_F(UpdateInstallation, AServerThatTricklesEndsTheRunAndLeavesNothing) {
  testsupport::writeFile(Installed("tunedesk.exe"), "old program");
  Answer("/slow", HttpReply{.body = "", .sendContentLength = false, .moreBody = Trickle(60)});
  // 120 bytes is what Trickle(60) delivers, and no digest is set, so only the speed limit can fail
  // the download.
  ServeList({{.fname = "tunedesk.exe", .content = std::string(120, 't'), .md5 = "", .url = server.url("/slow")}});
  update::UpdateSettings settings = Settings();
  // At least 100 bytes per 2-second period are required; the trickle gives about 4.
  settings.limits.minimumSpeed = 100;
  settings.limits.speedPeriodSeconds = 2;
  RecordingSink sink;
  update::UpdateRun(settings, *config).Run({}, sink);
  EXPECT_EQ(sink.OutcomeOf("tunedesk.exe"), FileOutcome::DownloadFailed);
  EXPECT_EQ(testsupport::readFile(Installed("tunedesk.exe")), "old program");
  EXPECT_TRUE(LeftBeside().empty());

  // A list that trickles ends the run as an unreachable one does.
  Answer(kListPath, HttpReply{.body = "", .sendContentLength = false, .moreBody = Trickle(60)});
  RecordingSink listSink;
  update::UpdateRun(settings, *config).Run({}, listSink);
  EXPECT_EQ(listSink.summary->end, update::RunEnd::NothingToDo);
  // The detail still says why the run ended.
  EXPECT_FALSE(listSink.summary->detail.empty());
}

// Pending copies left by an ended run are cleared by the next run, but a link leading out of the
// install folder is never followed.
TEST_F(UpdateInstallation, WhatAnEndedRunLeftBesideTheFilesIsRemovedByTheNext) {
  testsupport::ScratchFolder outside;
  testsupport::writeFile(outside / "kept.exe_____", "not the suite's");
  // A link inside the install folder that leads outside it.
  fs::create_directory_symlink(outside.path(), Installed("linked"));
  // Left copies: one under db with a trailing '+', one in a subfolder with a blank, an apostrophe
  // and non-ASCII letters in its name, and one whose target does not exist.
  for (const char* left :
       {"tunedesk.exe_____", "db/TeskarunAV01.xdb_____+", "plugins/한글 it's.dll_____", "gone.exe_____"})
    testsupport::writeFile(Installed(left), std::string(4096, 'h'));
  // An empty list: nothing to install, so only the clean-up runs.
  ServeList({});
  const RecordingSink sink = Run();
  EXPECT_EQ(sink.summary->end, update::RunEnd::NothingToDo);
  EXPECT_TRUE(LeftBeside().empty());
  EXPECT_TRUE(fs::exists(outside / "kept.exe_____"));
  // Only the leftover is removed; its folder stays.
  EXPECT_TRUE(fs::is_directory(Installed("plugins")));
}

// Files whose path passes through a directory link fail, whether the link is the first component
// or a deeper one. A real subfolder still takes its file.
TEST_F(UpdateInstallation, NothingIsWrittenThroughALinkInsideTheDrive) {
  const fs::path elsewhere = prefix.onDriveC("windows/plugins");
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, Installed("plugins"));
  fs::create_directories(Installed("real"));
  fs::create_directory_symlink(elsewhere, Installed("real/deeper"));
  ServeList({{.fname = "plugins\\x.dll", .content = "through the link"},
             {.fname = "real\\deeper\\y.dll", .content = "through the link"},
             {.fname = "real\\z.dll", .content = "in place"}});
  const RecordingSink sink = Run();
  EXPECT_EQ(sink.OutcomeOf("plugins\\x.dll"), FileOutcome::DownloadFailed);
  EXPECT_EQ(sink.OutcomeOf("real\\deeper\\y.dll"), FileOutcome::DownloadFailed);
  EXPECT_EQ(sink.OutcomeOf("real\\z.dll"), FileOutcome::Installed);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // A refused file gets no version row.
  EXPECT_TRUE(VersionRow("plugins\\x.dll").empty());
}

// With env.conf read-only, the run still installs the files but ends as SettingsNotWritten, and
// still asks for the agent's restart.
TEST_F(UpdateInstallation, ASettingsFileThatCannotBeWrittenIsTold) {
  ASSERT_TRUE(platform::setFileAttributes("C:\\Teskarun\\env.conf", platform::FILE_ATTRIBUTE_READONLY));
  ServeList({{.fname = "tunedesk.exe", .content = "new", .fver = "3.0.0.0"},
             {.fname = "kor.dll", .content = "module", .fver = "3.0.0.1"}});
  const RecordingSink sink = Run();
  EXPECT_EQ(sink.summary->end, update::RunEnd::SettingsNotWritten);
  EXPECT_EQ(sink.summary->messageTextId, update::IDS_SETTINGS_NOT_WRITTEN);
  EXPECT_TRUE(sink.summary->restartAgent);
  EXPECT_EQ(testsupport::readFile(Installed("tunedesk.exe")), "new");

  // The module replaced after the window raises the version again: that write is told too.
  const update::DeferredOutcome deferred =
      update::CompleteDeferredWork(kInstallDir, sink.summary->deferred, *config, {});
  EXPECT_EQ(deferred.installed.size(), 1u);
  // The deferred step reports its failed version write through settingsWritten.
  EXPECT_FALSE(deferred.settingsWritten);
  // The version in env.conf is still the one shipped.
  EXPECT_EQ(CEnvConfig(std::string(kInstallDir) + "\\env.conf").GetProgVer(), "1.0.0.3/2024-05-20");
}

}  // namespace
}  // namespace updatetest
