/*
 * Checks the skinned button and the picture strip behind it. A strip holds four equal cells side
 * by side, or one when four-state is off. CBackGrdButton takes one cell's size and picks the cell
 * from its selected, pressed and hover state, while CBackGrdBmp draws one cell leaving the
 * transparent colour out. CPicture reports each kind of loading failure in its own error box.
 */
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "common/skin/CBackGrdBmp.h"
#include "common/skin/CBackGrdButton.h"
#include "common/skin/CPicture.h"
#include "skin_fixture.h"

using common::CBackGrdBmp;
using common::CBackGrdButton;

namespace {

// Cells are 0 normal, 1 hover, 2 pressed, 3 selected; pressed with hover stays 2, and selected
// wins over both.
TEST(ButtonCell, SelectedBeatsPressedBeatsHover) {
  struct Case {
    bool selected, pressed, hover;
    int cell;
  };
  const Case cases[] = {{false, false, false, 0}, {false, false, true, 1}, {false, true, false, 2},
                        {false, true, true, 2},   {true, false, false, 3}, {true, true, true, 3},
                        {true, false, true, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(CBackGrdButton::CellIndex(c.selected, c.pressed, c.hover), c.cell) << c.selected << c.pressed << c.hover;
}

using Button = SkinTest;

// SetBitmap resizes to one cell and keeps the top-left corner; 2303 loaded with four-state off
// keeps its whole 131-pixel width as one cell.
TEST_F(Button, TakesTheSizeOfOneCellAndKeepsItsCorner) {
  CBackGrdButton button;
  button.move(40, 50);
  ASSERT_TRUE(button.SetBitmap(2204));
  EXPECT_EQ(button.size(), QSize(131, 54));
  EXPECT_EQ(button.pos(), QPoint(40, 50));
  CBackGrdButton single;
  ASSERT_TRUE(single.SetBitmap(2303, common::kButtonFaceType, common::kSkinTransparentColor, false));
  EXPECT_EQ(single.size(), QSize(131, 86));
}

// Enter, press, release and leave give cells 0, 1, 2, 1, 0; after release the mouse is still
// inside, so hover returns.
TEST_F(Button, HoverPressAndLeaveChooseTheCell) {
  CBackGrdButton button;
  ASSERT_TRUE(button.SetBitmap(2253));
  button.show();
  EXPECT_EQ(button.CurrentCellIndex(), 0);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&button, &enter);
  EXPECT_EQ(button.CurrentCellIndex(), 1);
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(button.CurrentCellIndex(), 2);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(button.CurrentCellIndex(), 1);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&button, &leave);
  EXPECT_EQ(button.CurrentCellIndex(), 0);
  EXPECT_FALSE(button.IsHovered());
}

// A selected button swallows clicks and shows cell 3; clearing the selection makes it clickable
// again.
TEST_F(Button, SelectedButtonCannotBeClicked) {
  CBackGrdButton button;
  ASSERT_TRUE(button.SetBitmap(2204));
  button.show();
  QSignalSpy clicks(&button, &QAbstractButton::clicked);
  button.SetSelected();
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_EQ(button.CurrentCellIndex(), 3);
  button.ClearSelected();
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(Button, PaintsItsCellAndShowsItsTooltip) {
  CBackGrdButton button;
  ASSERT_TRUE(button.SetBitmap(2253));
  button.SetToolTipText(QStringLiteral("검사"));
  EXPECT_EQ(button.toolTip(), QStringLiteral("검사"));
  const QImage strip = common::CurrentResourceModule()->Picture(2253, common::kButtonFaceType);
  button.SetSelected();
  const QImage shown = button.grab().toImage();
  // The middle of the button shows the middle of the selected cell.
  const QPoint middle(button.width() / 2, button.height() / 2 - 8);
  // Cell 3's matching pixel lies three button widths to the right of the same point.
  EXPECT_EQ(shown.pixelColor(middle), strip.pixelColor(middle + QPoint(3 * button.width(), 0)));
}

using Strip = SkinTest;

// CellWidthFor divides by four only in four-state: 10 gives 2 with the flag and 10 without.
TEST_F(Strip, WithoutTheFourStateFlagTheWholeWidthIsOneCell) {
  CBackGrdBmp strip;
  ASSERT_TRUE(strip.Load(2204, common::kButtonFaceType, false));
  EXPECT_EQ(strip.CellWidth(), strip.Width());
  ASSERT_TRUE(strip.Load(2204, common::kButtonFaceType, true));
  EXPECT_EQ(strip.CellWidth(), strip.Width() / 4);
  EXPECT_EQ(CBackGrdBmp::CellWidthFor(10, true), 2);
  EXPECT_EQ(CBackGrdBmp::CellWidthFor(10, false), 10);
}

TEST_F(Strip, TheTransparentColourIsLeftOut) {
  // The test strip is red, blue, green, blue, yellow, blue, white, blue: four cells of two pixels.
  CBackGrdBmp strip;
  ASSERT_TRUE(strip.Load(9000, common::kButtonFaceType, true, testModule.get()));
  ASSERT_EQ(strip.CellWidth(), 2);
  for (int cell = 0; cell < 4; ++cell) {
    QImage target(2, 1, QImage::Format_RGB32);
    target.fill(Qt::black);
    QPainter painter(&target);
    // Each cell's second pixel is blue and left out, so the black fill shows through there.
    strip.Draw(painter, cell, 0, 0, common::kSkinTransparentColor);
    painter.end();
    const QColor expected[] = {Qt::red, Qt::green, Qt::yellow, Qt::white};
    EXPECT_EQ(target.pixelColor(0, 0), expected[cell]) << cell;
    EXPECT_EQ(target.pixelColor(1, 0), QColor(Qt::black)) << cell;
  }
  // Another transparent colour keeps the blue pixels.
  QImage target(2, 1, QImage::Format_RGB32);
  target.fill(Qt::black);
  QPainter painter(&target);
  // With this value the first pixel of cell 0 is left out and the blue one drawn, so the colour is
  // read with red in its low byte.
  strip.Draw(painter, 0, 0, 0, 0x0000FF);
  painter.end();
  EXPECT_EQ(target.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_EQ(target.pixelColor(1, 0), QColor(Qt::blue));
}

using Picture = SkinTest;

// Ids 9999, 9002 and 9001 fail at finding, loading and decoding in turn, each adding a box whose
// text ends in a tab; the count stays three after the good load, so success shows none.
TEST_F(Picture, FailuresAreReportedInTheirOwnBoxes) {
  const std::pair<int, const char*> cases[] = {{9999, "FindResource() Failed\t"},
                                               {9002, "LoadResource() Failed\t"},
                                               {9001, "IPicture interface is not supported\t"}};
  for (const auto& [id, text] : cases) {
    common::CPicture picture;
    EXPECT_FALSE(picture.Load(id, common::kButtonFaceType, testModule.get()));
    EXPECT_FALSE(picture.IsLoaded());
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes().back().text, text);
    EXPECT_EQ(boxes.Boxes().back().caption, "CPicture Error");
    EXPECT_EQ(boxes.Boxes().back().style, common::MB_OK | common::MB_ICONERROR);
  }
  common::CPicture picture;
  ASSERT_TRUE(picture.Load(9000, common::kButtonFaceType, testModule.get()));
  EXPECT_EQ(picture.Width(), 8);
  EXPECT_EQ(picture.Height(), 1);
  EXPECT_EQ(picture.Size(), 80);
  EXPECT_EQ(boxes.Boxes().size(), 3u);
}

}  // namespace
