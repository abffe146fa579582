/*
 * Checks how each suite program finds and loads its resource module: the path built from an
 * install folder, the error box shown on failure, Sentinel's quiet failure, and the current module
 * that ResourceText reads after a load. RecordingMessageBoxes captures boxes only while it is
 * alive.
 */
#include "common/resources/resource_loading.h"

#include <gtest/gtest.h>

#include "common/resources/resource_module.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/scratch_folder.h"

using common::SuiteProgram;

namespace {

TEST(ResourceLoading, ModulePathOfEachProgram) {
  struct Case {
    SuiteProgram program;
    std::string folder;
    std::string path;
  };
  // Tunedesk ignores the folder and gets the bare file name; the others join folder and name with
  // one backslash whether or not the folder ends in one, an empty folder also gives the bare name,
  // and only Sentinel gets the tray file.
  const Case cases[] = {
      {SuiteProgram::Tunedesk, "C:\\Anything", "kor.dll"},
      {SuiteProgram::Refresher, "C:\\Program Files\\Teskarun", "C:\\Program Files\\Teskarun\\kor.dll"},
      {SuiteProgram::Refresher, "C:\\Program Files\\Teskarun\\", "C:\\Program Files\\Teskarun\\kor.dll"},
      {SuiteProgram::Herald, "C:\\T", "C:\\T\\kor.dll"},
      {SuiteProgram::Herald, "", "kor.dll"},
      {SuiteProgram::Bootlist, "C:\\T\\", "C:\\T\\kor.dll"},
      {SuiteProgram::Surveyor, "", "kor.dll"},
      {SuiteProgram::Courier, "C:\\T", "C:\\T\\kor.dll"},
      {SuiteProgram::Sentinel, "C:\\T\\", "C:\\T\\tray_kor.dll"},
      {SuiteProgram::Sentinel, "C:\\T", "C:\\T\\tray_kor.dll"},
  };
  for (const Case& c : cases) EXPECT_EQ(common::ResourceModulePath(c.program, c.folder), c.path) << c.folder;
}

// Each failure text is checked exactly, the digits at the end of Refresher's included; the box has
// no caption, OK and an error icon.
TEST(ResourceLoading, MissingModuleShowsTheProgramsTextAndFails) {
  testsupport::ScratchFolder empty;
  const std::pair<SuiteProgram, const char*> cases[] = {
      {SuiteProgram::Refresher, "resource not founded11111111111"},
      {SuiteProgram::Herald, "resource not founded"},
      {SuiteProgram::Bootlist, "resource not founded"},
      {SuiteProgram::Surveyor, "resource not founded"},
      {SuiteProgram::Courier, "resource not founded"},
  };
  for (const auto& [program, text] : cases) {
    // A fresh recorder per program, so each case sees only its own single box.
    testsupport::RecordingMessageBoxes boxes;
    EXPECT_FALSE(common::LoadProgramResources(program, empty.path().string()));
    ASSERT_EQ(boxes.Boxes().size(), 1u) << text;
    EXPECT_EQ(boxes.Boxes()[0].text, text);
    EXPECT_EQ(boxes.Boxes()[0].caption, "");
    EXPECT_EQ(boxes.Boxes()[0].style, common::MB_OK | common::MB_ICONERROR);
  }
}

TEST(ResourceLoading, TunedeskLooksInItsOwnFolder) {
  // The test program's folder holds no module.
  testsupport::RecordingMessageBoxes boxes;
  // With no folder argument the program's own folder is used, and Tunedesk's failure text differs
  // from the other programs'.
  EXPECT_FALSE(common::LoadProgramResources(SuiteProgram::Tunedesk));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Resource file not founded.");
  EXPECT_EQ(boxes.Boxes()[0].style, common::MB_OK | common::MB_ICONERROR);
}

TEST(ResourceLoading, SentinelGoesOnQuietlyWithoutItsModule) {
  testsupport::ScratchFolder empty;
  testsupport::RecordingMessageBoxes boxes;
  EXPECT_FALSE(common::LoadProgramResources(SuiteProgram::Sentinel, empty.path().string()));
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(common::ResourceFailureText(SuiteProgram::Sentinel), "");
}

// A successful load makes that module current; a second load replaces it, and clearing the current
// module makes every text read as empty.
TEST(ResourceLoading, LoadedModuleServesTheRun) {
  testsupport::RecordingMessageBoxes boxes;
  ASSERT_TRUE(common::LoadProgramResources(SuiteProgram::Sentinel, TESKAR_INSTALL_DIR));
  EXPECT_EQ(common::ResourceText(5169), "Teskarun::MAIN");
  // A folder ending in a slash loads as well as a bare one.
  ASSERT_TRUE(common::LoadProgramResources(SuiteProgram::Courier, std::string(TESKAR_INSTALL_DIR) + "/"));
  EXPECT_FALSE(common::ResourceText(5188).empty());
  EXPECT_TRUE(boxes.Boxes().empty());
  common::SetCurrentResourceModule(nullptr);
  EXPECT_EQ(common::ResourceText(5169), "");
}

}  // namespace
