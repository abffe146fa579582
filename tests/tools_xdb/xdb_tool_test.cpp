// teskarun-xdb end to end: the built program run as a process on real files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/protected_db/working_folders.h"
#include "platform/paths.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shell_quoted.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// A second pass phrase, given through --pass or TESKARUN_DB_PASSPHRASE; the tests need it to
// differ from the one used without --pass and to be accepted as usable.
const std::string kOtherPassPhrase = "T3VsDQMKRLOwBKklVWOo";

// Exit status (-1 when the shell did not exit normally) and everything the tool wrote to stdout
// and stderr.
struct ToolRun {
  int exitCode;
  std::string out;
  std::string err;
};

using testsupport::ShellQuoted;

// Each test gets its own prefix, scratch folder and output folder; Tool runs the built XDB_TOOL
// through the shell and returns its status and output.
class XdbToolTest : public ::testing::Test {
 protected:
  // The tool runs on this test's machine (WINEPREFIX is inherited) and keeps its working copies in
  // that machine's temporary folder.
  void SetUp() override {
    // TemporaryFolder gives a Windows-side path; toHostPath turns it into the host path inside
    // prefix_, so the test can list the working copies there.
    temp_ = *platform::toHostPath(*common::TemporaryFolder());
    fs::create_directories(temp_);
  }
  // Every test must end with that folder empty, including the one that kills a writer, so a
  // working copy left behind fails the test that left it.
  void TearDown() override { EXPECT_TRUE(fs::is_empty(temp_)) << "working copies left behind"; }

  // Runs the tool in the scratch folder (so relative paths name its files).
  ToolRun Tool(const std::vector<std::string>& arguments) { return ToolWithEnvironment("", arguments); }

  // The same, with environment assignments ("NAME=value", shell-quoted as needed) before the tool.
  ToolRun ToolWithEnvironment(const std::string& assignments, const std::vector<std::string>& arguments) {
    // Scratch paths and arguments may hold blanks, quotes or SQL, so each is shell-quoted;
    // assignments are pasted as they are so the shell applies them to the tool's environment only.
    std::string command =
        "cd " + ShellQuoted(scratch_.path().string()) + " && " + assignments + " " + ShellQuoted(XDB_TOOL);
    for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
    // Output goes to files in a separate folder, so listings of scratch_ see only the tool's own
    // files.
    command += " >" + ShellQuoted((output_ / "out").string()) + " 2>" + ShellQuoted((output_ / "err").string());
    const int status = std::system(command.c_str());
    // Each run overwrites both files, so the returned strings hold that run's output only.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(output_ / "out"), readFile(output_ / "err")};
  }

  std::string PathOf(const std::string& name) const { return (scratch_ / name).string(); }

  // plain.gdb and its protected form a.xdb, holding table t with two rows.
  void MakeFixture() {
    // Statements are passed as separate arguments to one run; the second row holds a NULL and a
    // two-byte blob, later expected to print as an empty field and as X'00FF'.
    ASSERT_EQ(Tool({"sql", "--plain", "--write", "--create", "plain.gdb",
                    "CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 'x');", "INSERT INTO t VALUES (NULL, X'00FF');"})
                  .exitCode,
              0);
    // Protected without --pass, the same way every later call without --pass reads it.
    ASSERT_EQ(Tool({"protect", "plain.gdb", "a.xdb"}).exitCode, 0);
  }

  // Members are built in declaration order, so output_ is initialised after outputFolder_, which
  // it copies its path from.
  testsupport::TemporaryPrefix prefix_;
  fs::path temp_;
  testsupport::ScratchFolder scratch_;
  testsupport::ScratchFolder outputFolder_;
  const fs::path output_ = outputFolder_.path();
};

TEST_F(XdbToolTest, HelpAndUsageErrors) {
  // --help exits 0 and must mention the sql subcommand and the pass-phrase environment variable.
  const ToolRun help = Tool({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("teskarun-xdb sql"), std::string::npos);
  EXPECT_NE(help.out.find("TESKARUN_DB_PASSPHRASE"), std::string::npos);
  // Each must exit 2 with the tool's prefixed message: nothing, an unknown subcommand, too few
  // arguments, an unknown option, --plain for unprotect, --create without the options it needs,
  // and --pass with no value.
  const std::vector<std::vector<std::string>> wrongUsages = {
      {},
      {"frobnicate"},
      {"protect", "a"},
      {"sql", "a.xdb"},
      {"sql", "--bogus", "a", "b"},
      {"unprotect", "--plain", "a", "b"},
      {"sql", "--create", "a", "SELECT 1"},
      {"sql", "a", "SELECT 1", "--pass"},
  };
  for (const auto& arguments : wrongUsages) {
    const ToolRun run = Tool(arguments);
    EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(arguments);
    EXPECT_NE(run.err.find("teskarun-xdb: "), std::string::npos);
  }
}

TEST_F(XdbToolTest, ProtectQueryAndUnprotect) {
  MakeFixture();
  const ToolRun query = Tool({"sql", "a.xdb", "SELECT a, b FROM t ORDER BY rowid;"});
  EXPECT_EQ(query.exitCode, 0) << query.err;
  // Columns are tab-separated, one line per row; the NULL prints as an empty field and the blob as
  // a hex literal.
  EXPECT_EQ(query.out, "1\tx\n\tX'00FF'\n");
  EXPECT_EQ(query.err, "");

  ASSERT_EQ(Tool({"unprotect", "a.xdb", PathOf("back.gdb")}).exitCode, 0);
  // Unprotecting restores the plain file byte for byte.
  EXPECT_EQ(readFile(scratch_ / "back.gdb"), readFile(scratch_ / "plain.gdb"));
}

TEST_F(XdbToolTest, WriteProtectsTheChangeBackAndOnlyWithWrite) {
  MakeFixture();
  const std::string before = readFile(scratch_ / "a.xdb");
  // Without --write a changing statement exits 1, names the missing option, and leaves the
  // protected file unchanged.
  const ToolRun refused = Tool({"sql", "a.xdb", "INSERT INTO t VALUES (2, 'y');"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("--write"), std::string::npos);
  EXPECT_EQ(readFile(scratch_ / "a.xdb"), before);

  ASSERT_EQ(Tool({"sql", "--write", "a.xdb", "INSERT INTO t VALUES (2, 'y');"}).exitCode, 0);
  // With --write the insert is written back: the two fixture rows plus this one make 3.
  EXPECT_EQ(Tool({"sql", "a.xdb", "SELECT count(*) FROM t;"}).out, "3\n");
}

TEST_F(XdbToolTest, AFailingStatementWritesNothingBack) {
  MakeFixture();
  const std::string before = readFile(scratch_ / "a.xdb");
  // The insert runs before the failing SELECT, yet the file must stay byte-identical, so the whole
  // run is written back or none of it.
  const ToolRun run = Tool({"sql", "--write", "a.xdb", "INSERT INTO t VALUES (2, 'y');", "SELECT a FROM nowhere;"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("no such table: nowhere"), std::string::npos) << run.err;
  EXPECT_EQ(readFile(scratch_ / "a.xdb"), before);
}

TEST_F(XdbToolTest, WindowsPathsOfTheMachine) {
  MakeFixture();
  // The copy is named Conf.xdb, while the calls use other letter cases and both slash styles, so
  // drive paths must resolve without regard to case.
  fs::copy_file(scratch_ / "a.xdb", prefix_.onDriveC("windows/temp/Conf.xdb"));
  ASSERT_EQ(Tool({"sql", "--write", "C:\\Windows\\Temp\\conf.xdb", "DELETE FROM t WHERE a = 1;"}).exitCode, 0);
  EXPECT_EQ(Tool({"sql", "c:/windows/temp/CONF.XDB", "SELECT count(*) FROM t;"}).out, "1\n");
}

TEST_F(XdbToolTest, OtherPassPhrase) {
  MakeFixture();
  ASSERT_EQ(Tool({"protect", "--pass", kOtherPassPhrase, "plain.gdb", "b.xdb"}).exitCode, 0);
  EXPECT_EQ(Tool({"sql", "--pass", kOtherPassPhrase, "b.xdb", "SELECT a FROM t WHERE a = 1;"}).out, "1\n");
  ASSERT_EQ(Tool({"sql", "--write", "--pass", kOtherPassPhrase, "b.xdb", "DELETE FROM t;"}).exitCode, 0);
  // --pass is accepted after the file name as well as before it.
  EXPECT_EQ(Tool({"sql", "b.xdb", "--pass", kOtherPassPhrase, "SELECT count(*) FROM t;"}).out, "0\n");
}

TEST_F(XdbToolTest, FilesThatCannotBeReadFailClearlyAndLoseNothing) {
  MakeFixture();
  ASSERT_EQ(Tool({"protect", "--pass", kOtherPassPhrase, "plain.gdb", "other.xdb"}).exitCode, 0);
  // Two more unreadable inputs: 4096 copies of one byte, and the first 100 bytes of a.xdb.
  writeFile(scratch_ / "random.xdb", std::string(4096, '\x5A'));
  writeFile(scratch_ / "truncated.xdb", readFile(scratch_ / "a.xdb").substr(0, 100));
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // Each case exits 1 with its own message; a protected file read with --plain is "not a
  // database", and a plain one read as protected "could not be deciphered".
  const Case cases[] = {
      {{"unprotect", "missing.xdb", "out.gdb"}, "no such file"},
      {{"protect", "missing.gdb", "out.xdb"}, "no such file"},
      {{"sql", "missing.xdb", "SELECT 1;"}, "no such file"},
      {{"unprotect", "other.xdb", "out.gdb"}, "could not be deciphered"},
      {{"sql", "other.xdb", "SELECT 1;"}, "could not be deciphered"},
      {{"sql", "--write", "other.xdb", "DELETE FROM t;"}, "could not be deciphered"},
      {{"sql", "--write", "random.xdb", "DELETE FROM t;"}, "could not be deciphered"},
      {{"sql", "truncated.xdb", "SELECT 1;"}, "could not be deciphered"},
      {{"sql", "--plain", "random.xdb", "SELECT * FROM t;"}, "not a database"},
      {{"sql", "--plain", "a.xdb", "SELECT * FROM t;"}, "not a database"},
      {{"sql", "plain.gdb", "SELECT 1;"}, "could not be deciphered"},
      {{"protect", "plain.gdb", "no-such-folder/out.xdb"}, "cannot write"},
  };
  const std::string other = readFile(scratch_ / "other.xdb");
  const std::string random = readFile(scratch_ / "random.xdb");
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.exitCode, 1) << ::testing::PrintToString(c.arguments);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // No failing case may create an output or the missing input, and files that failed to decipher,
  // even under --write, stay byte-identical.
  EXPECT_FALSE(fs::exists(scratch_ / "out.gdb"));
  EXPECT_FALSE(fs::exists(scratch_ / "out.xdb"));
  EXPECT_FALSE(fs::exists(scratch_ / "missing.xdb"));
  EXPECT_EQ(readFile(scratch_ / "other.xdb"), other);
  EXPECT_EQ(readFile(scratch_ / "random.xdb"), random);
}

// Eight programs changing one protected file at once: each change is kept, or its program says it
// found the file in use; none is lost silently.
TEST_F(XdbToolTest, ConcurrentWritersKeepEveryChangeOrSayWhichFailed) {
  MakeFixture();
  constexpr int kWriters = 8;
  // Eight background subshells each insert i + 100 and record stdout, stderr and exit status in
  // files numbered i; wait returns only after all have ended, so system sees status 0.
  std::string command = "cd " + ShellQuoted(scratch_.path().string()) + " && for i in $(seq 1 " +
                        std::to_string(kWriters) + "); do (" + ShellQuoted(XDB_TOOL) +
                        " sql --write a.xdb \"INSERT INTO t VALUES ($i + 100, 'writer');\" >" +
                        ShellQuoted((output_ / "out").string()) + "$i 2>" + ShellQuoted((output_ / "err").string()) +
                        "$i; echo $? >" + ShellQuoted((output_ / "rc").string()) + "$i) & done; wait";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string expected;
  // A writer that exited 0 adds its value to the expected list, in ascending order because i
  // rises; any other writer must have exited 2 with the in-use message.
  for (int i = 1; i <= kWriters; ++i) {
    const std::string n = std::to_string(i);
    const std::string code = readFile(output_ / ("rc" + n));
    if (code == "0\n") {
      expected += std::to_string(i + 100) + "\n";
    } else {
      EXPECT_EQ(code, "2\n") << readFile(output_ / ("err" + n));
      EXPECT_NE(readFile(output_ / ("err" + n)).find("is in use by another program of the suite"), std::string::npos);
    }
  }
  // The rows above 100 must be exactly the values of the writers that succeeded, so a writer that
  // reported success but lost its row fails here.
  EXPECT_EQ(Tool({"sql", "a.xdb", "SELECT a FROM t WHERE a > 100 ORDER BY a;"}).out, expected);
  // At least one writer must get through; a lock that refused everyone would fail here.
  EXPECT_FALSE(expected.empty());
}

// A program that has the file open for changes keeps the others' changes out until it ends; readers
// go on. Killed, it leaves its working copy in the clear, and the next program removes it.
TEST_F(XdbToolTest, AHolderKeepsWritersOutAndAKilledOneLeavesNoWorkingCopy) {
  MakeFixture();
  // The holder inserts a row and then counts without end, until it is killed.
  const std::string pidFile = (output_ / "pid").string();
  // The recursive query never ends, keeping the holder inside its --write run after the insert;
  // the shell puts it in the background and writes its pid to pidFile.
  const std::string holder = "cd " + ShellQuoted(scratch_.path().string()) + " && { " + ShellQuoted(XDB_TOOL) +
                             " sql --write a.xdb \"INSERT INTO t VALUES (9, 'never written back');\" " +
                             "'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c;'"
                             " >/dev/null 2>&1 & echo $! >" +
                             ShellQuoted(pidFile) + "; }";
  ASSERT_EQ(std::system(holder.c_str()), 0);
  // eventually retries until both the lock file beside a.xdb and a non-empty pid file exist.
  ASSERT_TRUE(
      testsupport::eventually([&] { return fs::exists(scratch_ / "a.xdb.lock") && !readFile(pidFile).empty(); }));
  const int pid = std::stoi(readFile(pidFile));
  // Its working copy is in the temporary folder once it has started counting.
  ASSERT_TRUE(testsupport::eventually([&] {
    for (const auto& entry : fs::directory_iterator(temp_))
      if (entry.path().extension() == ".tmp") return true;
    return false;
  }));

  // While the file is held, another writer and a protect onto a.xdb both exit 2, with the full
  // path in the message.
  const ToolRun writer = Tool({"sql", "--write", "a.xdb", "INSERT INTO t VALUES (3, 'z');"});
  EXPECT_EQ(writer.exitCode, 2);
  EXPECT_NE(writer.err.find(PathOf("a.xdb") + " is in use by another program of the suite"), std::string::npos)
      << writer.err;
  const ToolRun protect = Tool({"protect", "plain.gdb", "a.xdb"});
  EXPECT_EQ(protect.exitCode, 2) << protect.err;
  // A reader still succeeds and sees only the two fixture rows, not the holder's unwritten insert.
  const ToolRun reader = Tool({"sql", "a.xdb", "SELECT count(*) FROM t;"});
  EXPECT_EQ(reader.exitCode, 0) << reader.err;
  EXPECT_EQ(reader.out, "2\n");

  // SIGKILL leaves the holder no chance to clean up; the /proc check waits until the process is
  // gone.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(testsupport::eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
  EXPECT_FALSE(fs::is_empty(temp_));  // the killed program's working copy, in the clear
  // The next program removes it, and may change the file.
  ASSERT_EQ(Tool({"sql", "--write", "a.xdb", "INSERT INTO t VALUES (3, 'z');"}).exitCode, 0);
  // The rows are 1, the NULL row as an empty line, and 3; the holder's row 9 was never written
  // back.
  EXPECT_EQ(Tool({"sql", "a.xdb", "SELECT a FROM t ORDER BY rowid;"}).out, "1\n\n3\n");
}  // TearDown: no working copy is left

TEST_F(XdbToolTest, AttachedFilesAndOpenTransactionsAreRefused) {
  MakeFixture();
  writeFile(scratch_ / "notes.txt", "the user's notes");
  const std::string before = readFile(scratch_ / "a.xdb");
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"sql", "a.xdb", "ATTACH 'notes.txt' AS n;"}, "ATTACH and VACUUM INTO are refused"},
      {{"sql", "--write", "a.xdb", "ATTACH '" + PathOf("notes.txt") + "' AS n;"}, "ATTACH and VACUUM INTO are refused"},
      {{"sql", "--plain", "--write", "plain.gdb", "ATTACH 'notes' || '.txt' AS n;"},
       "ATTACH and VACUUM INTO are refused"},
      {{"sql", "--write", "a.xdb", "VACUUM INTO '" + PathOf("notes.txt") + "';"}, "ATTACH and VACUUM INTO are refused"},
      {{"sql", "--write", "a.xdb", "BEGIN; INSERT INTO t VALUES (5, 'lost');"}, "transaction open"},
      {{"sql", "a.xdb", "BEGIN;", "SELECT 1;"}, "transaction open"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.exitCode, 1) << ::testing::PrintToString(c.arguments);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(readFile(scratch_ / "notes.txt"), "the user's notes") << ::testing::PrintToString(c.arguments);
  }
  // No refused case may change the protected file.
  EXPECT_EQ(readFile(scratch_ / "a.xdb"), before);
  // What stays allowed: a plain VACUUM, and a transaction the statements close themselves.
  EXPECT_EQ(Tool({"sql", "--write", "a.xdb", "VACUUM;", "BEGIN; INSERT INTO t VALUES (5, 'kept'); COMMIT;"}).exitCode,
            0);
  EXPECT_EQ(Tool({"sql", "a.xdb", "SELECT b FROM t WHERE a = 5;"}).out, "kept\n");
}

TEST_F(XdbToolTest, UnusablePassPhrasesAreRefused) {
  MakeFixture();
  const std::string before = readFile(scratch_ / "a.xdb");
  // Each value is refused with exit 2, both through --pass and through the environment, where the
  // message names the variable.
  for (const std::string bad : {"not base64!", "AAAA", "===="}) {
    const ToolRun given = Tool({"protect", "--pass", bad, "plain.gdb", "a.xdb"});
    EXPECT_EQ(given.exitCode, 2) << bad;
    EXPECT_NE(given.err.find("not a usable pass phrase"), std::string::npos) << given.err;
    const ToolRun configured =
        ToolWithEnvironment("TESKARUN_DB_PASSPHRASE=" + ShellQuoted(bad), {"protect", "plain.gdb", "a.xdb"});
    EXPECT_EQ(configured.exitCode, 2) << bad;
    EXPECT_NE(configured.err.find("TESKARUN_DB_PASSPHRASE is not a usable pass phrase"), std::string::npos)
        << configured.err;
  }
  EXPECT_EQ(readFile(scratch_ / "a.xdb"), before);
  // A usable one in the environment is taken.
  ASSERT_EQ(
      ToolWithEnvironment("TESKARUN_DB_PASSPHRASE=" + kOtherPassPhrase, {"protect", "plain.gdb", "b.xdb"}).exitCode, 0);
  EXPECT_EQ(Tool({"sql", "--pass", kOtherPassPhrase, "b.xdb", "SELECT count(*) FROM t;"}).out, "2\n");
}

// Only a regular file is ever replaced, and only names Windows would make are created.
TEST_F(XdbToolTest, OutputsReplaceOnlyRegularFiles) {
  MakeFixture();
  // A fifo, the null device, an empty folder and a symbolic link are existing outputs that are not
  // regular files; each must be refused and left as it is.
  ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
  fs::create_directory(scratch_ / "empty folder");
  fs::create_symlink("a.xdb", scratch_ / "link.xdb");
  const std::string nullDevice = "/dev/null";
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // Reserved device names (in any case, with or without an extension) and names ending in a dot or
  // blank are refused before anything is created.
  const Case cases[] = {
      {{"unprotect", "a.xdb", "fifo"}, "is not a regular file"},
      {{"unprotect", "a.xdb", nullDevice}, "is not a regular file"},
      {{"protect", "plain.gdb", "fifo"}, "is not a regular file"},
      {{"unprotect", "a.xdb", "empty folder"}, "is not a regular file"},
      {{"unprotect", "a.xdb", "link.xdb"}, "is not a regular file"},
      {{"sql", "--write", "--create", "fifo", "SELECT 1;"}, "is not a regular file"},
      {{"unprotect", "a.xdb", "CON"}, "device"},
      {{"unprotect", "a.xdb", "nul.gdb"}, "device"},
      {{"protect", "plain.gdb", "Com1.xdb"}, "device"},
      {{"unprotect", "a.xdb", "trailing dot."}, "dot or a blank"},
      {{"sql", "--write", "--create", "blank.xdb ", "CREATE TABLE t (a);"}, "dot or a blank"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.exitCode, 1) << ::testing::PrintToString(c.arguments);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(fs::status(scratch_ / "fifo").type(), fs::file_type::fifo);
  EXPECT_EQ(fs::status(nullDevice).type(), fs::file_type::character);
  EXPECT_TRUE(fs::is_empty(scratch_ / "empty folder"));
  EXPECT_TRUE(fs::is_symlink(scratch_ / "link.xdb"));
  // "trailing dot" is checked too, so the refused name must not be created with its dot dropped
  // either.
  for (const char* name : {"CON", "nul.gdb", "Com1.xdb", "trailing dot.", "trailing dot", "blank.xdb "})
    EXPECT_FALSE(fs::exists(scratch_ / name)) << name;
}

TEST_F(XdbToolTest, PathsInTheLongForm) {
  MakeFixture();
  fs::copy_file(scratch_ / "a.xdb", prefix_.onDriveC("windows/temp/Conf.xdb"));
  EXPECT_EQ(Tool({"sql", "\\\\?\\C:\\windows\\temp\\conf.xdb", "SELECT count(*) FROM t;"}).out, "2\n");
  ASSERT_EQ(Tool({"unprotect", "\\\\?\\C:\\windows\\temp\\conf.xdb", "\\??\\C:\\windows\\temp\\back.gdb"}).exitCode, 0);
  EXPECT_EQ(readFile(prefix_.onDriveC("windows/temp/back.gdb")), readFile(scratch_ / "plain.gdb"));
}

// Changes that cannot be written back are kept, the message says where, and the next run that opens
// the file for changes writes them back.
TEST_F(XdbToolTest, ChangesThatCannotBeWrittenBackAreKeptAndTakenUp) {
  MakeFixture();
  const std::string before = readFile(scratch_ / "a.xdb");
  // Write permission is removed from everyone, so writing back fails after the statement has run.
  fs::permissions(scratch_ / "a.xdb", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const ToolRun failed = Tool({"sql", "--write", "a.xdb", "INSERT INTO t VALUES (7, 'kept');"});
  EXPECT_EQ(failed.exitCode, 1);
  // The message names a kept file beside a.xdb whose name starts with "a.xdb."; the protected file
  // itself stays unchanged.
  EXPECT_NE(failed.err.find("the changes are kept in " + PathOf("a.xdb.")), std::string::npos) << failed.err;
  EXPECT_EQ(readFile(scratch_ / "a.xdb"), before);
  // Only the owner's write permission is restored, enough for the next run to write back.
  fs::permissions(scratch_ / "a.xdb", fs::perms::owner_write, fs::perm_options::add);

  const ToolRun next = Tool({"sql", "--write", "a.xdb", "INSERT INTO t VALUES (8, 'next');"});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  // The next --write run reports taking up the kept changes, so rows 7 and 8 both end up in the
  // table and no .pending file stays beside it.
  EXPECT_NE(next.err.find("taking up the changes"), std::string::npos) << next.err;
  EXPECT_EQ(Tool({"sql", "a.xdb", "SELECT a FROM t WHERE a > 6 ORDER BY a;"}).out, "7\n8\n");
  for (const auto& entry : fs::directory_iterator(scratch_.path()))
    EXPECT_NE(entry.path().extension(), ".pending") << entry.path();
}

// Without any machine the tool still works on host files, its working copies in the host's
// temporary folder (and none left there).
TEST_F(XdbToolTest, WorksWithoutAMachine) {
  MakeFixture();
  testsupport::ScratchFolder hostTemp;
  // WINEPREFIX names a folder that does not exist and TMPDIR a fresh host folder; the prefix name
  // holds a blank, hence the quoting.
  const std::string environment = "WINEPREFIX=" + ShellQuoted((scratch_ / "no machine").string()) +
                                  " TMPDIR=" + ShellQuoted(hostTemp.path().string());
  const ToolRun query = ToolWithEnvironment(environment, {"sql", "a.xdb", "SELECT count(*) FROM t;"});
  EXPECT_EQ(query.exitCode, 0) << query.err;
  EXPECT_EQ(query.out, "2\n");
  const ToolRun write = ToolWithEnvironment(environment, {"sql", "--write", "a.xdb", "INSERT INTO t VALUES (4, 'w');"});
  EXPECT_EQ(write.exitCode, 0) << write.err;
  EXPECT_EQ(ToolWithEnvironment(environment, {"unprotect", "a.xdb", "back.gdb"}).exitCode, 0);
  // back.gdb lies in scratch_, where the tool ran; it holds the two fixture rows plus the insert,
  // 3 in all.
  EXPECT_EQ(Tool({"sql", "--plain", "back.gdb", "SELECT count(*) FROM t;"}).out, "3\n");
  // The working copies of all three runs went to the host temporary folder and none was left
  // there.
  EXPECT_TRUE(fs::is_empty(hostTemp.path()));
}

}  // namespace
