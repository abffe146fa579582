#pragma once
// tunedesk's installation on a temporary machine as start-up leaves it for the main window: the
// language module loaded and the application's context set; both are undone after each test.
#include "common/env_config/EnvConfig.h"
#include "common/resources/resource_module.h"
#include "tests/app_startup/tunedesk_installation.h"
#include "tunedesk/app/tunedesk_context.h"

namespace apptest {

class MainWindowInstallation : public TunedeskInstallation {
 protected:
  void SetUp() override {
    TunedeskInstallation::SetUp();
    common::SetCurrentResourceModule(common::ResourceModule::Load((HostInstallDir() / "kor.dll").string()));
    ASSERT_TRUE(common::CurrentResourceModule());
    app::Context() = {.installDir = kInstallDir, .commonCaption = common::ResourceText(4997)};
  }
  void TearDown() override {
    CEnvConfig::DestroyInstance();
    common::SetCurrentResourceModule(nullptr);
  }
};

}  // namespace apptest
