#pragma once
// The first page's own parts, besides its spyware commands: the buttons that start the companion
// programs (1073 surveyor, 1067 courier, 1108 gatekeeper), the version panels (1134 the programs'
// version, 1132 the engine's) and the list of the latest updates (1131).
#include <QObject>
#include <string>
#include <vector>

#include "tunedesk/app/update_history.h"

namespace common {
class CSkinnedDialog;
}

namespace app {

class CCompanionPanels : public QObject {
  Q_OBJECT

 public:
  static constexpr int IDC_SUPPORT_REQUEST = 1073;
  static constexpr int IDC_SUPPORT_MAIL = 1067;
  static constexpr int IDC_FIREWALL = 1108;
  static constexpr int IDC_PROGRAM_VERSION = 1134;
  static constexpr int IDC_ENGINE_VERSION = 1132;
  static constexpr int IDC_UPDATE_LIST = 1131;

  // Attaches to the page's controls: connects the buttons, sets up the list's columns and shows
  // the versions of env.conf (nothing when it was not read).
  CCompanionPanels(common::CSkinnedDialog& page, std::string installDir);

  // Fills the update list, once the history has been read off the window thread.
  void ShowUpdates(const std::vector<UpdateHistoryEntry>& entries);

 private:
  // Starts InstallDir\<program> without arguments and without waiting; text 5073 when it fails.
  void StartCompanion(const char* program) const;
  void SetUpUpdateList();
  void ShowVersions();

  common::CSkinnedDialog& page_;
  std::string installDir_;
};

}  // namespace app
