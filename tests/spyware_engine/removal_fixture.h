#pragma once
// Removal and restore on the spyware machine: trees of checked traces, one removal run, the
// history and its restore, all on the caller's thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/spyware_engine/spyware_fixture.h"

namespace spyware_tests {

// The traces of one program, as the spyware window lists them (every row checked).
struct ProgramTraces {
  std::string program;
  std::vector<spyware::FileHit> files;
  std::vector<spyware::RegistryHit> registry;
  std::string type = "adware";
};

class RemovalTest : public ::testing::Test {
 protected:
  static spyware::HitTree Tree(const std::vector<ProgramTraces>& programs) {
    spyware::HitTree tree;
    int number = 0;
    for (const ProgramTraces& traces : programs) {
      spyware::ProgramResult result;
      result.number = ++number;
      result.found = true;
      result.name = traces.program;
      result.type = traces.type;
      result.files = traces.files;
      result.registry = traces.registry;
      tree.Add(result);
    }
    return tree;
  }

  RecordingRemovalSink Remove(spyware::HitTree& tree, std::stop_token stop = {}) {
    RecordingRemovalSink sink;
    spyware::RemoveCheckedHits(tree, machine.installDir(), stop, sink);
    EXPECT_EQ(sink.finished, 1);
    return sink;
  }
  RecordingRemovalSink Remove(const std::vector<ProgramTraces>& programs) {
    spyware::HitTree tree = Tree(programs);
    return Remove(tree);
  }

  std::vector<spyware::HistoryGroup> History() const { return spyware::LoadHistory(machine.installDir()); }

  // Restores the groups whose indexes are given (every group when none are).
  RecordingRestoreSink Restore(std::vector<spyware::HistoryGroup> groups, const std::vector<size_t>& chosen = {}) {
    for (size_t group = 0; group < groups.size(); ++group)
      groups[group].checked = chosen.empty() || std::find(chosen.begin(), chosen.end(), group) != chosen.end();
    RecordingRestoreSink sink;
    spyware::RestoreGroups(groups, machine.installDir(), {}, sink);
    EXPECT_EQ(sink.finished, 1);
    return sink;
  }

  // Every table of the backup database is empty.
  void ExpectNoBackups() const {
    for (const char* table : {"spyware_backup", "spyware_file", "spyware_dir", "spyware_registry", "registry_regvalue"})
      EXPECT_EQ(machine.BackupCount(table), 0) << table;
  }

  SpywareMachine machine;
};

}  // namespace spyware_tests
