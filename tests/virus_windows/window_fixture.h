#pragma once
// The virus windows on the virus engine's test machine (a temporary prefix whose InstallDir holds
// test signatures and the history database), headless, with the built kor.dll as the current
// module and every message box recorded.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "common/resources/resource_module.h"
#include "common/skin/CSkinnedDialog.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/window_test.h"
#include "tests/virus_engine/virus_fixture.h"

namespace virus_tests {

using testsupport::kWindowPatienceMs;

class VirusWindowTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    testsupport::QtTestApplication();
    common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
    ASSERT_TRUE(common::CurrentResourceModule());
    machine.WriteAvDatabase(1, {BodyRow("Teskar.Body", kBodyMarkerHex)});
    machine.WriteHistoryDatabase();
  }
  void TearDown() override { common::SetCurrentResourceModule(nullptr); }

  std::string Infected(const std::string& windowsPath, size_t padding = 0) const {
    machine.WriteFile(windowsPath, Carrying(kBodyMarkerHex) + std::string(padding, '.'));
    return windowsPath;
  }

  // The numbered texts of the boxes shown so far.
  std::vector<int> BoxTexts() const {
    std::vector<int> ids;
    for (const testsupport::RecordedBox& box : boxes.Boxes()) ids.push_back(box.textId);
    return ids;
  }

  VirusMachine machine;
  testsupport::RecordingMessageBoxes boxes;
};

}  // namespace virus_tests
