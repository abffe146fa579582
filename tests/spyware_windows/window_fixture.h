#pragma once
// The spyware windows on the spyware machine (a temporary prefix whose InstallDir holds test
// spyware databases), headless, with the built kor.dll as the current module and every message box
// recorded; and a scripted session, for reports the machine cannot be made to give.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "common/resources/resource_module.h"
#include "common/skin/CSkinnedDialog.h"
#include "tests/spyware_engine/spyware_fixture.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/window_test.h"
#include "tunedesk/spyware/ui/spyware_sessions.h"

namespace spyware_tests {

class SpywareWindowTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    testsupport::QtTestApplication();
    common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
    ASSERT_TRUE(common::CurrentResourceModule());
  }
  void TearDown() override { common::SetCurrentResourceModule(nullptr); }

  static bool Shown(const common::CSkinnedDialog& window, int controlId) {
    auto* control = window.Control<QWidget>(controlId);
    return control && !control->isHidden();
  }

  // The tree's rows as "title" for groups and "  title" for their children, "[x] " before checked ones.
  static std::vector<std::string> TreeRows(const QTreeWidget& tree) {
    std::vector<std::string> rows;
    const auto text = [](const QTreeWidgetItem* item, const char* indent) {
      return std::string(indent) + (item->checkState(0) == Qt::Checked ? "[x] " : "[ ] ") + item->text(0).toStdString();
    };
    for (int group = 0; group < tree.topLevelItemCount(); ++group) {
      const QTreeWidgetItem* item = tree.topLevelItem(group);
      rows.push_back(text(item, ""));
      for (int child = 0; child < item->childCount(); ++child) rows.push_back(text(item->child(child), "  "));
    }
    return rows;
  }

  // The texts of the boxes shown so far, as the user reads them.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const testsupport::RecordedBox& box : boxes.Boxes()) texts.push_back(box.text);
    return texts;
  }
  // "모두 " + count + a text after it, as the window writes its counts.
  static std::string CountText(size_t count, int afterId) {
    return common::ResourceText(5086) + std::to_string(count) + common::ResourceText(afterId);
  }

  SpywareMachine machine;
  testsupport::RecordingMessageBoxes boxes;
};

// A session that runs nothing: it keeps the sinks it is given, so a test reports through them.
class ScriptedRepairSession final : public spyware::RepairSession {
 public:
  struct Calls {
    int starts = 0;
    int stops = 0;
    int removals = 0;
    spyware::RepairMode mode = spyware::RepairMode::Scan;
    spyware::HitTree removalTree;
    spyware::DetectionSink* detection = nullptr;
    spyware::RemovalSink* removal = nullptr;
  };
  explicit ScriptedRepairSession(Calls& calls) : calls_(calls) {}

  bool Start(spyware::RepairMode mode, spyware::DetectionSink& sink) override {
    ++calls_.starts;
    calls_.mode = mode;
    calls_.detection = &sink;
    return true;
  }
  bool StartRemoval(spyware::HitTree tree, spyware::RemovalSink& sink) override {
    ++calls_.removals;
    calls_.removalTree = std::move(tree);
    calls_.removal = &sink;
    return true;
  }
  void Stop() override { ++calls_.stops; }
  bool Busy() const override { return false; }

 private:
  Calls& calls_;
};

class ScriptedHistorySession final : public spyware::HistorySession {
 public:
  struct Calls {
    int loads = 0;
    int restores = 0;
    int stops = 0;
    std::vector<spyware::HistoryGroup> restored;
    spyware::HistoryLoadSink* load = nullptr;
    spyware::RestoreSink* restore = nullptr;
  };
  explicit ScriptedHistorySession(Calls& calls) : calls_(calls) {}

  bool StartLoad(spyware::HistoryLoadSink& sink) override {
    ++calls_.loads;
    calls_.load = &sink;
    return true;
  }
  bool StartRestore(std::vector<spyware::HistoryGroup> groups, spyware::RestoreSink& sink) override {
    ++calls_.restores;
    calls_.restored = std::move(groups);
    calls_.restore = &sink;
    return true;
  }
  void Stop() override { ++calls_.stops; }
  bool Busy() const override { return false; }

 private:
  Calls& calls_;
};

}  // namespace spyware_tests
