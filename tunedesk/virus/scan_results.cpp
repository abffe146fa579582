/*
 * Every member takes the one mutex, so the scan's worker and the window thread never see a row
 * half written; Row and Rows return copies taken under the lock.
 */
#include "tunedesk/virus/scan_results.h"

#include "platform/windows_path.h"

namespace virus {

// Integer division rounds down: 1500 bytes show "1 KB", and anything under 1024 shows "0 KB".
std::string VirusScanResult::SizeText() const { return std::to_string(size / 1024) + " KB"; }

void SplitPath(const std::string& path, std::string* folder, std::string* fileName) {
  *folder = platform::folderOf(path);
  *fileName = platform::leafName(path);
}

size_t VirusResultList::Count() const {
  std::lock_guard lock(mutex_);
  return rows_.size();
}

VirusScanResult VirusResultList::Row(size_t index) const {
  std::lock_guard lock(mutex_);
  // at throws for an index past the end, unlike the two setters, which ignore it.
  return rows_.at(index);
}

std::vector<VirusScanResult> VirusResultList::Rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

size_t VirusResultList::Append(VirusScanResult row) {
  std::lock_guard lock(mutex_);
  rows_.push_back(std::move(row));
  // The index is taken under the same lock as the push, so another Append cannot shift it.
  return rows_.size() - 1;
}

void VirusResultList::Clear() {
  std::lock_guard lock(mutex_);
  rows_.clear();
}

void VirusResultList::SetChecked(size_t index, bool checked) {
  std::lock_guard lock(mutex_);
  if (index < rows_.size()) rows_[index].checked = checked;
}

void VirusResultList::SetTreatment(size_t index, TreatmentState state) {
  std::lock_guard lock(mutex_);
  if (index < rows_.size()) rows_[index].treatment = state;
}

}  // namespace virus
