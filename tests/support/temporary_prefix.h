#pragma once
// A fresh machine for one test: a prefix made by the prefix creator in a scratch folder, chosen
// through WINEPREFIX for the test's duration (the previous value comes back when the fixture ends).
#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.h"
#include "tools/teskarun-prefix/prefix_creator.h"

namespace testsupport {

class TemporaryPrefix {
 public:
  explicit TemporaryPrefix(const prefixtool::PrefixOptions& options = {});
  TemporaryPrefix(const TemporaryPrefix&) = delete;
  TemporaryPrefix& operator=(const TemporaryPrefix&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path driveC() const { return root_ / "drive_c"; }
  // The host path of a file below drive_c written with "/" ("windows/temp/a.txt").
  std::filesystem::path onDriveC(const std::string& relative) const { return driveC() / relative; }
  // The name of the prefix's user, whose profile is C:\users\<name>.
  const std::string& userName() const { return userName_; }

 private:
  ScratchFolder scratch_;
  std::string userName_;
  std::filesystem::path root_;
  prefixtool::PrefixSelection selection_;
};

}  // namespace testsupport
