#pragma once
// The message boxes of the windowed programs: real dialog boxes. A program installs them first
// thing at start (InstallQtMessageBoxes); tests install a recorder instead.
#include "common/message_box.h"

namespace common {

class QtMessageBoxService final : public MessageBoxService {
 public:
  int Show(const std::string& text, const std::string& caption, unsigned style) override;
  // Text and caption are texts of the current language module (caption 0: none).
  int ShowResource(int textId, int captionId, unsigned style) override;
};

// Makes a process-wide QtMessageBoxService the service of MessageBoxes().
void InstallQtMessageBoxes();

}  // namespace common
