#pragma once
// A scan-run fixture: the virus machine with the test signatures loaded and a history database.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/virus_engine/virus_fixture.h"
#include "tunedesk/virus/scan_session.h"

namespace virus_tests {

class ScanTest : public ::testing::Test {
 protected:
  struct Finished {
    bool started = false;
    virus::ScanSummary summary;
    std::vector<virus::VirusScanResult> rows;
    std::set<std::string> paths;  // of the rows
  };

  void SetUp() override {
    machine.WriteAvDatabase(1, {BodyRow("Teskar.Body", kBodyMarkerHex)});
    machine.WriteHistoryDatabase();
  }

  // One scan as the scan window runs it, to its end.
  Finished Scan(unsigned options, const std::vector<std::string>& targets) {
    virus::CVirusScanSession session(machine.installDir(), options, observer);
    session.SetScanWorkers(workers);
    Finished finished;
    finished.started = session.Start(targets);
    session.WaitForWorkers();
    finished.started = finished.started && session.Summary().started;
    finished.summary = session.Summary();
    finished.rows = session.Results().Rows();
    for (const virus::VirusScanResult& row : finished.rows) finished.paths.insert(row.Path());
    return finished;
  }

  // An infected file of the machine; its path.
  std::string Infected(const std::string& windowsPath) {
    machine.WriteFile(windowsPath, Carrying(kBodyMarkerHex));
    return windowsPath;
  }

  unsigned workers = 0;  // scanning workers of Scan(); 0: one per processor and one more
  VirusMachine machine;
  RecordedMessageBoxes boxes;
  RecordingScanObserver observer;
};

}  // namespace virus_tests
