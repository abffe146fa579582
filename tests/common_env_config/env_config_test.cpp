#include "common/env_config/EnvConfig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

using testsupport::readFile;
using testsupport::ScratchFolder;
using testsupport::writeFile;

namespace {

const std::string kEmptyFile =
    "CHECK = \"\"\r\nENGINE_VER = \"\"\r\nINIT = \"\"\r\nOPTION = \"\"\r\nOriginalWallpaper = \"\"\r\n"
    "PROG_VER = \"\"\r\nSTART = \"\"\r\nWallpaper = \"\"";

void expectAllEmpty(const CEnvConfig& config) {
  for (const std::string& value : {config.GetCheck(), config.GetEngineVer(), config.GetInit(), config.GetOption(),
                                   config.GetOriginalWallpaper(), config.GetProgVer(), config.GetWallpaper()}) {
    EXPECT_EQ(value, "");
  }
}

}  // namespace

TEST(EnvConfig, MissingAndEmptyFilesGiveEmptyValuesAndSaveEightEmptyLines) {
  ScratchFolder folder;
  for (bool createEmptyFile : {false, true}) {
    const std::filesystem::path path = folder / (createEmptyFile ? "empty.conf" : "missing.conf");
    if (createEmptyFile) writeFile(path, "");
    CEnvConfig config(path.string());
    expectAllEmpty(config);
    config.Save();
    EXPECT_EQ(readFile(path), kEmptyFile);
  }
}

TEST(EnvConfig, SaveWritesTheEightLinesByteForByte) {
  ScratchFolder folder;
  writeFile(folder / "env.conf", "START = \"kept as read\"\n");
  CEnvConfig config((folder / "env.conf").string());
  config.SetCheck("YES_1");
  config.SetEngineVer("1.0.3/20240101");
  config.SetInit("10101010");
  config.SetOption("1234567");
  config.SetOriginalWallpaper("C:\\windows\\old wall.bmp");
  config.SetProgVer("2.1/7");
  config.SetWallpaper("C:\\windows\\wall.bmp");
  config.Save();
  EXPECT_EQ(readFile(folder / "env.conf"),
            "CHECK = \"YES_1\"\r\nENGINE_VER = \"1.0.3/20240101\"\r\nINIT = \"10101010\"\r\nOPTION = \"1234567\"\r\n"
            "OriginalWallpaper = \"C:\\windows\\old wall.bmp\"\r\nPROG_VER = \"2.1/7\"\r\nSTART = \"kept as read\"\r\n"
            "Wallpaper = \"C:\\windows\\wall.bmp\"");

  CEnvConfig reread((folder / "env.conf").string());
  EXPECT_EQ(reread.GetOriginalWallpaper(), "C:\\windows\\old wall.bmp");
  EXPECT_EQ(reread.GetWallpaper(), "C:\\windows\\wall.bmp");
  EXPECT_EQ(reread.GetInit(), "10101010");
}

TEST(EnvConfig, QuotesAtEitherEndAreStrippedAndBlanksCommentsIgnored) {
  ScratchFolder folder;
  writeFile(folder / "env.conf",
            "# written by hand\n\n"
            "INIT = \"\"10\"1\"\"\n"
            "   OPTION=1234567   # seven digits\n"
            "PROG_VER = \"3.0\n"
            "CHECK = \"\"\n");
  CEnvConfig config((folder / "env.conf").string());
  EXPECT_EQ(config.GetInit(), "10\"1");  // inner quotes stay
  EXPECT_EQ(config.GetOption(), "1234567");
  EXPECT_EQ(config.GetProgVer(), "3.0");
  EXPECT_EQ(config.GetCheck(), "");
  EXPECT_EQ(config.GetWallpaper(), "");  // absent key
}

// The writer puts every value between quotes; a "#" inside them is part of the value, one after
// them or in a bare value starts a comment.
TEST(EnvConfig, NumberSignsInsideQuotesStayInTheValue) {
  ScratchFolder folder;
  writeFile(folder / "env.conf",
            "INIT = \"10#01\"\r\n"
            "OPTION = \"#\"   # a comment after the quotes\r\n"
            "PROG_VER = \"1.0 # not a comment\"\r\n"
            "Wallpaper = C:\\pics\\#1.bmp\r\n"
            "START = \"\"a#b\"\"\r\n"
            "# CHECK = \"#\"\r\n"
            "ENGINE_VER = \"x\" y # text after the closing quote\r\n");
  CEnvConfig config((folder / "env.conf").string());
  EXPECT_EQ(config.GetInit(), "10#01");
  EXPECT_EQ(config.GetOption(), "#");
  EXPECT_EQ(config.GetProgVer(), "1.0 # not a comment");
  EXPECT_EQ(config.GetWallpaper(), "C:\\pics\\");  // a bare value ends at its "#"
  EXPECT_EQ(config.GetCheck(), "");
  EXPECT_EQ(config.GetEngineVer(), "x\" y");  // read as before: the parser's value, quotes stripped

  // What the writer writes reads back whole: "#", quotes inside, Hangul, "=", the parser's own
  // comment and blank characters, and the character that stands in for a value while it is read.
  const std::string values[] = {"C:\\pics\\#1 \"x\".bmp",
                                "#",
                                "C:\\배경 #2\\벽지.bmp",
                                "a = b # \" c",
                                "\x01",
                                "\x01"
                                "0\x01",
                                "#\x01#",
                                "tab\there",
                                "  padded  "};
  for (const std::string& value : values) {
    CEnvConfig written((folder / "written.conf").string());
    written.SetWallpaper(value);
    written.SetOriginalWallpaper("#" + value);
    written.SetInit("10#01");
    ASSERT_TRUE(written.Save());
    CEnvConfig read((folder / "written.conf").string());
    EXPECT_EQ(read.GetWallpaper(), value);
    EXPECT_EQ(read.GetOriginalWallpaper(), "#" + value);
    EXPECT_EQ(read.GetInit(), "10#01");
    EXPECT_EQ(read.GetCheck(), "");
  }
}

// A value with a line feed cannot be held by the file (the rest would be a line no reader takes):
// the save is refused and the file stays as it was. A lone carriage return reads back whole.
TEST(EnvConfig, AValueWithALineBreakIsNeverWritten) {
  ScratchFolder folder;
  const std::string old = "PROG_VER = \"2.1/7\"\r\nWallpaper = \"C:\\old.bmp\"";
  writeFile(folder / "env.conf", old);
  for (const char* value : {"C:\\a\nb.bmp", "\n", "C:\\a\r\n"}) {
    CEnvConfig config((folder / "env.conf").string());
    config.SetWallpaper(value);
    EXPECT_FALSE(config.Save());
    EXPECT_EQ(platform::lastError(), platform::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(readFile(folder / "env.conf"), old);
    EXPECT_EQ(CEnvConfig((folder / "env.conf").string()).GetWallpaper(), "C:\\old.bmp");
  }
  CEnvConfig config((folder / "env.conf").string());
  config.SetWallpaper("C:\\a\rb.bmp");
  ASSERT_TRUE(config.Save());
  EXPECT_EQ(CEnvConfig((folder / "env.conf").string()).GetWallpaper(), "C:\\a\rb.bmp");
}

// A value set aside while the file is read comes back only for its own key: a bare value that
// happens to hold the stand-in character reads as it is written.
TEST(EnvConfig, AValueHoldingTheStandInCharacterNeverTakesAnotherKeysValue) {
  ScratchFolder folder;
  writeFile(folder / "env.conf",
            "INIT = \"secret # one\"\r\n"
            "OPTION = \x01\r\n"
            "CHECK = \x01"
            "0\x01\r\n"
            "PROG_VER = \"\x01\"\r\n");
  CEnvConfig config((folder / "env.conf").string());
  EXPECT_EQ(config.GetInit(), "secret # one");
  EXPECT_EQ(config.GetOption(), "\x01");
  EXPECT_EQ(config.GetCheck(),
            "\x01"
            "0\x01");
  EXPECT_EQ(config.GetProgVer(), "\x01");
}

// A FIFO where env.conf should be is read as no file, never waited on.
TEST(EnvConfig, AFifoInPlaceOfTheFileIsNotWaitedOn) {
  ScratchFolder folder;
  ASSERT_EQ(::mkfifo((folder / "env.conf").c_str(), 0600), 0);
  CEnvConfig config((folder / "env.conf").string());
  expectAllEmpty(config);
}

TEST(EnvConfig, MalformedFilesThrowTheParsersOwnText) {
  struct Case {
    const char* content;
    const char* text;
  };
  const Case cases[] = {
      {"INIT = \"1\"\nFOO = \"x\"\n", "unrecognised option 'FOO'"},
      {"init = \"10000000\"\n", "unrecognised option 'init'"},
      {"INIT \"10000000\"\n", "the options configuration file contains an invalid line 'INIT \"10000000\"'"},
      {"INIT = \"1\"\r\nINIT = \"0\"\r\n", "option 'INIT' cannot be specified more than once"},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    writeFile(folder / "env.conf", c.content);
    try {
      CEnvConfig config((folder / "env.conf").string());
      ADD_FAILURE() << "no exception for " << c.content;
    } catch (const std::exception& error) {
      EXPECT_EQ(std::string(error.what()), c.text);
    }
  }
}

TEST(EnvConfig, ProgVerBaseIsTheTextBeforeTheFirstSlash) {
  ScratchFolder folder;
  CEnvConfig config((folder / "env.conf").string());
  const std::pair<const char*, const char*> cases[] = {{"2.1/7/9", "2.1"}, {"2.1", "2.1"}, {"/7", ""}, {"", ""}};
  for (const auto& [value, base] : cases) {
    config.SetProgVer(value);
    EXPECT_EQ(config.GetProgVerBase(), base);
    EXPECT_EQ(config.GetProgVer(), value);
  }
}

TEST(EnvConfig, SaveToAnUnwritablePlaceIsSilent) {
  ScratchFolder folder;
  CEnvConfig config((folder / "no such folder" / "env.conf").string());
  config.SetInit("11111111");
  EXPECT_NO_THROW(config.Save());
  EXPECT_FALSE(std::filesystem::exists(folder / "no such folder"));
}

// A save that fails (a full disk while writing, a failure between the written file and its rename)
// leaves env.conf byte for byte: every program of the suite reads it, and an emptied file would
// lose the installation's versions and options.
TEST(EnvConfig, AFailedSaveLeavesTheOldFileByteForByte) {
  testsupport::TemporaryPrefix prefix;
  std::filesystem::create_directories(prefix.onDriveC("Teskarun"));
  const std::string old = "CHECK = \"YES_1\"\r\nPROG_VER = \"2.1/7\"\r\nWallpaper = \"C:\\windows\\벽지.bmp\"";
  writeFile(prefix.onDriveC("Teskarun/env.conf"), old);
  CEnvConfig config("C:\\Teskarun\\env.conf");
  config.SetProgVer("9.9/9");
  struct Case {
    platform::faults::FileOperation step;
    long error;
  } cases[] = {{platform::faults::FileOperation::Write, platform::ERROR_DISK_FULL},
               {platform::faults::FileOperation::Commit, platform::ERROR_WRITE_FAULT}};
  for (const Case& c : cases) {
    platform::faults::failNext(c.step, c.error);
    EXPECT_FALSE(config.Save());
    EXPECT_EQ(platform::lastError(), c.error);
    EXPECT_TRUE(readFile(prefix.onDriveC("Teskarun/env.conf")) == old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(prefix.onDriveC("Teskarun")),
                            std::filesystem::directory_iterator()),
              1);
  }
  EXPECT_TRUE(config.Save());
  EXPECT_EQ(CEnvConfig("C:\\Teskarun\\env.conf").GetProgVer(), "9.9/9");
  EXPECT_EQ(CEnvConfig("C:\\Teskarun\\env.conf").GetWallpaper(), "C:\\windows\\벽지.bmp");
}

TEST(EnvConfig, ProcessWideInstanceFromInstallDirOnAWindowsPath) {
  testsupport::TemporaryPrefix prefix;
  std::filesystem::create_directories(prefix.onDriveC("Teskarun"));
  writeFile(prefix.onDriveC("Teskarun/env.conf"), "INIT = \"01000000\"\n");

  CEnvConfig& config = CEnvConfig::CreateInstance("C:\\teskarun", "env.conf");
  EXPECT_EQ(config.Path(), "C:\\teskarun\\env.conf");
  EXPECT_EQ(CEnvConfig::Instance().GetInit(), "01000000");
  CEnvConfig::Instance().SetInit("11000000");
  CEnvConfig::DestroyInstance();  // does not save
  EXPECT_FALSE(CEnvConfig::HasInstance());
  EXPECT_THROW(CEnvConfig::Instance(), std::logic_error);
  EXPECT_EQ(readFile(prefix.onDriveC("Teskarun/env.conf")), "INIT = \"01000000\"\n");

  // A failing load reaches the creator and leaves no instance.
  writeFile(prefix.onDriveC("Teskarun/env.conf"), "INIT = 1\nINIT = 2\n");
  EXPECT_THROW(CEnvConfig::CreateInstance("C:\\teskarun", "env.conf"), std::exception);
  EXPECT_FALSE(CEnvConfig::HasInstance());
}
