#pragma once
// The cleaner windows on the cleaning tests' machine, headless, with the built kor.dll as the
// current module and every message box recorded; pictures of the windows are saved for a person
// to look at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "common/resources/resource_module.h"
#include "common/skin/CSkinnedDialog.h"
#include "tests/cleaning_engines/cleaning_fixture.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/window_test.h"

namespace cleaning_tests {

class CleanerWindowTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    testsupport::QtTestApplication();
    common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
    ASSERT_TRUE(common::CurrentResourceModule());
  }
  void TearDown() override { common::SetCurrentResourceModule(nullptr); }

  // The cleaners' buttons are pressed only where the user sees them.
  static void Press(const common::CSkinnedDialog& window, int controlId) {
    ASSERT_TRUE(Shown(window, controlId)) << controlId;
    testsupport::Press(window, controlId);
  }
  static std::string Label(const common::CSkinnedDialog& window, int controlId) {
    auto* label = window.Control<QLabel>(controlId);
    EXPECT_TRUE(label) << controlId;
    if (!label) return {};
    return (label->toolTip().isEmpty() ? label->text() : label->toolTip()).toStdString();
  }
  static bool Shown(const common::CSkinnedDialog& window, int controlId) {
    auto* control = window.Control(controlId);
    return control && control->isVisible();
  }

  std::vector<int> BoxTexts() const {
    std::vector<int> ids;
    for (const testsupport::RecordedBox& box : boxes.Boxes()) ids.push_back(box.textId);
    return ids;
  }

  testsupport::RecordingMessageBoxes boxes;
};

}  // namespace cleaning_tests
