#include "tests/support/real_desktop.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/processes.h"
#include "tests/support/peer_process.h"
#include "tests/support/shell_quoted.h"

namespace testsupport {
namespace fs = std::filesystem;

namespace {

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

// The number after "label" in xwininfo's report; nullopt when the label is missing.
std::optional<long long> NumberAfter(const std::string& report, const std::string& label, int base = 10) {
  const size_t at = report.find(label);
  if (at == std::string::npos) return std::nullopt;
  try {
    return std::stoll(report.substr(at + label.size()), nullptr, base);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<ScreenPlace> PlaceOf(const std::string& report) {
  const auto x = NumberAfter(report, "Absolute upper-left X:");
  const auto y = NumberAfter(report, "Absolute upper-left Y:");
  const auto width = NumberAfter(report, "Width:");
  const auto height = NumberAfter(report, "Height:");
  if (!x || !y || !width || !height) return std::nullopt;
  return ScreenPlace{int(*x), int(*y), int(*width), int(*height), report.find("IsViewable") != std::string::npos};
}

}  // namespace

std::string RealDesktop::Missing(Manager manager) {
  std::vector<std::string> programs = {"Xvfb", "xdotool", "xwininfo", "xprop", "xmessage", "import"};
  if (manager == Manager::Openbox) programs.push_back("openbox");
  std::string missing;
  for (const std::string& program : programs)
    if (std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) != 0)
      missing += (missing.empty() ? "" : " ") + program;
  return missing;
}

RealDesktop::~RealDesktop() {
  for (std::string& watcher : watchers_) End(watcher);
  End(managerPid_);
  End(serverPid_);
}

bool RealDesktop::Start(Manager manager) {
  // Display numbers are tried from one that depends on this process, so tests started together
  // seldom ask for the same one; a number in use (its lock file there, or the server refusing it) or
  // a desktop that does not come up passes to the next. The server is never left to pick a number
  // itself: servers choosing at once remove each other's sockets.
  const int first = 100 + int(platform::currentProcessId() % 800);
  for (int number = first, attempts = 0; number < first + 40 && attempts < 5; ++number) {
    if (fs::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
        fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
      continue;
    ++attempts;
    if (StartOn(number, manager)) return true;
    End(managerPid_);
    End(serverPid_);
    display_.clear();
  }
  return false;
}

bool RealDesktop::StartOn(int number, Manager manager) {
  const std::string tag = std::to_string(number);
  const fs::path displayFile = scratch_ / ("display" + tag);
  const fs::path serverLog = scratch_ / ("xvfb" + tag + ".log");
  serverPid_ = Background("Xvfb :" + tag + " -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>" +
                              ShellQuoted(displayFile.string()) + " > " + ShellQuoted(serverLog.string()) + " 2>&1",
                          "xvfb" + tag, "");
  if (serverPid_.empty()) return Fail("Xvfb did not start", serverLog);
  WatchForTheTestsEnd(serverPid_);
  // The server writes its display number once it accepts clients.
  if (!WaitWhileRunning(serverPid_, [&] { return fs::exists(displayFile) && Trimmed(readFile(displayFile)) == tag; }))
    return Fail("Xvfb did not come up on display :" + tag, serverLog);
  display_ = ":" + tag;
  if (manager == Manager::None) return true;

  // The manager's own files stay in the test's folder; no session manager is asked for.
  const fs::path home = scratch_ / "home";
  const fs::path managerLog = scratch_ / ("openbox" + tag + ".log");
  const fs::path managerReady = scratch_ / ("openbox" + tag + ".ready");
  fs::create_directories(home);
  // The manager runs the start-up command once it has taken the screen and handles windows; its
  // mark on the root window comes earlier, while a window mapped then may wait unshown.
  managerPid_ =
      Background("openbox --sm-disable --startup " + ShellQuoted("touch " + ShellQuoted(managerReady.string())) +
                     " > " + ShellQuoted(managerLog.string()) + " 2>&1",
                 "openbox" + tag,
                 "HOME=" + ShellQuoted(home.string()) + " XDG_CONFIG_HOME=" + ShellQuoted((home / ".config").string()) +
                     " XDG_CACHE_HOME=" + ShellQuoted((home / ".cache").string()));
  if (managerPid_.empty()) return Fail("openbox did not start", managerLog);
  WatchForTheTestsEnd(managerPid_);
  if (!WaitWhileRunning(managerPid_, [&] {
        return fs::exists(managerReady) &&
               Capture("xprop -root -display " + display_ + " _NET_SUPPORTING_WM_CHECK").find("window id") !=
                   std::string::npos;
      }))
    return Fail("openbox did not take the screen " + display_, managerLog);
  return true;
}

bool RealDesktop::Fail(const std::string& what, const fs::path& log) {
  std::string said = fs::exists(log) ? Trimmed(readFile(log)) : std::string();
  if (said.size() > 600) said = "..." + said.substr(said.size() - 600);
  failure_ = what + (said.empty() ? std::string() : ": " + said);
  return false;
}

bool RealDesktop::WaitWhileRunning(const std::string& pid, const std::function<bool()>& condition) {
  // Generous: a loaded machine starts an X server slowly. Looked at every 100 ms, since each look
  // may start a program; a program that ended ends the wait at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (!Running(pid) || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

bool RealDesktop::Running(const std::string& pid) {
  // Gone, or only a zombie waiting for its reaper, counts as ended.
  const fs::path status = fs::path("/proc") / pid / "stat";
  if (!fs::exists(status)) return false;
  const std::string line = readFile(status);
  const size_t end = line.rfind(')');
  return end == std::string::npos || end + 2 >= line.size() || line[end + 2] != 'Z';
}

bool RealDesktop::Input(const std::string& arguments) const {
  return std::system(("DISPLAY=" + display_ + " xdotool " + arguments + " > /dev/null 2>&1").c_str()) == 0;
}

std::optional<std::pair<int, int>> RealDesktop::PointerPosition() const {
  const std::string report = Capture("DISPLAY=" + display_ + " xdotool getmouselocation");
  const auto x = NumberAfter(report, "x:");
  const auto y = NumberAfter(report, "y:");
  if (!x || !y) return std::nullopt;
  return std::make_pair(int(*x), int(*y));
}

std::optional<ScreenPlace> RealDesktop::ClientPlace(unsigned long long windowId) const {
  return PlaceOf(Capture("xwininfo -display " + display_ + " -id " + std::to_string(windowId)));
}

std::optional<ScreenPlace> RealDesktop::WindowPlace(unsigned long long windowId) const {
  // Up the tree to the child of the root: the manager's frame, or the window itself without one.
  unsigned long long window = windowId;
  for (int depth = 0; depth < 16; ++depth) {
    const std::string tree = Capture("xwininfo -display " + display_ + " -children -id " + std::to_string(window));
    const auto root = NumberAfter(tree, "Root window id: ", 16);
    const auto parent = NumberAfter(tree, "Parent window id: ", 16);
    if (!root || !parent) return std::nullopt;
    if (*parent == *root) {
      std::optional<ScreenPlace> place = ClientPlace(window);
      // The frame is shown exactly when the window in it is.
      if (place && window != windowId) {
        const std::optional<ScreenPlace> inner = ClientPlace(windowId);
        place->viewable = inner && inner->viewable;
      }
      return place;
    }
    window = (unsigned long long)*parent;
  }
  return std::nullopt;
}

std::string RealDesktop::StartProgram(const std::string& command) {
  return Background(command + " > /dev/null 2>&1", "program" + std::to_string(programsStarted_++), "");
}

bool RealDesktop::SavePicture(const fs::path& file) const {
  fs::create_directories(file.parent_path());
  return std::system(
             ("import -display " + display_ + " -window root " + ShellQuoted(file.string()) + " > /dev/null 2>&1")
                 .c_str()) == 0;
}

std::string RealDesktop::Background(const std::string& command, const std::string& name,
                                    const std::string& environment) const {
  const fs::path pidFile = scratch_ / (name + ".pid");
  const std::string display = display_.empty() ? "" : "export DISPLAY=" + display_ + "; ";
  std::system(("bash -c " +
               ShellQuoted(display + environment + " " + command + " & echo $! > " + ShellQuoted(pidFile.string())))
                  .c_str());
  if (!eventually([&] { return fs::exists(pidFile) && !Trimmed(readFile(pidFile)).empty(); })) return {};
  return Trimmed(readFile(pidFile));
}

void RealDesktop::WatchForTheTestsEnd(const std::string& pid) {
  // A test process ended from outside (a time-out of the test runner) never runs its destructors:
  // this watcher ends the program once the test process is gone. It is ended first when the
  // program is ended normally.
  const std::string test = std::to_string(platform::currentProcessId());
  const std::string watcher =
      Background("( while kill -0 " + test + " && kill -0 " + pid + "; do sleep 1; done 2>/dev/null; kill " + pid +
                     " 2>/dev/null ) > /dev/null 2>&1",
                 "watch" + pid, "");
  if (!watcher.empty()) watchers_.push_back(watcher);
}

std::string RealDesktop::Capture(const std::string& command) const {
  const fs::path out = scratch_ / "capture";
  fs::remove(out);
  std::system(("( " + command + " ) > " + ShellQuoted(out.string()) + " 2>/dev/null").c_str());
  return fs::exists(out) ? readFile(out) : std::string();
}

void RealDesktop::End(std::string& pid) {
  if (pid.empty()) return;
  std::system(("kill " + pid + " 2>/dev/null").c_str());
  // Gone before the next test starts its own.
  eventually([&] { return !Running(pid); });
  pid.clear();
}

}  // namespace testsupport
