#pragma once
// Where the suite's windows open. A window whose place the program does not set is left to the
// window manager, which may put it anywhere (a corner), while the toolkit goes on believing the
// place it computed itself: popups and dialogs of that window then open where it is not. So every
// window is given its place before it shows: centred on the window it belongs to, or on the screen
// for a program without a window, and whole on that screen.
class QWidget;

namespace common {

// Moves window (about to show; its size known) so that its frame is centred on over's frame, or on
// the available area of the screen when over is null or hidden. The window manager is told the
// place.
void PlaceCentred(QWidget& window, const QWidget* over);

}  // namespace common
