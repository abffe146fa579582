#pragma once
// A stand-in for a wineserver running on a prefix: a helper program holds the record lock a running
// server holds on its lock file (in the user's own server folder, as Debian's Wine lays it out: a
// /tmp/wine-<id>/server-<device>-<inode>/lock whose top folder the prefix's file "wineserver"
// names), so the platform sees a server until
// the stand-in ends. The helper is the registry tests' program (`hold-lock FILE READY RELEASE`); a
// test target that uses this names it, as the registry tests do, in REGISTRY_HELPER.
#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.h"

namespace testsupport {

// The folder a wineserver serving the prefix keeps below top (/tmp/wine-<id>):
// top/server-<device hex>-<inode hex>, from the prefix folder's device and inode.
std::filesystem::path WineserverFolder(const std::filesystem::path& top, const std::filesystem::path& prefix);

// The user's own server folder for the prefix, made as Debian's Wine makes it: /tmp/<topName> (topName
// "wine-..."), named in the prefix's file "wineserver", and its server folder, which is returned.
std::filesystem::path MakeOwnWineserverFolder(const std::filesystem::path& prefix, const std::string& topName);

class RunningWineserver {
 public:
  RunningWineserver(const std::filesystem::path& prefix, const std::string& helperProgram);
  // A server holding the given lock file (made when missing), wherever it lies: another user's
  // folder, say. The folders are the caller's.
  RunningWineserver(const std::filesystem::path& prefix, const std::string& helperProgram,
                    const std::filesystem::path& lockFile);
  ~RunningWineserver();
  RunningWineserver(const RunningWineserver&) = delete;
  RunningWineserver& operator=(const RunningWineserver&) = delete;

  // Lets the lock go and waits until no server is seen on the prefix.
  void Stop();

 private:
  void HoldLock(const std::filesystem::path& lockFile, const std::string& helperProgram);

  ScratchFolder scratch_;
  std::filesystem::path prefix_;
  std::filesystem::path serverTop_;
  bool stopped_ = false;
};

}  // namespace testsupport
