#pragma once
// A message box service for tests: records every box and answers with scripted answers (the first
// button when none is left). It installs itself for its lifetime.
#include <deque>
#include <string>
#include <vector>

#include "common/message_box.h"

namespace testsupport {

struct RecordedBox {
  std::string text;  // the text shown (for resource boxes: the text of the current module)
  std::string caption;
  unsigned style = 0;
  int textId = 0;  // ids of a ShowResource box, 0 otherwise
  int captionId = 0;
};

class RecordingMessageBoxes final : public common::MessageBoxService {
 public:
  RecordingMessageBoxes();
  ~RecordingMessageBoxes() override;
  RecordingMessageBoxes(const RecordingMessageBoxes&) = delete;
  RecordingMessageBoxes& operator=(const RecordingMessageBoxes&) = delete;

  int Show(const std::string& text, const std::string& caption, unsigned style) override;
  int ShowResource(int textId, int captionId, unsigned style) override;

  // Answers for the next boxes, in order.
  void QueueAnswer(int answer) { answers_.push_back(answer); }
  const std::vector<RecordedBox>& Boxes() const { return boxes_; }

 private:
  int Answer(unsigned style);

  std::vector<RecordedBox> boxes_;
  std::deque<int> answers_;
};

}  // namespace testsupport
