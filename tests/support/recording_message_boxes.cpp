/*
 * Records each box shown through the message box service and answers from a queue of scripted
 * answers; construction installs the object as the service and destruction removes it, so one
 * instance covers a test's scope.
 */
#include "tests/support/recording_message_boxes.h"

#include "common/resources/resource_module.h"

namespace testsupport {

RecordingMessageBoxes::RecordingMessageBoxes() { common::SetMessageBoxService(this); }

RecordingMessageBoxes::~RecordingMessageBoxes() { common::SetMessageBoxService(nullptr); }

int RecordingMessageBoxes::Answer(unsigned style) {
  if (!answers_.empty()) {
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  // With no answer queued, a style whose low four bits equal MB_YESNO gets IDYES and every other
  // style gets IDOK.
  return (style & 0xF) == common::MB_YESNO ? common::IDYES : common::IDOK;
}

int RecordingMessageBoxes::Show(const std::string& text, const std::string& caption, unsigned style) {
  boxes_.push_back({text, caption, style, 0, 0});
  return Answer(style);
}

int RecordingMessageBoxes::ShowResource(int textId, int captionId, unsigned style) {
  boxes_.push_back({common::ResourceText(textId), captionId ? common::ResourceText(captionId) : std::string(), style,
                    textId, captionId});
  return Answer(style);
}

}  // namespace testsupport
