/*
 * Tests the label widget in two ways: through its static band-colour function, and by rendering
 * widgets to images for the background, border, text, flash, link and font settings. Each TEST_F
 * uses the skin fixture, so the application and resource module exist before any widget is built.
 */
#include "common/skin/CLabel.h"

#include "skin_fixture.h"

using common::CLabel;

namespace {

using Label = SkinTest;

TEST(LabelGradient, BandsStepInFixedPoint) {
  // Black to 0x0000FF (red 255) in 10 bands: red steps by 25.5, kept as 6528/256 per band.
  EXPECT_EQ(CLabel::GradientBandColor(0x000000, 0x0000FF, 0, 10), QColor(0, 0, 0));
  // Fractions are truncated: band 1 is 6528/256 = 25.5, giving 25. Band 9 is 58752/256 = 229.5,
  // giving 229. 0x0000FF yields red, so the low byte is red.
  EXPECT_EQ(CLabel::GradientBandColor(0x000000, 0x0000FF, 1, 10), QColor(25, 0, 0));
  EXPECT_EQ(CLabel::GradientBandColor(0x000000, 0x0000FF, 9, 10), QColor(229, 0, 0));
  // Falling parts: 255 * 256 - 5 * 6528 = 32640, which is 127.5 and kept as 127.
  EXPECT_EQ(CLabel::GradientBandColor(0xFF0000, 0x000000, 5, 10), QColor(0, 0, 127));
}

TEST_F(Label, GradientBackgroundReachesTheRightEdge) {
  CLabel label;
  // The band width is 103/100 = 1, and the remainder goes to the last band. Pixel 102 therefore
  // still shows band 99 and not the bare background.
  label.resize(103, 10);  // 100 bands of one pixel, the last one three wide
  label.SetBkGradient(0x000000, 0xFFFFFF);
  const QImage image = label.grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 5), QColor(0, 0, 0));
  EXPECT_EQ(image.pixelColor(102, 5), CLabel::GradientBandColor(0x000000, 0xFFFFFF, 99, 100));
}

TEST_F(Label, SolidBackgroundBorderAndText) {
  CLabel label;
  label.resize(60, 20);
  // The setters return the label, so they chain.
  label.SetBkColor(0x00FF00).SetBorder(true).SetTextColor(0x0000FF).SetText(QStringLiteral("가"));
  const QImage image = label.grab().toImage();
  // With the border on, the corner pixel is black, and row 1 at column 30 already shows the green
  // background.
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(30, 1), QColor(0, 255, 0));
  EXPECT_EQ(label.text(), QStringLiteral("가"));
}

TEST_F(Label, FlashAndLinkModes) {
  CLabel label;
  label.FlashText(true);
  EXPECT_EQ(label.FlashMode(), CLabel::Flash::Text);
  label.FlashBackground(true);
  EXPECT_EQ(label.FlashMode(), CLabel::Flash::Background);
  // Text and background flashing share one mode value: each call replaces the other, and switching
  // off returns to None with the phase shown.
  label.FlashBackground(false);
  EXPECT_EQ(label.FlashMode(), CLabel::Flash::None);
  EXPECT_FALSE(label.FlashPhaseHidden());

  label.SetText(QStringLiteral("mailto:help@teskarun.example")).SetLink(true);
  EXPECT_TRUE(label.IsLink());
  EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
  // Until SetLinkTarget is called, the link target is the label's text.
  EXPECT_EQ(label.LinkTarget(), QStringLiteral("mailto:help@teskarun.example"));
  label.SetLinkTarget(QStringLiteral("http://www.teskarun.example/"));
  EXPECT_EQ(label.LinkTarget(), QStringLiteral("http://www.teskarun.example/"));
}

TEST_F(Label, FontSettersChangeTheFont) {
  CLabel label;
  label.SetFontName(QStringLiteral("NanumGothic"))
      .SetFontSize(14)
      .SetFontBold(true)
      .SetFontItalic(true)
      .SetFontUnderline(true);
  EXPECT_EQ(label.font().family(), QStringLiteral("NanumGothic"));
  EXPECT_EQ(label.font().pointSize(), 14);
  EXPECT_TRUE(label.font().bold());
  EXPECT_TRUE(label.font().italic());
  EXPECT_TRUE(label.font().underline());
}

}  // namespace
