/*
 * Holds the process-wide message box service: the installed one when set, otherwise a fallback
 * that writes each box to standard error and answers with its first button.
 */
#include "common/message_box.h"

#include <iostream>

namespace common {
namespace {

// Only the low four bits choose the buttons: MB_YESNO | MB_ICONQUESTION (0x24) gives IDYES, and
// any other button set gives IDOK.
int FirstButton(unsigned style) { return (style & 0xF) == MB_YESNO ? IDYES : IDOK; }

class StandardErrorMessageBoxes final : public MessageBoxService {
 public:
  int Show(const std::string& text, const std::string& caption, unsigned style) override {
    std::cerr << caption << ": " << text << '\n';
    return FirstButton(style);
  }
  int ShowResource(int textId, int captionId, unsigned style) override {
    std::cerr << "message " << textId << " (caption " << captionId << ")\n";
    return FirstButton(style);
  }
};

StandardErrorMessageBoxes standardErrorBoxes;
// This is not owned; nullptr selects the fallback.
MessageBoxService* installed = nullptr;

}  // namespace

MessageBoxService& MessageBoxes() { return installed ? *installed : standardErrorBoxes; }

void SetMessageBoxService(MessageBoxService* service) { installed = service; }

}  // namespace common
