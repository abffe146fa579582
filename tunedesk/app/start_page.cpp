/*
 * Maps tunedesk's command line to its start page and tells whether it asks for a scheduled virus
 * scan.
 */
#include "tunedesk/app/start_page.h"

#include <cstdlib>

#include "common/suite_command_line.h"
#include "platform/windows_path.h"

namespace app {

Page StartPageFromArgument(const std::optional<std::string>& argument) {
  if (!argument) return kSpywarePage;
  // atoi reads only leading digits, so "8x" gives 8 while "x" gives 0, and 0, 5, 7 or any other
  // unlisted number falls to the spyware page.
  switch (const int number = std::atoi(argument->c_str())) {
    case kOptimizationPage:
    case kSpywareImportPage:
    case kSettingsPage:
    case kCleaningPage:
    case kVirusPage:
    case kSecureDeletePage: return Page(number);
    default: return kSpywarePage;
  }
}

bool ScheduledScanRequested(const std::vector<std::string>& arguments) {
  return arguments.size() > 1 && StartPageFromArgument(arguments[0]) == kVirusPage &&
         platform::equalsIgnoringCase(arguments[1], common::kScheduledScanArgument);
}

}  // namespace app
