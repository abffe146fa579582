#pragma once
// Where the update notifier comes from and how it slides: plain geometry, so every placement can be
// checked without a screen. Rectangles are Windows rectangles (right and bottom exclusive).
namespace herald {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The edge the taskbar takes, told from the work area against the screen.
enum class Placement { Top = 1, Left = 2, Right = 3, Bottom = 4 };

// Right when the work area is narrower than the screen and starts at x 0; left when it is narrower
// and does not; top when it is lower than the screen and does not start at y 0; else bottom (also
// with the taskbar hidden).
Placement PlacementOf(const Rect& workArea, int screenWidth, int screenHeight);

constexpr int kSlideStep = 2;
// The window is shown this far up and left of its slid-in position.
constexpr int kShownOffset = 5;

struct SlidePlan {
  Placement placement = Placement::Bottom;
  int steps = 1;        // moves of kSlideStep pixels to slide fully in
  int showDelayMs = 0;  // between moves in
  int hideDelayMs = 0;  // between moves out
  Point start;          // where the window's top left corner starts, just outside the work area
};

// width and height: the skin's size. A skin smaller than two pixels still takes one step.
SlidePlan PlanSlide(const Rect& workArea, int screenWidth, int screenHeight, int width, int height, int showMs,
                    int hideMs);

// One move in (towards the screen) of current; false when it is fully in (then nothing moved).
bool StepIn(const SlidePlan& plan, int width, int height, Point& current);
// One move out, back towards the start; false when it is back at the start.
bool StepOut(const SlidePlan& plan, Point& current);

}  // namespace herald
