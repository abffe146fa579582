#pragma once
// The values tunedesk fills once and every window of it reads: InstallDir, the common message-box
// caption and the option flag table. Start-up fills the first two before the main window exists;
// the main window fills the flags from the configuration database when it opens.
// Written and read on the window thread only.
#include <string>

#include "tunedesk/app/upkeep.h"

namespace app {

struct TunedeskContext {
  std::string installDir;     // the executables' folder, no trailing backslash
  std::string commonCaption;  // text 4997: the caption of every message box
  OptionFlagTable optionFlags{};
};

// The one context of the process.
TunedeskContext& Context();

}  // namespace app
