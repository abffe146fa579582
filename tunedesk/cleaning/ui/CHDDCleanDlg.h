#pragma once
// The disk cleaner's dialog (template 122), run modally from the cleaning page. Half a second after
// it opens, a worker walks the fixed drives and lists the junk files; the clean button removes the
// ticked ones after a confirmation showing their number and size, to the recycle bin when the
// dialog's setting says so. It cannot be closed while busy (text 5003).
#include <memory>

#include "tunedesk/cleaning/cleaning.h"
#include "tunedesk/cleaning/ui/cleaner_window.h"

namespace cleaning {

class DiskFileModel;

class CHDDCleanDlg : public CleanerWindow {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 122;

  // engine: the session the dialog drives, the caller's; it outlives the dialog.
  explicit CHDDCleanDlg(DiskCleaner& engine, QWidget* parent = nullptr);
  ~CHDDCleanDlg() override;

  const DiskFileModel& Files() const { return *files_; }
  DiskFileModel& Files() { return *files_; }

 private:
  class WindowSink;

  void CleanCommand();
  void StopCommand();
  void StartCancelled() override;
  void Render(const DiskCounters& counters);
  void Ended(const DiskSummary& summary);

  DiskCleaner& engine_;
  DiskFileModel* files_;
  bool cleaning_ = false;
  std::unique_ptr<WindowSink> sink_;
  std::unique_ptr<DiskSink> queued_;
};

}  // namespace cleaning
