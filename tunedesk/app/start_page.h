#pragma once
// The pages of tunedesk's main window by number, and the page its command line asks for.
#include <optional>
#include <string>
#include <vector>

namespace app {

// Page numbers as other programs name them on tunedesk's command line ("tunedesk.exe 8").
enum Page : int {
  kNoPage = 0,
  kSpywarePage = 1,
  kOptimizationPage = 2,
  kSpywareImportPage = 3,  // the spyware page, asked to open the spyware window on a scheduled result
  kSettingsPage = 4,
  kCleaningPage = 6,
  kVirusPage = 8,
  kSecureDeletePage = 9,
};

// The start page for the first argument after the program (read as atoi reads it): 2, 3, 4, 6, 8
// and 9 name their page; anything else, or no argument, gives the spyware page.
Page StartPageFromArgument(const std::optional<std::string>& argument);

// Whether the command line (the arguments after the program) opens the virus page for a scheduled
// scan: page 8 followed by "/schedule" (any case).
bool ScheduledScanRequested(const std::vector<std::string>& arguments);

}  // namespace app
