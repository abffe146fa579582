#pragma once
// How the agent's parts show something to the user from any thread: message boxes are shown on the
// window thread and never waited for, so no worker ever waits for the window thread (which may be
// waiting for that worker to end).
#include <string>

namespace sentinel {

class AgentNotices {
 public:
  virtual ~AgentNotices() = default;
  // A box with the text and caption as given (style: common::MessageBoxStyle bits).
  virtual void ShowBox(const std::string& text, const std::string& caption, unsigned style) = 0;
  // A box whose text is a numbered text of the agent's language module.
  virtual void ShowTextBox(int textId, const std::string& caption, unsigned style) = 0;
};

}  // namespace sentinel
