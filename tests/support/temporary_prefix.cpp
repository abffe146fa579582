#include "tests/support/temporary_prefix.h"

#include <cstdlib>

#include "platform/environment.h"

namespace testsupport {

TemporaryPrefix::TemporaryPrefix() : root_(scratch_.path() / "prefix") {
  if (const char* previous = std::getenv("WINEPREFIX")) previousPrefix_ = previous;
  std::filesystem::create_directories(root_ / "dosdevices");
  std::filesystem::create_directories(root_ / "drive_c" / "windows" / "temp");
  std::filesystem::create_directories(root_ / "drive_c" / "users" / platform::hostUserName() / "Temp");
  std::filesystem::create_directory_symlink("../drive_c", root_ / "dosdevices" / "c:");
  std::filesystem::create_directory_symlink("/", root_ / "dosdevices" / "z:");
  setenv("WINEPREFIX", root_.c_str(), 1);
}

TemporaryPrefix::~TemporaryPrefix() {
  if (previousPrefix_) setenv("WINEPREFIX", previousPrefix_->c_str(), 1);
  else unsetenv("WINEPREFIX");
}

}  // namespace testsupport
