#pragma once
// Every message box of the suite goes through one service, so that tests can replace it and
// assert each box and its answer. The window library installs the real one at start-up.
#include <functional>
#include <string>

namespace common {

// Styles and answers with the values the suite's callers use.
enum MessageBoxStyle : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
};
enum MessageBoxAnswer : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  // A box whose text and caption are given directly.
  virtual int Show(const std::string& text, const std::string& caption, unsigned style) = 0;
  // A box whose text and caption are numbered texts of the language resource module.
  virtual int ShowResource(int textId, int captionId, unsigned style) = 0;
  // A numbered box that holds only while stillHolds() is true, such as a refusal to close while work
  // runs: where boxes stay open, it goes by itself once the condition turns false (answered as
  // closed without a choice: IDOK, IDCANCEL or IDNO). stillHolds is asked on the caller's thread.
  virtual int ShowResourceWhile(int textId, int captionId, unsigned style, const std::function<bool()>& stillHolds) {
    (void)stillHolds;
    return ShowResource(textId, captionId, style);
  }
};

// The process-wide service. Until one is installed, boxes are written to standard error and
// answered with the first button (IDOK or IDYES), which suits command-line programs.
MessageBoxService& MessageBoxes();
// Installs a service (nullptr restores the standard-error one); the caller keeps ownership.
void SetMessageBoxService(MessageBoxService* service);

}  // namespace common
