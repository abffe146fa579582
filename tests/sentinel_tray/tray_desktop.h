#pragma once
// A real desktop for the tray icon: an X server (Xvfb) on a display it picks itself and a small
// panel with a notification area (trayer), both started by the test and ended by their process ids.
// Tests skip when either program is missing.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shell_quoted.h"

namespace sentineltest {

namespace fs = std::filesystem;

class TrayDesktop {
 public:
  // Whether Xvfb, trayer and xwininfo are installed.
  static bool Available() { return std::system("command -v Xvfb trayer xwininfo > /dev/null 2>&1") == 0; }

  ~TrayDesktop() {
    StopPanel();
    End(serverPid_);
  }

  // The X server; false when it did not come up.
  bool Start() {
    const fs::path display = scratch_ / "display";
    serverPid_ = Background(
        "Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>" + Quoted(display) + " 2>/dev/null", "xvfb");
    if (!testsupport::eventually([&] { return fs::exists(display) && fs::file_size(display) > 0; })) return false;
    std::string number = testsupport::readFile(display);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    display_ = ":" + number;
    return true;
  }
  const std::string& Display() const { return display_; }

  // The panel at the bottom right; false when it did not come up.
  bool StartPanel() {
    panelPid_ = Background("DISPLAY=" + display_ +
                               " trayer --edge bottom --align right --widthtype request --height 32"
                               " --transparent false --SetDockType true > /dev/null 2>&1",
                           "trayer");
    return testsupport::eventually([&] { return Tree().find("\"panel\"") != std::string::npos; });
  }
  void StopPanel() {
    End(panelPid_);
    panelPid_.clear();
  }

  // The windows of the display as xwininfo lists them.
  std::string Tree() const {
    const fs::path out = scratch_ / "tree";
    std::system(("xwininfo -root -tree -display " + display_ + " > " + Quoted(out) + " 2>/dev/null").c_str());
    return fs::exists(out) ? testsupport::readFile(out) : std::string();
  }
  // Whether the panel holds an icon: below the panel's window, a child window bigger than a pixel.
  bool IconDocked() const {
    std::istringstream lines(Tree());
    std::string line;
    size_t panelIndent = std::string::npos;
    while (std::getline(lines, line)) {
      const size_t indent = line.find_first_not_of(' ');
      if (indent == std::string::npos) continue;
      if (line.find("\"panel\"") != std::string::npos) {
        panelIndent = indent;
        continue;
      }
      if (panelIndent == std::string::npos) continue;
      if (indent <= panelIndent) break;  // past the panel's children
      if (line.compare(indent, 2, "0x") == 0 && line.find(" 1x1+") == std::string::npos) return true;
    }
    return false;
  }

  // A picture of the whole screen.
  void SavePicture(const fs::path& file) const {
    fs::create_directories(file.parent_path());
    std::system(("import -display " + display_ + " -window root " + Quoted(file) + " > /dev/null 2>&1").c_str());
  }

  // Runs the shell command in the background; its process id.
  std::string Background(const std::string& command, const std::string& name) {
    const fs::path pidFile = scratch_ / (name + ".pid");
    std::system(("bash -c " + testsupport::ShellQuoted(command + " & echo $! > " + Quoted(pidFile))).c_str());
    testsupport::eventually([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; });
    std::string pid = fs::exists(pidFile) ? testsupport::readFile(pidFile) : "";
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    return pid;
  }
  static void End(const std::string& pid) {
    if (!pid.empty()) std::system(("kill " + pid + " 2>/dev/null").c_str());
  }

 private:
  static std::string Quoted(const fs::path& path) { return testsupport::ShellQuoted(path.string()); }

  testsupport::ScratchFolder scratch_;
  std::string display_;
  std::string serverPid_, panelPid_;
};

}  // namespace sentineltest
