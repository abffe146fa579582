#pragma once
// tunedesk's start-up: the language module, one instance per machine, InstallDir, the live
// updater, the shell extension, env.conf, and then the main window on the page the command line
// names. Closing the main window ends the program.
#include <optional>
#include <string>
#include <vector>

#include "common/resources/shared_ids.h"
#include "tunedesk/app/start_page.h"

namespace app {

class CRuvexApp {
 public:
  static constexpr const char* kApplicationName = "Teskarun";
  static constexpr int IDS_MESSAGE_CAPTION = common::IDS_MESSAGE_CAPTION;
  static constexpr int IDS_CANNOT_START = 5073;

  // How the steps before the main window ended.
  struct StartOutcome {
    std::optional<int> exitCode;  // set: the program ends here with this code
    Page startPage = kSpywarePage;
    bool scheduledScan = false;  // the virus page starts the scan of the schedule by itself
  };

  CRuvexApp() = default;
  ~CRuvexApp();  // frees what start-up loaded (ExitInstance)
  CRuvexApp(const CRuvexApp&) = delete;
  CRuvexApp& operator=(const CRuvexApp&) = delete;

  // The whole run: start-up, the main window modally, the end. arguments[0] is the program's own
  // path (a Windows path or an absolute host path), arguments[1] the optional page number, and
  // after page 8 the word "/schedule" when the agent opens the page for a scheduled scan.
  // An exception anywhere shows its text (others "critical fail") with the common caption and
  // ends the program. Returns the exit code.
  int Run(const std::vector<std::string>& arguments);

  // The steps before the main window, in order. Exceptions (env.conf) reach the caller.
  StartOutcome Start(const std::vector<std::string>& arguments);

  // Frees the language module and the env.conf record.
  void ExitInstance();

  // Run saves a picture of each page into this folder (headless demonstrations) and then closes the
  // main window, instead of waiting for the user.
  void SetPictureFolder(std::string folder) { pictureFolder_ = std::move(folder); }

 private:
  int RunMainWindow(const StartOutcome& start);

  std::string pictureFolder_;
};

}  // namespace app
