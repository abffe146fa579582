#pragma once
// The message boxes of the windowed programs: real dialog boxes. A program installs them first
// thing at start (InstallQtMessageBoxes); tests install a recorder instead.
//
// A box belongs to the window that asks for it: the window the user is working with, which is the
// top modal window (a window waiting for its own box is that box's owner, never the box), else the
// active window, else the last visible window of the program. The box opens centred on that window
// and stays above it, whichever window of the system has the focus when it opens.
#include "common/message_box.h"

#include <memory>
#include <string>

class QMessageBox;
class QWidget;

namespace common {

class QtMessageBoxService final : public MessageBoxService {
 public:
  int Show(const std::string& text, const std::string& caption, unsigned style) override;
  // Text and caption are texts of the current language module (caption 0: none).
  int ShowResource(int textId, int captionId, unsigned style) override;
  // The box closes by itself as soon as stillHolds() is false (looked at while the box is open);
  // it is not shown at all when the condition is already false.
  int ShowResourceWhile(int textId, int captionId, unsigned style, const std::function<bool()>& stillHolds) override;

 private:
  int ShowBox(const std::string& text, const std::string& caption, unsigned style,
              const std::function<bool()>& stillHolds);
};

// Makes a process-wide QtMessageBoxService the service of MessageBoxes(), and installs the toolkit's
// translations (qt_translations.h) so that the boxes' buttons speak the module's language.
void InstallQtMessageBoxes();

// The window a box asked for now belongs to (nullptr when the program shows no window).
QWidget* MessageBoxOwner();

// The box the service shows, not yet shown: text, caption, the style's icon and buttons (in the
// module's language once the toolkit's translations are installed), centred on owner when it
// shows (on the screen without one).
std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, const std::string& caption, unsigned style,
                                            QWidget* owner);

}  // namespace common
