/*
 * Gives the sink's message boxes a default: the process's message box service, with the shared
 * caption and the box's answer returned.
 */
#include "tunedesk/virus/scan_sink.h"

#include "common/message_box.h"
#include "tunedesk/virus/virus_ids.h"

namespace virus {

int VirusScanSink::ShowMessage(int textId, unsigned style) {
  return common::MessageBoxes().ShowResource(textId, IDS_MESSAGE_CAPTION, style);
}

}  // namespace virus
