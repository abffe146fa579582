// The update run installs what differs, checks every file, and records only what it installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <limits>

#include "platform/files.h"
#include "refresher/update/update_ids.h"
#include "tests/update_run/update_fixture.h"

namespace updatetest {
namespace {

// One plain program and one packed database entry are installed over an old database; the run ends
// Updated, asks for the agent restart, writes both files whole, records both rows and two history
// rows, and raises both versions held in env.conf.
TEST_F(UpdateInstallation, AProgramAndAProtectedDatabaseAreInstalledRecordedAndRaiseTheVersions) {
  const std::string program = "new main program \x01\x02\xff";
  const std::string database = std::string(3000, 'v') + "signatures";
  // The database file lies in the db folder, as a DB entry's installed path is InstallDir's db
  // folder.
  testsupport::writeFile(Installed("db/TeskarunAV01.xdb"), "old signatures");
  ServeList({{.fname = "tunedesk.exe", .content = program, .fver = "2.0.0.0"},
             {.fname = "TeskarunAV01.xdb",
              .content = database,
              .type = "DB",
              .fver = "24.07.01",
              .engine = "1.5.0/24.07.01",
              .packed = true}});

  // Run returns the sink with the summary, each file's outcome and the progress values reported
  // during the run.
  const RecordingSink sink = Run();
  EXPECT_EQ(sink.summary->end, update::RunEnd::Updated);
  EXPECT_EQ(sink.summary->messageTextId, 0);
  EXPECT_TRUE(sink.summary->restartAgent);
  EXPECT_EQ(sink.OutcomeOf("tunedesk.exe"), FileOutcome::Installed);
  EXPECT_EQ(sink.OutcomeOf("TeskarunAV01.xdb"), FileOutcome::Installed);
  EXPECT_EQ(testsupport::readFile(Installed("tunedesk.exe")), program);
  EXPECT_EQ(testsupport::readFile(Installed("db/TeskarunAV01.xdb")), database);
  // No download is left beside any target once every file is in place.
  EXPECT_TRUE(LeftBeside().empty());

  // The recorded size is the unpacked content's length, not the size of the served protected
  // bytes.
  EXPECT_EQ(VersionRow("tunedesk.exe"),
            std::vector<std::string>{"tunedesk.exe|" + std::to_string(program.size()) + "|2024-07-01|2.0.0.0|FILE"});
  EXPECT_EQ(
      VersionRow("TeskarunAV01.xdb"),
      std::vector<std::string>{"TeskarunAV01.xdb|" + std::to_string(database.size()) + "|2024-07-01|24.07.01|DB"});
  // The new history rows continue the numbering after the shipped ones, in list order.
  EXPECT_EQ(HistoryRows(kShippedHistoryRows),
            (std::vector<std::string>{"7|20240701|tunedesk.exe|업데이트|24.07.01",
                                      "8|20240701|TeskarunAV01.xdb|업데이트|24.07.01"}));
  // The engine version comes from the database entry's engine field, the program version from the
  // program's fver.
  CEnvConfig saved(std::string(kInstallDir) + "\\env.conf");
  EXPECT_EQ(saved.GetEngineVer(), "1.5.0/24.07.01");
  EXPECT_EQ(saved.GetProgVer(), "2.0.0.0");

  // The overall bar passes every stage once, in order; the file bar reached the end of each file.
  EXPECT_EQ(sink.overall, (std::vector<int>{0, 10, 30, 40, 50, 70, 90, 100}));
  EXPECT_NE(std::find(sink.filePercents.begin(), sink.filePercents.end(), 100), sink.filePercents.end());

  // A second run finds nothing to do: what was recorded matches what is on disk.
  Answer("/files/1", HttpReply{.status = 500});
  const RecordingSink again = Run();
  EXPECT_EQ(again.summary->end, update::RunEnd::NothingToDo);
  EXPECT_FALSE(again.summary->restartAgent);
}

TEST_F(UpdateInstallation, VersionsAreRaisedOnlyUpwardsByteByByte) {
  // "1.0.0.10" < "1.0.0.3" as texts: the held program version stays; "1.4.5/..." < "1.4.6/...": so does
  // the engine version.
  ServeList({{.fname = "tunedesk.exe", .content = "p", .fver = "1.0.0.10"},
             {.fname = "Teskarun01.xdb", .content = "d", .type = "DB", .engine = "1.4.5/99.99.99"}});
  Run();
  CEnvConfig saved(std::string(kInstallDir) + "\\env.conf");
  EXPECT_EQ(saved.GetProgVer(), "1.0.0.3/2024-05-20");
  EXPECT_EQ(saved.GetEngineVer(), "1.4.6/24.05.20");
  // The program is still installed and its row recorded even though the held version was not
  // raised.
  EXPECT_EQ(VersionRow("tunedesk.exe").size(), 1u);  // installed and recorded all the same
}

// Each listed file fails at its own step with its own outcome, leaves no file at the target or
// beside it and no row, while one good file in the same list is installed and recorded.
TEST_F(UpdateInstallation, FilesThatFailAStepAreSkippedLeaveNothingAndAreNotRecorded) {
  struct Case {
    Listed file;
    FileOutcome outcome;
  };
  const std::string content = "the real content of the file";
  // The protected bytes for the content give the exact packed size, so the cases below can name a
  // size one byte above or below it.
  const std::string protectedBytes = Served({.fname = "", .content = content, .packed = true});
  // A packed file whose unpacked length is one byte off the listed fsize fails after unpacking;
  // the plain any-size.exe with a wrong fsize still installs, so the unpacked size is checked only
  // for packed files.
  std::vector<Case> cases = {
      {{.fname = "wrong-unpacked.xdb",
        .content = content,
        .type = "DB",
        .fsize = int64_t(content.size()) + 1,
        .packed = true},
       FileOutcome::WrongUnpackedSize},
      {{.fname = "short-packed.exe",
        .content = content,
        .packed = true,
        .packedSize = int64_t(protectedBytes.size()) + 1},
       FileOutcome::WrongPackedSize},
      {{.fname = "long-packed.exe",
        .content = content,
        .packed = true,
        .packedSize = int64_t(protectedBytes.size()) - 1},
       FileOutcome::WrongPackedSize},
      {{.fname = "bad-md5.exe", .content = content, .md5 = Md5Of("something else")}, FileOutcome::WrongChecksum},
      {{.fname = "bad-md5-packed.exe", .content = content, .md5 = Md5Of("x"), .packed = true},
       FileOutcome::WrongChecksum},
      {{.fname = "not-found.exe", .content = content, .url = server.url("/nowhere.exe")}, FileOutcome::DownloadFailed},
      {{.fname = "no-server.exe", .content = content, .url = "http://127.0.0.1:1/x.exe"}, FileOutcome::DownloadFailed},
      {{.fname = "not-http.exe", .content = content, .url = "file:///etc/passwd"}, FileOutcome::DownloadFailed},
      {{.fname = "cut-short.exe", .content = content, .url = server.url("/cut")}, FileOutcome::DownloadFailed},
      {{.fname = "not-protected.exe",
        .content = content,
        .packedSize = int64_t(content.size()),
        .url = server.url("/plain")},
       FileOutcome::NotUnpacked},
      {{.fname = "missing\\folder\\x.exe", .content = content}, FileOutcome::DownloadFailed},
  };
  // The plain content is served while the listed packed size equals its length, so the size check
  // passes and the file fails at unpacking.
  Answer("/plain", HttpReply{.body = content});
  // A reply that promises more than it sends, as a dropped connection leaves it.
  Answer("/cut", HttpReply{.headers = {"Content-Length: 100000"}, .body = content, .sendContentLength = false});
  // The file that is skipped keeps what it had.
  testsupport::writeFile(Installed("bad-md5.exe"), "old");
  std::vector<Listed> files;
  for (const Case& c : cases) files.push_back(c.file);
  // A good file among them is installed all the same, with no size check for a plain download.
  files.push_back({.fname = "any-size.exe", .content = content, .fsize = 123});
  ServeList(files);

  const RecordingSink sink = Run();
  ASSERT_EQ(sink.summary->end, update::RunEnd::Updated);
  for (const Case& c : cases) {
    EXPECT_EQ(sink.OutcomeOf(c.file.fname), c.outcome) << c.file.fname;
    EXPECT_TRUE(VersionRow(c.file.fname).empty()) << c.file.fname;
  }
  EXPECT_EQ(testsupport::readFile(Installed("bad-md5.exe")), "old");
  // For the database entry both the InstallDir and db folder paths are checked, so nothing was
  // written at either.
  for (const char* name :
       {"wrong-unpacked.xdb", "db/wrong-unpacked.xdb", "short-packed.exe", "not-found.exe", "cut-short.exe"})
    EXPECT_FALSE(fs::exists(Installed(name))) << name;
  EXPECT_TRUE(LeftBeside().empty());
  EXPECT_EQ(sink.OutcomeOf("any-size.exe"), FileOutcome::Installed);
  EXPECT_EQ(testsupport::readFile(Installed("any-size.exe")), content);
  // The row records the listed fsize, 123, not the file's real length.
  EXPECT_EQ(VersionRow("any-size.exe"), std::vector<std::string>{"any-size.exe|123|2024-07-01|2.0.0.0|FILE"});
  // Only the installed file reached the history.
  EXPECT_EQ(HistoryRows(kShippedHistoryRows), std::vector<std::string>{"7|20240701|any-size.exe|업데이트|24.07.01"});
}

// All four names leave InstallDir, so every line is dropped, nothing is selected, and the only
// request made is for the list.
TEST_F(UpdateInstallation, NamesThatWouldLeaveInstallDirAreNeverFetched) {
  const fs::path outside = prefix.onDriveC("windows/escape.exe");
  ServeList({{.fname = "..\\windows\\escape.exe", .content = "evil"},
             {.fname = "C:\\windows\\escape.exe", .content = "evil"},
             {.fname = "sub\\..\\..\\windows\\escape.exe", .content = "evil"},
             {.fname = "..\\escape.xdb", .content = "evil", .type = "DB"}});
  const RecordingSink sink = Run();
  EXPECT_EQ(sink.summary->end, update::RunEnd::NothingToDo);
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(Installed("escape.xdb")));
  for (const testsupport::RecordedRequest& request : server.requests()) EXPECT_EQ(request.target, kListPath);
}

// A target that is held open exclusively or marked read-only cannot be replaced: its old content
// stays, the new download waits beside it under the "_____" suffix, and no row is written.
TEST_F(UpdateInstallation, ATargetThatCannotBeReplacedKeepsItsContentAndTheDownloadWaitsBesideIt) {
  testsupport::writeFile(Installed("locked.exe"), "old locked");
  testsupport::writeFile(Installed("locked-packed.dll"), "old locked too");
  testsupport::writeFile(Installed("readonly.exe"), "old read-only");
  // The read-only attribute is set through the platform layer on the drive C path the code under
  // test uses.
  ASSERT_TRUE(platform::setFileAttributes("C:\\Teskarun\\readonly.exe", platform::FILE_ATTRIBUTE_READONLY));
  // Held open exclusively, as a running program holds its file.
  std::optional<platform::File> held = platform::File::open(
      "C:\\Teskarun\\locked.exe", platform::File::Read, platform::File::Disposition::OpenExisting, {.exclusive = true});
  std::optional<platform::File> heldPacked =
      platform::File::open("C:\\Teskarun\\locked-packed.dll", platform::File::Read,
                           platform::File::Disposition::OpenExisting, {.exclusive = true});
  ASSERT_TRUE(held && heldPacked);
  ServeList({{.fname = "locked.exe", .content = "new locked"},
             {.fname = "locked-packed.dll", .content = "new packed", .packed = true},
             {.fname = "readonly.exe", .content = "new read-only"}});

  const RecordingSink sink = Run();
  // Both handles are released before the files are read back and before the next run.
  held.reset();
  heldPacked.reset();
  for (const auto& [name, old, fresh] : {std::tuple{"locked.exe", "old locked", "new locked"},
                                         std::tuple{"locked-packed.dll", "old locked too", "new packed"},
                                         std::tuple{"readonly.exe", "old read-only", "new read-only"}}) {
    EXPECT_EQ(sink.OutcomeOf(name), FileOutcome::TargetKept) << name;
    EXPECT_EQ(testsupport::readFile(Installed(name)), old) << name;
    EXPECT_EQ(testsupport::readFile(Installed(std::string(name) + "_____")), fresh) << name;
    EXPECT_TRUE(VersionRow(name).empty()) << name;
  }
  // The name with "+" after the suffix, which a packed download passes through, is gone once the
  // packed file was kept.
  EXPECT_FALSE(fs::exists(Installed("locked-packed.dll_____+")));

  // The next run finds the same difference, removes the old download and tries again.
  ServeList({{.fname = "locked.exe", .content = "new locked"}});
  const RecordingSink again = Run();
  EXPECT_EQ(again.OutcomeOf("locked.exe"), FileOutcome::Installed);
  EXPECT_EQ(testsupport::readFile(Installed("locked.exe")), "new locked");
  EXPECT_FALSE(fs::exists(Installed("locked.exe_____")));
}

// The disk fills on the download's first write: the target keeps its old bytes, nothing is left
// beside it, and the shipped row is not changed.
TEST_F(UpdateInstallation, ADiskThatFillsDuringADownloadLeavesTheTargetAsItWas) {
  testsupport::writeFile(Installed("tunedesk.exe"), "old program");
  // The fault is armed when the file is asked for, so it hits the download's first write.
  const std::string line = LineOf({.fname = "tunedesk.exe", .content = "new program", .url = server.url("/full")});
  // List requests get the one line; a file request arms a failing write before its reply is sent.
  server.answerWith([&](const testsupport::RecordedRequest& request) {
    if (request.target == kListPath) return HttpReply{.body = line + "\r\n"};
    platform::faults::failNext(platform::faults::FileOperation::Write, platform::ERROR_DISK_FULL);
    return HttpReply{.body = "new program"};
  });
  const RecordingSink sink = Run();
  // Faults are cleared so no file operation later in the test fails by chance.
  platform::faults::clearFaults();
  EXPECT_EQ(sink.OutcomeOf("tunedesk.exe"), FileOutcome::DownloadFailed);
  EXPECT_EQ(testsupport::readFile(Installed("tunedesk.exe")), "old program");
  EXPECT_TRUE(LeftBeside().empty());
  // The shipped row stays as it was.
  EXPECT_EQ(VersionRow("tunedesk.exe"), std::vector<std::string>{"tunedesk.exe|1843200|2024-03-04|1.0.0.1|FILE"});
}

// A 12 MiB file plus 7 bytes, filled with a position-dependent pattern, so a lost, repeated or
// shifted chunk changes the content read back.
TEST_F(UpdateInstallation, ALargeFileArrivesWholeWithTheFileBarRisingToTheEnd) {
  std::string large(12 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 131) ^ (i >> 9));
  ServeList({{.fname = "large.dat", .content = large}});
  const RecordingSink sink = Run();
  EXPECT_EQ(sink.OutcomeOf("large.dat"), FileOutcome::Installed);
  EXPECT_EQ(fs::file_size(Installed("large.dat")), large.size());
  EXPECT_EQ(testsupport::readFile(Installed("large.dat")), large);
  // Zero values are dropped before the order check, so a bar that starts at 0 does not count; the
  // rest must never fall and must end at 100.
  std::vector<int> rising;
  std::copy_if(sink.filePercents.begin(), sink.filePercents.end(), std::back_inserter(rising),
               [](int p) { return p > 0; });
  EXPECT_TRUE(std::is_sorted(rising.begin(), rising.end()));
  ASSERT_FALSE(rising.empty());
  EXPECT_EQ(rising.back(), 100);
}

// A protected file of many chunks is deciphered while it arrives: it is installed whole, and damage
// anywhere in it, a wrong digest or a cut that leaves part of a block still leave nothing behind.
TEST_F(UpdateInstallation, ALargeProtectedFileArrivesWholeAndADamagedOneLeavesNothing) {
  std::string content(3 * 1024 * 1024 + 5, '\0');
  uint64_t state = 7;  // bytes that do not deflate: the protected file is as large as the content
  // Each byte is the top byte of a running 64-bit state, so the bytes do not compress and the
  // protected file stays over 2 MiB, spanning many chunks.
  for (char& byte : content) byte = static_cast<char>((state = state * 6364136223846793005ull + 1) >> 56);
  const std::string good = Served({.fname = "", .content = content, .packed = true});
  ASSERT_GT(good.size(), 2u * 1024 * 1024);
  struct Case {
    const char* name;
    std::string served;  // empty: the good protected bytes
    std::string md5 = "auto";
    FileOutcome outcome;
  };
  // Flips one bit of the served protected bytes at the given offset.
  const auto flipped = [&good](size_t at) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    return bytes;
  };
  // Damage near the start, past the middle and near the end, a copy cut 13 bytes short, and a
  // wrong checksum; each case's listed packed size equals what is served, so the size check passes
  // and the fault must be found while deciphering or by the checksum.
  const Case cases[] = {
      {"whole.dll", "", "auto", FileOutcome::Installed},
      {"first-block.dll", flipped(3), "auto", FileOutcome::NotUnpacked},
      {"middle.dll", flipped(good.size() / 2 + 1), "auto", FileOutcome::NotUnpacked},
      {"last-chunk.dll", flipped(good.size() - 200), "auto", FileOutcome::NotUnpacked},
      {"cut-in-a-block.dll", good.substr(0, good.size() - 13), "auto", FileOutcome::NotUnpacked},
      {"wrong-md5.dll", "", Md5Of("other"), FileOutcome::WrongChecksum},
  };
  std::vector<Listed> files;
  for (const Case& c : cases) {
    // An empty served text stands for the undamaged protected bytes.
    const std::string bytes = c.served.empty() ? good : c.served;
    Answer(std::string("/big/") + c.name, HttpReply{.body = bytes});
    files.push_back({.fname = c.name,
                     .content = content,
                     .md5 = c.md5,
                     .packed = true,
                     .packedSize = int64_t(bytes.size()),
                     .url = server.url(std::string("/big/") + c.name)});
  }
  ServeList(files);
  const RecordingSink sink = Run();
  for (const Case& c : cases) {
    EXPECT_EQ(sink.OutcomeOf(c.name), c.outcome) << c.name;
    if (c.outcome != FileOutcome::Installed) EXPECT_FALSE(fs::exists(Installed(c.name))) << c.name;
  }
  EXPECT_EQ(testsupport::readFile(Installed("whole.dll")), content);
  EXPECT_TRUE(LeftBeside().empty());
}

// A list may name any packed size: one far beyond what the machine could hold fails that file alone
// (its bytes are not the size named) and the run goes on with the next.
TEST_F(UpdateInstallation, AHugePackedSizeFailsItsFileAloneAndTheRunGoesOn) {
  // Three packed sizes, 2^62, INT64_MAX and 64 GiB, each fail only their own file with
  // WrongPackedSize while the next file installs.
  for (const int64_t huge : {int64_t{1} << 62, std::numeric_limits<int64_t>::max(), int64_t{64} << 30}) {
    ServeList({{.fname = "huge-packed.dll", .content = "rows", .packed = true, .packedSize = huge},
               {.fname = "after.exe", .content = "next file"}});
    const RecordingSink sink = Run();
    ASSERT_TRUE(sink.summary);
    EXPECT_EQ(sink.summary->end, update::RunEnd::Updated) << huge;
    EXPECT_EQ(sink.OutcomeOf("huge-packed.dll"), FileOutcome::WrongPackedSize) << huge;
    EXPECT_EQ(sink.OutcomeOf("after.exe"), FileOutcome::Installed) << huge;
    EXPECT_FALSE(fs::exists(Installed("huge-packed.dll"))) << huge;
    EXPECT_TRUE(LeftBeside().empty()) << huge;
    // Removing after.exe makes it missing on disk, so the next round selects and installs it
    // again.
    fs::remove(Installed("after.exe"));
  }
}

// A 302 with a relative Location is followed to the real file, which then installs.
TEST_F(UpdateInstallation, RedirectsOfFilesAreFollowed) {
  Answer("/moved.exe", HttpReply{.status = 302, .reason = "Found", .headers = {"Location: /real.exe"}});
  Answer("/real.exe", HttpReply{.body = "the real one"});
  ServeList({{.fname = "moved.exe", .content = "the real one", .url = server.url("/moved.exe")}});
  const RecordingSink sink = Run();
  EXPECT_EQ(sink.OutcomeOf("moved.exe"), FileOutcome::Installed);
  EXPECT_EQ(testsupport::readFile(Installed("moved.exe")), "the real one");
}

// The stop is asked for while the first file is served: that file may finish or stop, but whatever
// it ends as, what is on disk and what is recorded agree, and the second file is never installed.
TEST_F(UpdateInstallation, AStopBetweenFilesKeepsAndRecordsWhatWasInstalled) {
  std::stop_source stop;
  // Serving the first file asks for the stop.
  const std::string first = LineOf({.fname = "first.exe", .content = "1", .url = server.url("/first")});
  const std::string second = LineOf({.fname = "second.exe", .content = "2", .url = server.url("/second")});
  server.answerWith([&](const testsupport::RecordedRequest& request) {
    if (request.target == kListPath) return HttpReply{.body = first + "\r\n" + second + "\r\n"};
    if (request.target == "/first") {
      stop.request_stop();
      return HttpReply{.body = "1"};
    }
    return HttpReply{.body = "2"};
  });
  // The run receives the stop token and checks it between steps.
  const RecordingSink sink = Run(stop.get_token());
  // The first download may end either way, but nothing is half-installed and only what is in place is
  // recorded.
  const FileOutcome firstOutcome = sink.OutcomeOf("first.exe");
  EXPECT_TRUE(firstOutcome == FileOutcome::Installed || firstOutcome == FileOutcome::Stopped);
  EXPECT_EQ(fs::exists(Installed("first.exe")), firstOutcome == FileOutcome::Installed);
  EXPECT_EQ(VersionRow("first.exe").size(), firstOutcome == FileOutcome::Installed ? 1u : 0u);
  EXPECT_EQ(sink.OutcomeOf("second.exe"), FileOutcome::Stopped);
  EXPECT_FALSE(fs::exists(Installed("second.exe")));
  EXPECT_TRUE(LeftBeside().empty());
}

TEST_F(UpdateInstallation, AnUnreachableListChangesNothingAndStopsNothing) {
  platform::ProcessHandle& agent = StartStandIn("sentinel.exe");
  update::UpdateSettings settings = Settings();
  RecordingSink sink;
  settings.listUrl = "http://127.0.0.1:1/update/version_list.txt";
  // UpdateRun is built directly here so the changed list URL is used, with no stop token.
  update::UpdateRun(settings, *config).Run({}, sink);
  EXPECT_EQ(sink.summary->end, update::RunEnd::NothingToDo);
  EXPECT_EQ(sink.summary->messageTextId, 0);
  EXPECT_FALSE(sink.summary->restartAgent);
  EXPECT_FALSE(agent.waitForExit(0));
  // A list that holds no valid line is the same.
  Answer(kListPath, HttpReply{.body = "<html>not a list</html>"});
  const RecordingSink empty = Run();
  EXPECT_EQ(empty.summary->end, update::RunEnd::NothingToDo);
  EXPECT_FALSE(agent.waitForExit(0));
}

// Without the version database the run ends DatabaseError with IDS_UPDATE_FAILED before any file
// is fetched.
TEST_F(UpdateInstallation, AVersionDatabaseThatCannotBeReadEndsTheRunWithItsMessage) {
  fs::remove(Installed("db/TeskarunVersion.xdb"));
  ServeList({{.fname = "tunedesk.exe", .content = "new"}});
  const RecordingSink sink = Run();
  EXPECT_EQ(sink.summary->end, update::RunEnd::DatabaseError);
  EXPECT_EQ(sink.summary->messageTextId, update::IDS_UPDATE_FAILED);
  EXPECT_FALSE(fs::exists(Installed("tunedesk.exe")));
  // Only the list was requested, so the failure came before any download.
  EXPECT_EQ(server.requests().size(), 1u);  // the list only
}

}  // namespace
}  // namespace updatetest

namespace updatetest {
namespace {

// A name with a Hangul folder, a space, an apostrophe and parentheses installs and is recorded;
// names that pass through a link out of InstallDir or through a link loop, or that hold a double
// quote, fail as DownloadFailed and write nothing outside.
TEST_F(UpdateInstallation, HangulNamesInstallAndNothingIsWrittenThroughLinksOutOfTheDriveOrInLoops) {
  testsupport::ScratchFolder outside;
  fs::create_directories(Installed("한글 폴더"));
  fs::create_directory_symlink(outside.path(), Installed("outside"));
  // The link points at its own path, so resolving it loops.
  fs::create_directory_symlink(Installed("loop"), Installed("loop"));
  ServeList({{.fname = "한글 폴더\\it's (v2).dll", .content = "hangul"},
             {.fname = "outside\\x.exe", .content = "escaped"},
             {.fname = "loop\\x.exe", .content = "looped"},
             {.fname = "quote\".exe", .content = "no Windows name"}});
  const RecordingSink sink = Run();
  EXPECT_EQ(sink.OutcomeOf("한글 폴더\\it's (v2).dll"), FileOutcome::Installed);
  EXPECT_EQ(testsupport::readFile(Installed("한글 폴더/it's (v2).dll")), "hangul");
  EXPECT_EQ(VersionRow("한글 폴더\\it's (v2).dll").size(), 1u);
  for (const char* refused : {"outside\\x.exe", "loop\\x.exe", "quote\".exe"})
    EXPECT_EQ(sink.OutcomeOf(refused), FileOutcome::DownloadFailed) << refused;
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

// A half-unpacked leftover, a FIFO standing at the download's name and a FIFO standing at a target
// must not block the run; each is cleared and the new files are installed as regular files.
TEST_F(UpdateInstallation, LeftoversOfAnEndedRunAndFifosNeverHoldANewRunUp) {
  // A run ended mid-download leaves its download beside the target; a FIFO may stand anywhere.
  testsupport::writeFile(Installed("tunedesk.exe"), "old");
  testsupport::writeFile(Installed("tunedesk.exe_____+"), "half unpacked");
  // The path is quoted for the shell, since it holds the prefix folder.
  ASSERT_EQ(std::system(("mkfifo '" + Installed("tunedesk.exe_____").string() + "'").c_str()), 0);
  ASSERT_EQ(std::system(("mkfifo '" + Installed("fifo.exe").string() + "'").c_str()), 0);
  ServeList(
      {{.fname = "tunedesk.exe", .content = "new", .packed = true}, {.fname = "fifo.exe", .content = "regular now"}});
  const RecordingSink sink = Run();
  EXPECT_EQ(sink.OutcomeOf("tunedesk.exe"), FileOutcome::Installed);
  EXPECT_EQ(testsupport::readFile(Installed("tunedesk.exe")), "new");
  EXPECT_EQ(sink.OutcomeOf("fifo.exe"), FileOutcome::Installed);
  EXPECT_TRUE(fs::is_regular_file(Installed("fifo.exe")));
  EXPECT_TRUE(LeftBeside().empty());
}

// One step of the installation failing, with each error a disk or another program gives: the
// installed file is the old one byte for byte or the new one whole, and the next run installs it.
TEST_F(UpdateInstallation, NoFailingStepOfAnInstallationLosesTheInstalledFile) {
  using platform::faults::FileOperation;
  // Eight file operations times three errors gives 24 rounds, each failing one operation once
  // during the download or installation of the same file.
  const FileOperation steps[] = {FileOperation::Open,   FileOperation::Read,         FileOperation::Write,
                                 FileOperation::Move,   FileOperation::Delete,       FileOperation::Copy,
                                 FileOperation::Commit, FileOperation::SetAttributes};
  const long errors[] = {platform::ERROR_ACCESS_DENIED, platform::ERROR_SHARING_VIOLATION, platform::ERROR_DISK_FULL};
  // The name mixes an apostrophe, a percent sign, Hangul and an emoji.
  const std::string name = "it's 100% 도구 😀.exe";
  int round = 0;
  for (const FileOperation step : steps) {
    for (const long error : errors) {
      SCOPED_TRACE("step " + std::to_string(static_cast<int>(step)) + ", error " + std::to_string(error));
      // Each round has its own contents and fver, so every round's list differs from what the
      // previous round installed and recorded.
      const std::string old = "old program " + std::to_string(++round);
      const std::string fresh = "new program " + std::to_string(round);
      testsupport::writeFile(Installed(name), old);
      const std::string line = LineOf(
          {.fname = name, .content = fresh, .fver = "9.0.0." + std::to_string(round), .url = server.url("/full")});
      // Armed when the file is asked for, so the fault hits its download or installation.
      server.answerWith([&](const testsupport::RecordedRequest& request) {
        if (request.target == kListPath) return HttpReply{.body = line + "\r\n"};
        platform::faults::failNext(step, error);
        return HttpReply{.body = fresh};
      });
      Run();
      platform::faults::clearFaults();
      const std::string now = testsupport::readFile(Installed(name));
      // After the faulty run the file is either the old content whole or the new content whole,
      // never a mixture.
      EXPECT_TRUE(now == old || now == fresh) << now;
      // The second run has no fault armed and must end with the new content in place.
      server.answerWith([&](const testsupport::RecordedRequest& request) {
        return request.target == kListPath ? HttpReply{.body = line + "\r\n"} : HttpReply{.body = fresh};
      });
      const RecordingSink again = Run();
      // When the first run kept the old file, the second run must have found the difference and
      // installed it.
      if (now == old) EXPECT_EQ(again.OutcomeOf(name), FileOutcome::Installed);
      EXPECT_EQ(testsupport::readFile(Installed(name)), fresh);
    }
  }
}

// An update killed with its download written and checked, before the rename over the installed file:
// the installed file stays as it was, and the next run installs the new one.
TEST_F(UpdateInstallation, AnUpdateKilledBeforeItsRenameLeavesTheInstalledFile) {
  // Arms the kill once the download has arrived whole.
  class KillingSink final : public update::UpdateSink {
   public:
    void CountersChanged(const update::UpdateProgress& progress) override {
      if (progress.file == 100) platform::faults::killAtNext(platform::faults::FileOperation::Move);
    }
    void RowAdded(size_t, const update::UpdateFileRow&) override {}
    void RowChanged(size_t, const update::UpdateFileRow&) override {}
    void Finished(const update::UpdateSummary&) override {}
  };
  const std::string name = "tunedesk.exe";
  testsupport::writeFile(Installed(name), "old program");
  ServeList({{.fname = name, .content = "new program"}});
  // EXPECT_EXIT runs the block in a child process; ending by SIGKILL shows that the rename was
  // reached, while exit(0) would fail the expectation.
  EXPECT_EXIT(
      {
        KillingSink sink;
        update::UpdateRun run(Settings(), *config);
        run.Run({}, sink);
        std::exit(0);  // reached only when the rename never came
      },
      ::testing::KilledBySignal(SIGKILL), "");
  // The parent sees only what the killed child left on disk, and the target still holds the old
  // bytes.
  EXPECT_EQ(testsupport::readFile(Installed(name)), "old program");
  // A normal run afterwards installs the new file over whatever the killed run left.
  const RecordingSink sink = Run();
  EXPECT_EQ(sink.OutcomeOf(name), FileOutcome::Installed);
  EXPECT_EQ(testsupport::readFile(Installed(name)), "new program");
}

}  // namespace
}  // namespace updatetest
