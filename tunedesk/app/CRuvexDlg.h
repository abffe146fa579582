#pragma once
// tunedesk's main window: one skinned frame (dialog template 120) that holds the six pages side by
// side, shows one of them at a time and switches between them with a column of page buttons.
//
// When it opens it updates the configuration database (migration, update history) and reads the
// latest updates for the first page, both on a worker thread; it removes scratch files when it is
// built and when it is destroyed. Other programs find it by its title (text 5141): a second
// tunedesk asks it to come forward. Its side card (1220) tells whether the agent runs and protects
// in real time, as it is now.
#include <QPointer>
#include <array>
#include <memory>
#include <string>
#include <thread>

#include "common/skin/CSkinnedDialog.h"
#include "tunedesk/app/protection_state.h"
#include "tunedesk/app/start_page.h"
#include "tunedesk/app/upkeep.h"

namespace common {
class CBackGrdButton;
class MessageWindowAdapter;
}  // namespace common

namespace app {

class CCompanionPanels;

class CRuvexDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 120;
  static constexpr int IDS_MAIN_WINDOW_TITLE = 5141;
  // Posted to itself at the end of initialisation: show the start page.
  static constexpr uint32_t WM_SHOW_START_PAGE = 6025;
  // Posted by a second tunedesk that the agent started for a scheduled scan: the virus page shows
  // and starts the scan of the schedule.
  static constexpr uint32_t WM_START_SCHEDULED_SCAN = 6030;
  static constexpr int IDC_MINIMIZE = common::IDC_MINIMIZE;
  static constexpr int IDC_CLOSE = common::IDC_CLOSE;
  // Where every page lies in the window: x and y of its top-left corner; its right edge.
  static constexpr int kPageLeft = 26, kPageTop = 73, kPageRight = 725;
  // The side card and its faces: protection on, protection off, the agent not running, protection
  // partial (folders past the system's watch limit; the card's tip tells how many and what to do).
  static constexpr int IDC_PROTECTION_CARD = 1220;
  static constexpr int kProtectionOnFaceId = 2303, kProtectionOffFaceId = 2304, kAgentNotRunningFaceId = 2305,
                       kProtectionPartialFaceId = 2306;
  static constexpr int IDS_WATCH_LIMIT_ADVICE = 5382;

  explicit CRuvexDlg(std::string installDir, QWidget* parent = nullptr);
  ~CRuvexDlg() override;

  // The page shown when the window opens (before it opens).
  void SetStartPage(int page) { currentPage_ = page; }
  // The start page is the virus page, opened for a scheduled scan (before the window opens).
  void RequestScheduledScan() { scheduledScanAtStart_ = true; }
  // 0 before the first switch; 3 while the spyware page shows for a scheduled result.
  int CurrentPage() const { return currentPage_; }

  // The window of a page (3 gives the spyware page's); nullptr for numbers without a page.
  QWidget* PageWindow(int page) const;
  // The button that switches to a page (3 gives the spyware page's); nullptr for others.
  common::CBackGrdButton* PageButton(int page) const;

  // Places the page, shows it instead of the current one and marks its button.
  void SwitchToPage(int page);

  // Whether the start-up work of the worker (database upkeep, update list) has reached the window.
  bool StartupWorkDone() const { return startupWorkDone_; }

  // What the side card shows; the agent counts as not running until it was first looked for.
  ProtectionState ShownProtectionState() const { return shownProtection_; }

 signals:
  void startupWorkFinished();

 protected:
  // Close (1005) posts a close message to the window, as the system command it stands for.
  void CloseCommand() override;
  void customEvent(QEvent* event) override;
  // Closing (the close button, the system's close) is refused while the secure-deletion page wipes
  // (the page says why).
  void reject() override;

 private:
  struct PageSlot {
    Page page;
    int buttonId;
    QPointer<QWidget> window;
  };
  struct StartupWork;

  void CreatePages();
  void ConnectButtons();
  void ListenForSecondInstances();
  void StartStartupWork();
  void FinishStartupWork(const StartupWork& work);
  void ShowStartPage();
  void ComeForward();
  void StartScheduledScan();
  void ShowProtectionState(ProtectionState state, const platform::FilterWatchState& coverage = {});
  const PageSlot* Slot(int page) const;

  std::string installDir_;
  int currentPage_ = kNoPage;
  std::array<PageSlot, 6> pages_;
  CCompanionPanels* companions_ = nullptr;
  std::unique_ptr<common::MessageWindowAdapter> messageWindow_;
  std::thread startupWorker_;
  bool startupWorkDone_ = false;
  bool scheduledScanAtStart_ = false;
  ProtectionState shownProtection_ = ProtectionState::AgentNotRunning;
  std::unique_ptr<ProtectionWatch> protectionWatch_;
};

}  // namespace app
