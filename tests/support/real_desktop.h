#pragma once
// A real X desktop for window tests that the offscreen platform cannot show: an X server (Xvfb) on a
// free display number and, when asked, a small window manager (openbox), both started by the test
// and ended by their process ids. Input goes through the X server as a user's would (xdotool, over
// the server's test extension), and window places are read back from the server (xwininfo), not from
// the toolkit, which only believes what it was last told.
//
// Every program comes from scripts/install-deps.sh; a test whose programs are missing fails and
// names them (Missing), it is never skipped. Every wait is bounded, so a server or manager that never
// comes up fails the test instead of holding CI.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace testsupport {

// A window's place on the screen as the X server has it.
struct ScreenPlace {
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;  // mapped and shown
  int CentreX() const { return x + width / 2; }
  int CentreY() const { return y + height / 2; }
};

class RealDesktop {
 public:
  enum class Manager { None, Openbox };

  // The programs of the desktop (the X server, the tools and, for Openbox, the window manager) that
  // are not installed, separated by blanks; empty when all are there.
  static std::string Missing(Manager manager);

  RealDesktop() = default;
  ~RealDesktop();  // ends the manager, then the server
  RealDesktop(const RealDesktop&) = delete;
  RealDesktop& operator=(const RealDesktop&) = delete;

  // Starts the server (1024x768, 24 bits) and the manager; false when either did not come up
  // (Failure says why, with what the program said).
  bool Start(Manager manager);
  const std::string& Failure() const { return failure_; }
  // ":N", for DISPLAY.
  const std::string& Display() const { return display_; }
  bool HasManager() const { return !managerPid_.empty(); }

  // Runs xdotool with the arguments (already quoted for the shell) on this display and waits for it;
  // true when it succeeded. xdotool returns once the X server has the input, not once a program
  // has handled it.
  bool Input(const std::string& arguments) const;
  // Where the pointer is, from the server.
  std::optional<std::pair<int, int>> PointerPosition() const;

  // The window's outer place (with the manager's frame when it has one, whose top-left corner the
  // toolkit reports as the window's frame position); nullopt when the server does not know it.
  std::optional<ScreenPlace> WindowPlace(unsigned long long windowId) const;
  // The place of the window's own area (inside any frame).
  std::optional<ScreenPlace> ClientPlace(unsigned long long windowId) const;

  // Another program on this display (a shell command), as a user runs one beside the suite; its
  // process id, empty when it did not start. EndProgram ends it by that id.
  std::string StartProgram(const std::string& command);
  void EndProgram(std::string& pid) const { End(pid); }

  // A picture of the whole screen, from the server.
  bool SavePicture(const std::filesystem::path& file) const;

 private:
  std::string Background(const std::string& command, const std::string& name, const std::string& environment) const;
  std::string Capture(const std::string& command) const;
  void WatchForTheTestsEnd(const std::string& pid);
  bool StartOn(int number, Manager manager);
  bool Fail(const std::string& what, const std::filesystem::path& log);
  static bool WaitWhileRunning(const std::string& pid, const std::function<bool()>& condition);
  static bool Running(const std::string& pid);
  static void End(std::string& pid);

  ScratchFolder scratch_;
  std::string display_;
  std::string serverPid_, managerPid_;
  std::string failure_;
  std::vector<std::string> watchers_;
  int programsStarted_ = 0;
};

}  // namespace testsupport
