/*
 * Takes the named mutex owned, loads InstallDir's language module, runs the owner dialog until it
 * ends, then unloads the module; every path returns 0.
 */
#include "herald/ui/herald_app.h"

#include <optional>

#include "common/resources/resource_loading.h"
#include "common/resources/resource_module.h"
#include "platform/messages.h"

namespace herald {

int RunHerald(const std::vector<std::string>& arguments, NotifierTimes times) {
  // Any error, "it already exists" among them, means another notifier is showing.
  std::optional<platform::NamedMutex> mutex = platform::NamedMutex::create(kMutexName, true);
  if (!mutex || mutex->alreadyExisted()) return 0;

  const std::string installDir = arguments.size() > 1 ? arguments[1] : std::string();
  if (!common::LoadProgramResources(common::SuiteProgram::Herald, installDir)) return 0;
  // Without an InstallDir argument the module is loaded from an empty directory and no dialog
  // runs.
  if (arguments.size() > 1) {
    NotifierOwnerDlg owner(installDir, times);
    owner.exec();
  }
  common::SetCurrentResourceModule(nullptr);
  return 0;
}

}  // namespace herald
