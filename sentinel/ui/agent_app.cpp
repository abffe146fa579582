#include "sentinel/ui/agent_app.h"

#include <QApplication>
#include <cstdio>
#include <memory>
#include <optional>

#include "common/env_config/EnvConfig.h"
#include "common/message_box.h"
#include "common/resources/resource_loading.h"
#include "common/resources/resource_module.h"
#include "platform/device_events.h"
#include "platform/filter_driver.h"
#include "platform/messages.h"
#include "sentinel/agent_setup.h"
#include "sentinel/filter_records.h"
#include "sentinel/sentinel_ids.h"
#include "sentinel/ui/agent_window.h"
#include "sentinel/ui/queued_notices.h"
#include "sentinel/version_check.h"

namespace sentinel {

namespace {

// The machine has no toolbar of tray icons to sweep: the shell's notification area is the desktop's
// own tray here, which removes the icons of programs that ended. The rule still decides.
void SweepNotificationArea() {
  const int code = SweepVersionCode(ReadWindowsVersionNumbers());
  for ([[maybe_unused]] const ClientPoint& point : NotificationAreaSweepPoints(code, std::nullopt)) {}
}

}  // namespace

int AgentApp::Run(const std::vector<std::string>& arguments) {
  if (IsUnwantedDesktopAutostart(arguments)) return 0;
  // From here on the end of the session is a notice the window handles once it exists.
  std::optional<platform::SessionEndNotice> sessionEnd = platform::SessionEndNotice::open();
  // The cryptographic library needs no initialisation in this version.
  const std::string installDir = AgentInstallDir(arguments.empty() ? std::string() : arguments[0]);
  // The filter driver comes with the agent: its service starts it in this program.
  platform::registerFilterDriver(kFilterServiceName);

  // Without its module the agent goes on, without texts, templates or pictures.
  common::LoadProgramResources(common::SuiteProgram::Sentinel, installDir);
  const std::string caption = common::ResourceText(IDS_CAPTION);
  SweepNotificationArea();

  std::optional<platform::NamedMutex> mutex = platform::NamedMutex::create(kMutexName, false);

  CEnvConfig* record = nullptr;
  try {
    record = &CEnvConfig::CreateInstance(InstallDirArgument(installDir), kEnvConfigName);
  } catch (const std::exception& error) {
    // A damaged env.conf turns every flag off; the agent still runs.
    std::fprintf(stderr, "sentinel: env.conf cannot be read (%s): every INIT flag counts as off\n", error.what());
  }

  QueuedNotices notices;
  VersionCheck::Settings checkSettings;
  checkSettings.installDir = installDir;
  checkSettings.caption = caption;
  checkSettings.countUrlBase = common::ResourceText(IDS_COUNT_URL_BASE);
  checkSettings.listUrl = common::ResourceText(IDS_VERSION_LIST_URL);
  checkSettings.listAgent = common::ResourceText(IDS_UPDATE_AGENT);
  checkSettings.marker = record ? record->GetCheck() : std::string();
  checkSettings.record = record;
  VersionCheck versionCheck(checkSettings, VersionCheck::RealWorld(checkSettings, notices));

  AgentWindow::Settings settings;
  settings.installDir = installDir;
  settings.caption = caption;
  settings.initFlags = ReadInitFlags(record ? record->GetInit() : std::string());
  settings.trayRecordBuilt = [&versionCheck] { versionCheck.Start(); };
  auto window = std::make_unique<AgentWindow>(std::move(settings), notices);

  if (arguments.size() != 2) LaunchProgram(TunedeskCommandLine(installDir, 1), notices, caption);
  if (!mutex) common::MessageBoxes().Show("CreateMutex error", caption, common::MB_OK | common::MB_ICONERROR);
  if (!mutex || mutex->wait(0) != platform::NamedMutex::WaitResult::Acquired) return 1;

  if (!window->Create()) return 0;
  window->PostMinimize();
  window->RegisterDeviceNotifications();
  if (sessionEnd)
    window->WatchSessionEnd(sessionEnd->descriptor(), [&sessionEnd] { return sessionEnd->takeRequest(); });

  QObject::connect(
      window.get(), &AgentWindow::quitRequested, qApp, [](int code) { QCoreApplication::exit(code); },
      Qt::QueuedConnection);
  const int exitCode = QApplication::exec();

  // The end, in order: protection (with its alarm dialog), the version check, the settings
  // record, the single-instance mutex, the language module.
  window.reset();
  // The version check is not waited for: asked to stop, its wait or request ends at once.
  versionCheck.StopAndJoin();
  CEnvConfig::DestroyInstance();
  mutex->release();
  common::SetCurrentResourceModule(nullptr);
  return exitCode;
}

}  // namespace sentinel
