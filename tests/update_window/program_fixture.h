#pragma once
// The updater as a program: a temporary installation with the built language module, a test server
// that is also the machine's proxy (so the list address of the language module reaches it), and the
// headless Qt application with recorded message boxes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/update_run/update_fixture.h"

namespace updatetest {

// The path of the list address in the language module (text 5280).
constexpr const char* kModuleListPath = "/update/version_list.txt";

class UpdaterProgram : public UpdateInstallation {
 protected:
  void SetUp() override {
    UpdateInstallation::SetUp();
    testsupport::QtTestApplication();
    fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "kor.dll", Installed("kor.dll"));
    fs::create_directories(prefix.onDriveC("windows"));
    // The list is fetched through the system's proxy, which here is the test server; files are
    // fetched directly.
    for (const char* variable : {"no_proxy", "NO_PROXY"}) unsetenv(variable);
    setenv("http_proxy", server.url("").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("http_proxy");
    UpdateInstallation::TearDown();
  }

  testsupport::RecordingMessageBoxes boxes;
};

}  // namespace updatetest
