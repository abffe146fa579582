#include "tunedesk/app/start_page.h"

#include <cstdlib>

namespace app {

Page StartPageFromArgument(const std::optional<std::string>& argument) {
  if (!argument) return kSpywarePage;
  switch (const int number = std::atoi(argument->c_str())) {
    case kOptimizationPage:
    case kSpywareImportPage:
    case kSettingsPage:
    case kCleaningPage:
    case kVirusPage:
    case kSecureDeletePage:
      return Page(number);
    default:
      return kSpywarePage;
  }
}

}  // namespace app
