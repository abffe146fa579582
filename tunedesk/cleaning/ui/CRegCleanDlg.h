#pragma once
// The registry cleaner's dialog (template 112), run modally from the cleaning page. Half a second
// after it opens, a worker backs up the whole registry and lists the open/save dialog history;
// the repair button removes the ticked entries after a confirmation showing how many, and only
// when that backup was made whole. It cannot be closed while busy (text 5013).
#include <memory>

#include "tunedesk/cleaning/cleaning.h"
#include "tunedesk/cleaning/ui/cleaner_window.h"

namespace cleaning {

class RegistryEntryModel;

class CRegCleanDlg : public CleanerWindow {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 112;

  // engine: the session the dialog drives, the caller's; it outlives the dialog.
  explicit CRegCleanDlg(RegistryCleaner& engine, QWidget* parent = nullptr);
  ~CRegCleanDlg() override;

  const RegistryEntryModel& Entries() const { return *entries_; }
  RegistryEntryModel& Entries() { return *entries_; }

 private:
  class WindowSink;

  void StartScan();
  void RepairCommand();
  void StopCommand();
  void StartCancelled() override;
  void Render(const RegistryCounters& counters);
  void Ended(const RegistrySummary& summary);

  RegistryCleaner& engine_;
  RegistryEntryModel* entries_;
  bool repairing_ = false;
  std::unique_ptr<WindowSink> sink_;
  std::unique_ptr<RegistrySink> queued_;
};

}  // namespace cleaning
