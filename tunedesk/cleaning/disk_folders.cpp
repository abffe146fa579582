// The folders of the disk cleaner's rules, read from the machine, and its recycle-bin setting.
#include <algorithm>
#include <map>

#include "common/registry/well_known_keys.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/machine_bounds.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/windows_path.h"
#include "tunedesk/cleaning/clean_support.h"
#include "tunedesk/cleaning/cleaning.h"

namespace cleaning {

namespace {

constexpr const char* kSettingsKey = common::keys::kProductSettings;
constexpr const char* kRecycleValue = "CleanToRecycleBin";
// Enough rounds for a chain of junctions (Local Settings, then a junction inside its target).
constexpr int kMaxJunctionRounds = 8;

// A compatibility junction of Windows 7: a folder name of older systems and where it leads.
struct Junction {
  std::string source;
  std::string target;
};

// The machine's environment, read once (each look-up would read the registry again).
class MachineEnvironment {
 public:
  MachineEnvironment() {
    for (auto& [name, value] : platform::environmentBlock()) values_[platform::asciiUppered(name)] = value;
  }
  // The value, or "" when it is unset or empty.
  std::string Get(const std::string& name) const {
    const auto found = values_.find(platform::asciiUppered(name));
    return found == values_.end() ? std::string() : platform::withoutTrailingSeparator(found->second);
  }

 private:
  std::map<std::string, std::string> values_;
};

// Follows the junctions a path of the older layout goes through. A junction's source that is a
// real folder on this machine (an older layout) is kept as it is.
std::string ThroughJunctions(std::string path, std::vector<Junction> junctions) {
  std::sort(junctions.begin(), junctions.end(),
            [](const Junction& a, const Junction& b) { return a.source.size() > b.source.size(); });
  for (int round = 0; round < kMaxJunctionRounds; ++round) {
    const auto junction = std::find_if(junctions.begin(), junctions.end(), [&](const Junction& candidate) {
      return !candidate.source.empty() && !candidate.target.empty() &&
             platform::isWithinFolder(path, candidate.source) &&
             platform::entryKind(candidate.source) != platform::EntryKind::Folder;
    });
    if (junction == junctions.end()) break;
    path = junction->target + path.substr(junction->source.size());
  }
  return path;
}

}  // namespace

DiskFolders MachineDiskFolders(const std::string& installDir) {
  const MachineEnvironment environment;
  DiskFolders folders;
  auto required = [&](const std::string& text) {
    if (text.empty()) folders.anyUnknown = true;
    return text;
  };
  folders.installDir = platform::withoutTrailingSeparator(installDir);
  folders.programFiles = required(environment.Get("ProgramFiles"));
  folders.programFilesX86 = environment.Get("ProgramFiles(x86)");
  folders.windows = required(platform::withoutTrailingSeparator(platform::windowsDirectory()));
  folders.windowsTemp = folders.windows.empty() ? "" : folders.windows + "\\temp";

  const std::string homeDrive = environment.Get("HOMEDRIVE");
  const std::string homePath = environment.Get("HOMEPATH");
  const std::string home = required(homeDrive.empty() || homePath.empty() ? "" : homeDrive + homePath);
  const std::string allUsers = required(environment.Get("ALLUSERSPROFILE"));
  const std::string cache = platform::getSpecialFolderPath(platform::CSIDL_INTERNET_CACHE).value_or("");
  std::vector<Junction> junctions;
  if (!home.empty()) {
    junctions = {
        {home + "\\Local Settings", home + "\\AppData\\Local"},
        {home + "\\Application Data", home + "\\AppData\\Roaming"},
        {home + "\\AppData\\Local\\Application Data", home + "\\AppData\\Local"},
        {home + "\\AppData\\Local\\Temporary Internet Files", platform::withoutTrailingSeparator(cache)},
    };
  }
  if (!allUsers.empty()) junctions.push_back({allUsers + "\\Application Data", allUsers});

  const std::string appData = required(environment.Get("APPDATA"));
  folders.appData = appData.empty() ? "" : ThroughJunctions(appData, junctions);
  if (!home.empty()) {
    folders.browserCache = ThroughJunctions(home + "\\Local Settings\\Temporary Internet Files", junctions);
    folders.userTemp = ThroughJunctions(home + "\\Local Settings\\Temp", junctions);
    // The profile's AppData holds the roaming and the local application data on Windows 7 and
    // later; it is closed as a whole, but for the temporary folders inside it.
    const std::string localAppData = ThroughJunctions(home + "\\Local Settings\\Application Data", junctions);
    const std::string holder = platform::parentFolder(folders.appData);
    if (!folders.appData.empty() && FolderKey(holder) == FolderKey(platform::parentFolder(localAppData)) &&
        FolderKey(holder) != FolderKey(home))
      folders.userAppData = holder;
  }
  folders.sharedAppData = allUsers.empty() ? "" : ThroughJunctions(allUsers + "\\Application Data", junctions);
  // Where Wine and the suite's own working copies put their temporary files.
  folders.temp = platform::withoutTrailingSeparator(platform::getTempPath());

  // Every file of a temporary folder goes: one that a registry value places outside the machine
  // (through Z:, or a drive mapped outside the prefix) is the host's, and is never walked.
  const platform::MachineBounds bounds = platform::MachineBounds::current();
  for (std::string* folder : {&folders.windowsTemp, &folders.userTemp, &folders.temp, &folders.browserCache}) {
    if (folder->empty() || bounds.ownsFolder(*folder)) continue;
    if (std::find(folders.outsideMachine.begin(), folders.outsideMachine.end(), *folder) ==
        folders.outsideMachine.end())
      folders.outsideMachine.push_back(*folder);
    folder->clear();
  }
  return folders;
}

bool RecycleSettingOn() {
  return platform::RegReadDword(platform::HKEY_CURRENT_USER, kSettingsKey, kRecycleValue).value_or(0) != 0;
}

bool SetRecycleSetting(bool on) {
  return platform::RegWriteDword(platform::HKEY_CURRENT_USER, kSettingsKey, kRecycleValue, on ? 1 : 0) ==
         platform::ERROR_SUCCESS;
}

}  // namespace cleaning
