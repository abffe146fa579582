#include "common/program_copies/refresher_refresh.h"

#include "common/protected_db/working_folders.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/shell_folders.h"

namespace common {

RefresherStart RefreshAndStartRefresher(const std::string& installDir) {
  const std::string source = common::JoinPath(installDir, "refresher.exe");
  const std::string target = common::JoinPath(platform::windowsDirectory(), "refresher.exe");
  // Failures of these two steps are not reported: an older copy that stays is started instead.
  platform::deleteFile(target);
  // The copy is a program: it must start even when the file in InstallDir lost its permissions.
  if (platform::copyFile(source, target, true)) platform::giveProgramPermissions(target);

  RefresherStart start;
  start.commandLine = target + " \"" + installDir + "\"";
  start.started = bool(platform::startProcess(start.commandLine));
  return start;
}

}  // namespace common
