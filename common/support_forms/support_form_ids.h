#pragma once
// The numbered texts both support programs show.
namespace common {

constexpr int IDS_FORM_NOT_SENT = 5197;    // the server did not accept the form, or could not be reached
constexpr int IDS_FORM_COLLECTING = 5185;  // the system report is being collected
constexpr int IDS_FORM_SENDING = 5186;
constexpr int IDS_FORM_STOPPING = 5187;  // the user closed the window while the form was on its way

}  // namespace common
