#pragma once
// The history cleaner's dialog (template 118), run modally from the cleaning page. The user ticks
// categories and presses run; a worker counts what the run would remove, the confirmation shows
// that number, and a worker ends the browser and treats the ticked categories in order. Category 1
// is always switched off. It cannot be closed while busy (text 5013).
#include <memory>
#include <vector>

#include "tunedesk/cleaning/cleaning.h"
#include "tunedesk/cleaning/ui/cleaner_window.h"

namespace cleaning {

class CHisCleanDlg : public CleanerWindow {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 118;

  // engine: the session the dialog drives, the caller's; it outlives the dialog.
  explicit CHisCleanDlg(HistoryCleaner& engine, QWidget* parent = nullptr);
  ~CHisCleanDlg() override;

  // The boxes as they are ticked now.
  HistorySelection Selection() const;

 private:
  class WindowSink;

  void RunCommand();
  void PreviewReady(const HistorySelection& selection, size_t items);
  void Render(const HistoryCounters& counters);
  void Ended(const HistorySummary& summary);

  HistoryCleaner& engine_;
  std::unique_ptr<WindowSink> sink_;
  std::unique_ptr<HistorySink> queued_;
};

}  // namespace cleaning
