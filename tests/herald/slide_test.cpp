// Where the notifier starts and where it ends up for every taskbar edge.
#include <gtest/gtest.h>

#include "herald/ui/notifier_slide.h"

namespace {

using namespace herald;

constexpr int kWidth = 226, kHeight = 160;

// The window's top left corner once it has slid fully in (shown 5 pixels up and left of it).
Point SlidIn(const SlidePlan& plan) {
  Point current = plan.start;
  int moves = 0;
  while (StepIn(plan, kWidth, kHeight, current)) ++moves;
  EXPECT_EQ(moves, plan.steps);
  return {current.x - kShownOffset, current.y - kShownOffset};
}

TEST(NotifierSlide, EachTaskbarEdgeGivesItsPlacementStartAndEnd) {
  struct Case {
    const char* taskbar;
    Rect workArea;
    Placement placement;
    Point start, shown;
  };
  const Case cases[] = {
      // The 1024 x 768 screen with the taskbar at the bottom and the work area ending at 738: the window
      // rises from y 738 until its top is 5 pixels above 738 - H, its right edge 5 pixels left of 1024.
      {"bottom", {0, 0, 1024, 738}, Placement::Bottom, {798, 738}, {793, 573}},
      {"left", {60, 0, 1024, 768}, Placement::Left, {60 - kWidth, 608}, {55, 603}},
      {"right", {0, 0, 964, 768}, Placement::Right, {964, 608}, {733, 603}},
      {"top", {0, 30, 1024, 768}, Placement::Top, {798, 30 - kHeight}, {793, 25}},
      {"hidden", {0, 0, 1024, 768}, Placement::Bottom, {798, 768}, {793, 603}},
  };
  for (const Case& c : cases) {
    const SlidePlan plan = PlanSlide(c.workArea, 1024, 768, kWidth, kHeight, 500, 500);
    EXPECT_EQ(plan.placement, c.placement) << c.taskbar;
    EXPECT_EQ(plan.start, c.start) << c.taskbar;
    EXPECT_EQ(SlidIn(plan), c.shown) << c.taskbar;
  }
  const Point bottomRight = SlidIn(PlanSlide({0, 0, 1024, 738}, 1024, 768, kWidth, kHeight, 500, 500));
  EXPECT_EQ(bottomRight.x + kWidth, 1024 - kShownOffset);
  EXPECT_EQ(bottomRight.y, 738 - kHeight - kShownOffset);
}

TEST(NotifierSlide, StepsAndDelaysFollowTheSkinAndTheTimes) {
  const SlidePlan up = PlanSlide({0, 0, 1024, 738}, 1024, 768, kWidth, kHeight, 500, 500);
  EXPECT_EQ(up.steps, kHeight / 2);
  EXPECT_EQ(up.showDelayMs, 500 / 80);
  EXPECT_EQ(up.hideDelayMs, 500 / 80);
  const SlidePlan sideways = PlanSlide({60, 0, 1024, 768}, 1024, 768, kWidth, kHeight, 1130, 226);
  EXPECT_EQ(sideways.steps, kWidth / 2);
  EXPECT_EQ(sideways.showDelayMs, 10);
  EXPECT_EQ(sideways.hideDelayMs, 2);
  // A skin too small to step still slides (no division by zero).
  const SlidePlan tiny = PlanSlide({0, 0, 1024, 738}, 1024, 768, 1, 1, 500, 500);
  EXPECT_EQ(tiny.steps, 1);
}

TEST(NotifierSlide, SlidingOutEndsExactlyWhereItStarted) {
  for (const Rect workArea :
       {Rect{0, 0, 1024, 738}, Rect{60, 0, 1024, 768}, Rect{0, 0, 964, 768}, Rect{0, 30, 1024, 768}}) {
    for (const int height : {kHeight, kHeight + 1}) {  // an odd size overshoots by one pixel on the way in
      const SlidePlan plan = PlanSlide(workArea, 1024, 768, kWidth + (height - kHeight), height, 500, 500);
      Point current = plan.start;
      while (StepIn(plan, kWidth + (height - kHeight), height, current)) {}
      int moves = 0;
      while (StepOut(plan, current)) ++moves;
      EXPECT_EQ(current, plan.start);
      EXPECT_GE(moves, plan.steps);
    }
  }
}

}  // namespace
