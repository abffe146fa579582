/*
 * Plain functions over the work area and the skin's size. PlacementOf picks the taskbar's edge.
 * PlanSlide turns the edge, the size and the total times into a step count, per-step delays and a
 * start corner just outside the work area. StepIn and StepOut move a point kSlideStep pixels
 * towards the screen or back, and they stop at the size moved or at the start.
 */
#include "herald/ui/notifier_slide.h"

#include <algorithm>

namespace herald {

Placement PlacementOf(const Rect& workArea, int screenWidth, int screenHeight) {
  // Example on 1920x1080: work area 0,0,1920,1040 gives Bottom; 0,40,1920,1080 gives Top;
  // 60,0,1920,1080 gives Left.
  const bool narrower = workArea.right - workArea.left < screenWidth;
  const bool lower = workArea.bottom - workArea.top < screenHeight;
  if (narrower) return workArea.left == 0 ? Placement::Right : Placement::Left;
  if (lower && workArea.top != 0) return Placement::Top;
  return Placement::Bottom;
}

SlidePlan PlanSlide(const Rect& workArea, int screenWidth, int screenHeight, int width, int height, int showMs,
                    int hideMs) {
  SlidePlan plan;
  plan.placement = PlacementOf(workArea, screenWidth, screenHeight);
  const bool sideways = plan.placement == Placement::Left || plan.placement == Placement::Right;
  // Example: a 220x150 skin at the bottom takes 150 / 2 = 75 steps, and 500 ms gives 6 ms per move
  // by integer division; a 1-pixel skin takes 1.
  plan.steps = std::max(1, (sideways ? width : height) / kSlideStep);
  plan.showDelayMs = showMs / plan.steps;
  plan.hideDelayMs = hideMs / plan.steps;
  switch (plan.placement) {
    // The work area's right is exclusive, so x at right puts the window just beyond it.
    case Placement::Right: plan.start = {workArea.right, workArea.bottom - height}; break;
    case Placement::Left: plan.start = {workArea.left - width, workArea.bottom - height}; break;
    case Placement::Top: plan.start = {workArea.right - width, workArea.top - height}; break;
    case Placement::Bottom: plan.start = {workArea.right - width, workArea.bottom}; break;
  }
  return plan;
}

bool StepIn(const SlidePlan& plan, int width, int height, Point& current) {
  const Point& start = plan.start;
  switch (plan.placement) {
    case Placement::Top:
      if (current.y - start.y >= height) return false;
      current.y += kSlideStep;
      return true;
    case Placement::Left:
      if (current.x - start.x >= width) return false;
      current.x += kSlideStep;
      return true;
    case Placement::Right:
      if (current.x <= start.x - width) return false;
      current.x -= kSlideStep;
      return true;
    case Placement::Bottom:
      if (current.y <= start.y - height) return false;
      current.y -= kSlideStep;
      return true;
  }
  return false;
}

bool StepOut(const SlidePlan& plan, Point& current) {
  const Point& start = plan.start;
  switch (plan.placement) {
    case Placement::Top:
      if (current.y <= start.y) return false;
      // The clamp lands the point exactly on the start even after an odd distance.
      current.y = std::max(start.y, current.y - kSlideStep);
      return true;
    case Placement::Left:
      if (current.x <= start.x) return false;
      current.x = std::max(start.x, current.x - kSlideStep);
      return true;
    case Placement::Right:
      if (current.x >= start.x) return false;
      current.x = std::min(start.x, current.x + kSlideStep);
      return true;
    case Placement::Bottom:
      if (current.y >= start.y) return false;
      current.y = std::min(start.y, current.y + kSlideStep);
      return true;
  }
  return false;
}

}  // namespace herald
