/*
 * Fixture for skin widget tests. SetUp starts the test application, installs the module from the
 * install directory as current and loads a second test module, failing if either load fails.
 * TearDown clears the current module again.
 */
#pragma once
// The built kor.dll as the current module, a headless application, and recorded message boxes.
#include <gtest/gtest.h>

#include "common/resources/resource_module.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"

class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::QtTestApplication();
    common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
    ASSERT_TRUE(common::CurrentResourceModule());
    testModule = common::ResourceModule::Load(SKIN_TEST_MODULE);
    ASSERT_TRUE(testModule);
  }
  void TearDown() override { common::SetCurrentResourceModule(nullptr); }

  testsupport::RecordingMessageBoxes boxes;
  std::unique_ptr<common::ResourceModule> testModule;
};
