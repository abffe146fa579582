// Every page of the main window lies in its place as a panel that keeps the window frame's bottom
// margin and outline and rounds its lower corner, instead of running into the window's edge.
#include <QCoreApplication>
#include <QDir>
#include <QImage>

#include "common/env_config/EnvConfig.h"
#include "tests/app_mainwindow/main_window_installation.h"
#include "tunedesk/app/CRuvexDlg.h"
#include "tunedesk/app/tunedesk_context.h"

namespace {

using app::CRuvexDlg;

constexpr int kMainBackgroundId = 2202;
// The gap between the title bar and the pages, which the bottom keeps at least.
constexpr int kTitleBarBottom = 64;

class PagePanel : public apptest::MainWindowInstallation {};

TEST_F(PagePanel, EveryPageKeepsTheFramesBottomMarginOutlineAndRoundedCorner) {
  const QImage frame = common::CurrentResourceModule()->Picture(kMainBackgroundId, common::kBackgroundType);
  ASSERT_FALSE(frame.isNull());
  for (const int page : {1, 2, 4, 6, 8, 9}) {
    SCOPED_TRACE(page);
    CRuvexDlg window(kInstallDir);
    window.SetStartPage(page);
    window.show();
    ASSERT_TRUE(ServeEventsUntil([&] { return window.StartupWorkDone() && window.CurrentPage() == page; }));
    const QImage shown = window.grab().toImage();
    const int bottom = window.height() - 1;
    if (page == 1) {
      QDir().mkpath(QStringLiteral(TESKAR_TEST_PICTURES));
      EXPECT_TRUE(shown.save(QStringLiteral(TESKAR_TEST_PICTURES "/main_window_panel.png")));
    }
    const auto frameShows = [&](int x, int y) { return shown.pixelColor(x, y) == frame.pixelColor(x, y); };

    // The window's own bottom outline runs under the whole page.
    for (int x = CRuvexDlg::kPageLeft; x < CRuvexDlg::kPageRight; ++x) ASSERT_TRUE(frameShows(x, bottom)) << x;
    // Above it, the frame's margin, as deep as the gap under the title bar at least.
    const int middle = (CRuvexDlg::kPageLeft + CRuvexDlg::kPageRight) / 2;
    int panelBottom = bottom;
    while (panelBottom > CRuvexDlg::kPageTop && frameShows(middle, panelBottom)) --panelBottom;
    EXPECT_GE(bottom - panelBottom, CRuvexDlg::kPageTop - kTitleBarBottom);
    for (int y = panelBottom + 1; y <= bottom; ++y)
      for (int x = CRuvexDlg::kPageLeft; x < CRuvexDlg::kPageRight; ++x) ASSERT_TRUE(frameShows(x, y)) << x << "," << y;
    // The panel's lower left corner is rounded: its corner pixel is the frame's, the row a little
    // further in is the panel's.
    EXPECT_TRUE(frameShows(CRuvexDlg::kPageLeft, panelBottom));
    EXPECT_FALSE(frameShows(CRuvexDlg::kPageLeft + 20, panelBottom));
    EXPECT_FALSE(frameShows(CRuvexDlg::kPageLeft, panelBottom - 20));
  }
}

}  // namespace
