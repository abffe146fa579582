#pragma once
// A fresh machine for one test: a prefix in a scratch folder, chosen through WINEPREFIX for the
// test's duration (the previous value comes back when the fixture ends).
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/scratch_folder.h"

namespace testsupport {

class TemporaryPrefix {
 public:
  TemporaryPrefix();
  ~TemporaryPrefix();
  TemporaryPrefix(const TemporaryPrefix&) = delete;
  TemporaryPrefix& operator=(const TemporaryPrefix&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path driveC() const { return root_ / "drive_c"; }
  // The host path of a file below drive_c written with "/" ("windows/temp/a.txt").
  std::filesystem::path onDriveC(const std::string& relative) const { return driveC() / relative; }

 private:
  ScratchFolder scratch_;
  std::filesystem::path root_;
  std::optional<std::string> previousPrefix_;
};

}  // namespace testsupport
