#pragma once
// The agent's boxes shown on the window thread: called there, a box is shown at once (and waited
// for, as a modal box is); called from a worker, it is queued to the window thread and the worker
// goes on.
#include <QObject>

#include "sentinel/agent_notices.h"

namespace sentinel {

class QueuedNotices : public QObject, public AgentNotices {
  Q_OBJECT

 public:
  using QObject::QObject;
  void ShowBox(const std::string& text, const std::string& caption, unsigned style) override;
  void ShowTextBox(int textId, const std::string& caption, unsigned style) override;
};

}  // namespace sentinel
