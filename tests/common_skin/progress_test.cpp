/*
 * Tests the gradient progress bar by grabbing it as an image and checking pixel colours. The cases
 * are: an empty bar at and beyond the range bounds, one-pixel colour steps, colours given in
 * low-byte-red order, equal start and end colours, centred percentage text, and range and step
 * defaults.
 */
#include "common/skin/CGradientProgressCtrl.h"

#include "skin_fixture.h"

using common::CGradientProgressCtrl;

namespace {

using GradientProgress = SkinTest;

QImage Shown(CGradientProgressCtrl& bar) { return bar.grab().toImage(); }

// Stops at the first pixel that differs; an image with no pixels gives true.
bool AllPixels(const QImage& image, const QColor& color) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != color) return false;
  return true;
}

TEST_F(GradientProgress, EmptyAtTheBoundsAndOutside) {
  CGradientProgressCtrl bar;
  bar.resize(120, 12);
  bar.SetBkColor(0x00FF00);
  // At the lower bound, the upper bound and past it, every pixel is the palette's button colour
  // rather than the green set as background.
  const QColor buttonFace = bar.palette().color(QPalette::Button);
  bar.SetRange(1, 7);
  EXPECT_EQ(bar.GetPos(), 1);
  EXPECT_TRUE(AllPixels(Shown(bar), buttonFace));
  bar.SetPos(7);
  EXPECT_TRUE(AllPixels(Shown(bar), buttonFace));
  bar.SetPos(8);  // the secure deletion sets one past the end when a file is done
  EXPECT_TRUE(AllPixels(Shown(bar), buttonFace));
  bar.SetPos(4);
  EXPECT_FALSE(AllPixels(Shown(bar), buttonFace));
}

TEST_F(GradientProgress, BandsStepFromTheStartColourAndStopPastThePosition) {
  // Red to blue: 255 steps of one pixel on a 255-pixel bar.
  CGradientProgressCtrl bar;
  bar.resize(255, 10);
  bar.SetBkColor(0x00FF00);  // green
  bar.SetRange(0, 100);
  // The default start is red and the default end is blue. 50/100 of 255 is 127.5, truncated to
  // 127. Red falls and blue rises by one per pixel, so pixel 100 is (155, 0, 100).
  bar.SetPos(50);  // filled width 127
  const QImage image = Shown(bar);
  EXPECT_EQ(image.pixelColor(0, 5), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(100, 5), QColor(155, 0, 100));
  EXPECT_EQ(image.pixelColor(127, 5), QColor(128, 0, 127));  // the band that passes the position is drawn
  EXPECT_EQ(image.pixelColor(128, 5), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(254, 9), QColor(0, 255, 0));
}

TEST_F(GradientProgress, ColoursAreColorRefValues) {
  // The secure deletion's per-file bar: 0xFFD793 to 0xC25A00 on white.
  CGradientProgressCtrl bar;
  bar.resize(200, 8);
  // 0xFFD793 is read with its low byte as red, which gives QColor(0x93, 0xD7, 0xFF) at pixel 0.
  bar.SetStartColor(0xFFD793);
  bar.SetEndColor(0xC25A00);
  bar.SetBkColor(0xFFFFFF);
  bar.SetRange(1, 7);
  bar.SetPos(4);
  const QImage image = Shown(bar);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(0x93, 0xD7, 0xFF));
  EXPECT_EQ(image.pixelColor(199, 0), QColor(Qt::white));
}

TEST_F(GradientProgress, EqualColoursPaintOnlyTheBackground) {
  CGradientProgressCtrl bar;
  bar.resize(90, 10);
  bar.SetStartColor(0x336699);
  bar.SetEndColor(0x336699);
  bar.SetBkColor(0xFFFFFF);
  bar.SetPos(40);
  // With equal colours no band is drawn, even at position 40 of the default 0 to 100 range.
  EXPECT_TRUE(AllPixels(Shown(bar), Qt::white));
}

TEST_F(GradientProgress, PercentageIsWrittenInTheTextColour) {
  CGradientProgressCtrl bar;
  bar.resize(200, 20);
  bar.SetStartColor(0xFFFFFF);
  bar.SetEndColor(0xFEFEFE);
  bar.SetBkColor(0xFFFFFF);
  bar.SetTextColor(0x0000FF);
  bar.SetPos(40);
  // The fill is one step from white and still grabs as all white, so after ShowPercent any red
  // pixel comes from the text.
  EXPECT_TRUE(AllPixels(Shown(bar), Qt::white));
  bar.ShowPercent(true);
  const QImage image = Shown(bar);
  int red = 0;  // smoothed text: count the pixels that are mostly the text colour
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y) {
      const QColor pixel = image.pixelColor(x, y);
      // Loose thresholds accept anti-aliased edge pixels of the text.
      if (pixel.red() > 200 && pixel.green() < 110 && pixel.blue() < 110) ++red;
    }
  EXPECT_GT(red, 10);
  // Centred: nothing drawn near the ends.
  for (int y = 0; y < image.height(); ++y) {
    EXPECT_EQ(image.pixelColor(5, y), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(194, y), QColor(Qt::white));
  }
}

TEST_F(GradientProgress, RangeAndSteps) {
  CGradientProgressCtrl bar;
  // The defaults are range 0 to 100 and position 0. StepIt adds a default step of 10, and SetRange
  // moves that position 10 up to the new lower bound of 20.
  EXPECT_EQ(bar.GetLower(), 0);
  EXPECT_EQ(bar.GetUpper(), 100);
  EXPECT_EQ(bar.GetPos(), 0);
  bar.StepIt();
  EXPECT_EQ(bar.GetPos(), 10);
  bar.SetRange(20, 30);
  EXPECT_EQ(bar.GetPos(), 20);
}

}  // namespace
