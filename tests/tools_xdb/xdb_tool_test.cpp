// teskarun-xdb end to end: the built program run as a process on real files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/protected_db/working_folders.h"
#include "platform/paths.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shell_quoted.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

const std::string kOtherPassPhrase = "T3RoZXJQYXNzUGhyYXNl";

struct ToolRun {
  int exitCode;
  std::string out;
  std::string err;
};

using testsupport::ShellQuoted;

class XdbToolTest : public ::testing::Test {
 protected:
  // The tool runs on this test's machine (WINEPREFIX is inherited) and keeps its working copies in
  // that machine's temporary folder.
  void SetUp() override {
    temp_ = *platform::toHostPath(*common::TemporaryFolder());
    fs::create_directories(temp_);
  }
  void TearDown() override { EXPECT_TRUE(fs::is_empty(temp_)) << "working copies left behind"; }

  // Runs the tool in the scratch folder (so relative paths name its files).
  ToolRun Tool(const std::vector<std::string>& arguments) {
    std::string command = "cd " + ShellQuoted(scratch_.path().string()) + " && " + ShellQuoted(XDB_TOOL);
    for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
    command += " >" + ShellQuoted((output_ / "out").string()) + " 2>" + ShellQuoted((output_ / "err").string());
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(output_ / "out"), readFile(output_ / "err")};
  }

  std::string PathOf(const std::string& name) const { return (scratch_ / name).string(); }

  // plain.gdb and its protected form a.xdb, holding table t with two rows.
  void MakeFixture() {
    ASSERT_EQ(Tool({"sql", "--plain", "--write", "--create", "plain.gdb",
                    "CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 'x');", "INSERT INTO t VALUES (NULL, X'00FF');"})
                  .exitCode,
              0);
    ASSERT_EQ(Tool({"protect", "plain.gdb", "a.xdb"}).exitCode, 0);
  }

  testsupport::TemporaryPrefix prefix_;
  fs::path temp_;
  testsupport::ScratchFolder scratch_;
  testsupport::ScratchFolder outputFolder_;
  const fs::path output_ = outputFolder_.path();
};

TEST_F(XdbToolTest, HelpAndUsageErrors) {
  const ToolRun help = Tool({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("teskarun-xdb sql"), std::string::npos);
  EXPECT_NE(help.out.find("TESKARUN_DB_PASSPHRASE"), std::string::npos);
  const std::vector<std::vector<std::string>> wrongUsages = {
      {}, {"frobnicate"}, {"protect", "a"}, {"sql", "a.xdb"}, {"sql", "--bogus", "a", "b"},
      {"unprotect", "--plain", "a", "b"}, {"sql", "--create", "a", "SELECT 1"}, {"sql", "a", "SELECT 1", "--pass"},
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
  EXPECT_EQ(query.out, "1\tx\n\tX'00FF'\n");
  EXPECT_EQ(query.err, "");

  ASSERT_EQ(Tool({"unprotect", "a.xdb", PathOf("back.gdb")}).exitCode, 0);
  EXPECT_EQ(readFile(scratch_ / "back.gdb"), readFile(scratch_ / "plain.gdb"));
}

TEST_F(XdbToolTest, WriteProtectsTheChangeBackAndOnlyWithWrite) {
  MakeFixture();
  const std::string before = readFile(scratch_ / "a.xdb");
  const ToolRun refused = Tool({"sql", "a.xdb", "INSERT INTO t VALUES (2, 'y');"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("--write"), std::string::npos);
  EXPECT_EQ(readFile(scratch_ / "a.xdb"), before);

  ASSERT_EQ(Tool({"sql", "--write", "a.xdb", "INSERT INTO t VALUES (2, 'y');"}).exitCode, 0);
  EXPECT_EQ(Tool({"sql", "a.xdb", "SELECT count(*) FROM t;"}).out, "3\n");
}

TEST_F(XdbToolTest, AFailingStatementWritesNothingBack) {
  MakeFixture();
  const std::string before = readFile(scratch_ / "a.xdb");
  const ToolRun run = Tool({"sql", "--write", "a.xdb", "INSERT INTO t VALUES (2, 'y');", "SELECT a FROM nowhere;"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("no such table: nowhere"), std::string::npos) << run.err;
  EXPECT_EQ(readFile(scratch_ / "a.xdb"), before);
}

TEST_F(XdbToolTest, WindowsPathsOfTheMachine) {
  MakeFixture();
  fs::copy_file(scratch_ / "a.xdb", prefix_.onDriveC("windows/temp/Conf.xdb"));
  ASSERT_EQ(Tool({"sql", "--write", "C:\\Windows\\Temp\\conf.xdb", "DELETE FROM t WHERE a = 1;"}).exitCode, 0);
  EXPECT_EQ(Tool({"sql", "c:/windows/temp/CONF.XDB", "SELECT count(*) FROM t;"}).out, "1\n");
}

TEST_F(XdbToolTest, OtherPassPhrase) {
  MakeFixture();
  ASSERT_EQ(Tool({"protect", "--pass", kOtherPassPhrase, "plain.gdb", "b.xdb"}).exitCode, 0);
  EXPECT_EQ(Tool({"sql", "--pass", kOtherPassPhrase, "b.xdb", "SELECT a FROM t WHERE a = 1;"}).out, "1\n");
  ASSERT_EQ(Tool({"sql", "--write", "--pass", kOtherPassPhrase, "b.xdb", "DELETE FROM t;"}).exitCode, 0);
  EXPECT_EQ(Tool({"sql", "b.xdb", "--pass", kOtherPassPhrase, "SELECT count(*) FROM t;"}).out, "0\n");
}

TEST_F(XdbToolTest, FilesThatCannotBeReadFailClearlyAndLoseNothing) {
  MakeFixture();
  ASSERT_EQ(Tool({"protect", "--pass", kOtherPassPhrase, "plain.gdb", "other.xdb"}).exitCode, 0);
  writeFile(scratch_ / "random.xdb", std::string(4096, '\x5A'));
  writeFile(scratch_ / "truncated.xdb", readFile(scratch_ / "a.xdb").substr(0, 100));
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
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
  EXPECT_FALSE(fs::exists(scratch_ / "out.gdb"));
  EXPECT_FALSE(fs::exists(scratch_ / "out.xdb"));
  EXPECT_FALSE(fs::exists(scratch_ / "missing.xdb"));
  EXPECT_EQ(readFile(scratch_ / "other.xdb"), other);
  EXPECT_EQ(readFile(scratch_ / "random.xdb"), random);
}

}  // namespace
