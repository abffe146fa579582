#pragma once
// Numbers of the update notifier: its owner's template, the skin, texts and the click message.
namespace herald {

constexpr int IDD_NOTIFIER_OWNER = 127;
constexpr int IDB_NOTIFIER_SKIN = 2146;  // type BACKGROUND
constexpr int IDS_FONT_FACE = 5207;
constexpr int IDS_NOTIFIER_MESSAGE = 5208;
constexpr int IDS_CANNOT_START = 5073;

// Posted by the notifier to its owner when the left button is released over it; the click position
// in the notifier's client coordinates travels in lParam (x low word, y high word).
constexpr unsigned WM_NOTIFIER_CLICKED = 1147;

}  // namespace herald
