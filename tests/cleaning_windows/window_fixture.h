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

namespace cleaning_tests {

// How long a test waits for a window's worker; only a bound, the tests measure no time.
constexpr int kWindowPatienceMs = 120000;

class CleanerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::QtTestApplication();
    common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
    ASSERT_TRUE(common::CurrentResourceModule());
  }
  void TearDown() override { common::SetCurrentResourceModule(nullptr); }

  static bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kWindowPatienceMs); }

  static void Press(const common::CSkinnedDialog& window, int controlId) {
    auto* button = window.Control<QAbstractButton>(controlId);
    ASSERT_TRUE(button) << controlId;
    ASSERT_TRUE(button->isVisible()) << controlId;
    button->click();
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

  static void SavePicture(QWidget& window, const QString& name) {
    QDir().mkpath(CLEANING_WINDOW_PICTURES);
    EXPECT_TRUE(window.grab().save(QDir(CLEANING_WINDOW_PICTURES).filePath(name + ".png"))) << name.toStdString();
  }

  testsupport::RecordingMessageBoxes boxes;
};

}  // namespace cleaning_tests
