#pragma once
// The result list of a scan: one row per detection, read by the window and the treatment, written
// by the scan. Rows are shared between the window thread and one worker, so every access locks.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace virus {

// The treatment column of a row.
enum class TreatmentState {
  None,      // not treated: the column is empty
  Treating,  // being treated: the folder column shows text 5297 meanwhile
  Treated,   // text 5099
  Failed,    // text 5100
};

struct VirusScanResult {
  bool checked = true;
  std::string virusName;   // "Win32." and the engine's name for files and executables; the engine's
                           // name alone for modules
  std::string fileName;    // with extension
  std::string folder;      // without a trailing backslash
  std::uint64_t size = 0;  // bytes
  TreatmentState treatment = TreatmentState::None;

  std::string Path() const { return folder + "\\" + fileName; }
  // Column 4: whole kilobytes, rounded down, then " KB".
  std::string SizeText() const;
};

// Splits a Windows path into its folder (no trailing backslash) and file name.
void SplitPath(const std::string& path, std::string* folder, std::string* fileName);

class VirusResultList {
 public:
  size_t Count() const;
  VirusScanResult Row(size_t index) const;
  std::vector<VirusScanResult> Rows() const;
  // The index of the new row.
  size_t Append(VirusScanResult row);
  void Clear();
  // Both are ignored for an index past the end.
  void SetChecked(size_t index, bool checked);
  void SetTreatment(size_t index, TreatmentState state);

 private:
  mutable std::mutex mutex_;
  std::vector<VirusScanResult> rows_;
};

}  // namespace virus
