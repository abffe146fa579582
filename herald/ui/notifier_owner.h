#pragma once
// The notifier's owner: an invisible topmost dialog (template 127) that creates and configures the
// notifier, shows the message and acts on its clicks. The program ends when this dialog ends: after
// a click on the close mark, after a click on the message (which starts the live updater), or when
// the message has slid back out after its stay.
#include <QEvent>
#include <string>

#include "common/skin/CSkinnedDialog.h"
#include "herald/ui/CTaskbarNotifier.h"

namespace herald {

struct NotifierTimes {
  int showMs = 500;
  int stayMs = 6'000'000;  // 100 minutes
  int hideMs = 500;
};

// The click areas of the skin, in the notifier's client coordinates, bounds included.
struct ClickArea {
  int left, top, right, bottom;
  bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};
constexpr ClickArea kCloseMark{193, 7, 211, 26};
constexpr ClickArea kMessageArea{28, 76, 217, 147};

class NotifierOwnerDlg : public common::CSkinnedDialog {
  Q_OBJECT
 public:
  // installDir: the program's argument, handed on to the live updater.
  NotifierOwnerDlg(std::string installDir, NotifierTimes times = {},
                   CTaskbarNotifier::ScreenAreaSource screenArea = &CTaskbarNotifier::PrimaryScreenArea);

  CTaskbarNotifier& Notifier() { return *notifier_; }
  // What the last click did: the updater's command line when it was started or tried.
  const std::string& UpdaterCommandLine() const { return updaterCommandLine_; }

 protected:
  void customEvent(QEvent* event) override;

 private:
  void Clicked(int x, int y);

  std::string installDir_;
  CTaskbarNotifier* notifier_;
  std::string updaterCommandLine_;
};

}  // namespace herald
