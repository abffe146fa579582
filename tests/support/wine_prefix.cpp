/*
 * Runs Wine tools as child processes for tests, with an environment that has no display, no debug
 * output and a given locale. WinePrefixCopy gives each test its own copy of a fixture prefix made
 * by wineboot. runWine and the registry helpers run one tool to its end, then stop the prefix's
 * wineserver unless a RealWineserver holds that prefix, as the shared set heldPrefixes records.
 * WineProgram runs a program in the background until it is ended by its id.
 */
#include "tests/support/wine_prefix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "platform/hive_text.h"
#include "platform/hive_wineserver.h"
#include "tests/support/peer_process.h"

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// How long one Wine tool may take before the test gives up on it and ends it; only a bound.
constexpr auto kWinePatience = std::chrono::seconds(120);

// The host environment with Wine made headless and quiet, on the prefix, in the locale.
std::vector<std::string> wineEnvironment(const fs::path& prefix, const std::string& locale) {
  // Host entries starting with these names are dropped; WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES
  // and LC_ALL are then set anew, while DISPLAY, WAYLAND_DISPLAY and WINELOADER stay unset.
  static const std::vector<std::string> kReplaced = {
      "DISPLAY=", "WAYLAND_DISPLAY=", "WINEPREFIX=", "WINEDEBUG=", "WINEDLLOVERRIDES=", "LC_ALL=", "WINELOADER="};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    // Each name is matched at position 0 together with its '=', so DISPLAY= does not drop
    // WAYLAND_DISPLAY and does not drop a longer name such as DISPLAY2.
    for (const auto& name : kReplaced) replaced = replaced || text.rfind(name, 0) == 0;
    if (!replaced) environment.push_back(text);
  }
  environment.push_back("WINEPREFIX=" + prefix.string());
  environment.push_back("WINEDEBUG=-all");
  // No Mono or Gecko: Wine would offer to download them in a dialog nobody answers.
  environment.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
  environment.push_back("LC_ALL=" + locale);
  return environment;
}

// The pointers point into the strings' own buffers, so texts must outlive the result and stay
// unchanged; the trailing null ends the list as argv and envp require.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts program with the arguments; its output goes to outputFd when that is not -1.
pid_t spawn(std::vector<std::string> command, std::vector<std::string> environment, int outputFd) {
  // The child's standard input is /dev/null, so no tool waits for input; with an outputFd,
  // standard output and standard error both go to it, and the child's extra copy is closed.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outputFd != -1) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outputFd);
  }
  pid_t pid = -1;
  const auto argv = pointersTo(command);
  const auto envp = pointersTo(environment);
  const int failure = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) {
    // On failure the test is marked failed and -1 is returned, which every caller here treats as
    // no process.
    ADD_FAILURE() << "cannot start " << command[0] << ": error " << failure;
    return -1;
  }
  return pid;
}

int exitCodeFrom(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Runs the command to its end, within the patience (past it the process is killed by its id). The
// output is read until the process ended, not until the pipe closes: a wineserver it started may
// hold the pipe for as long as it lingers.
WineRun runToEnd(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
  int pipeFds[2];
  // O_NONBLOCK lets a read on an empty pipe return at once instead of blocking while a lingering
  // wineserver holds the write end.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make a pipe");
  const pid_t pid = spawn(command, environment, pipeFds[1]);
  ::close(pipeFds[1]);
  WineRun run;
  // Drains whatever the pipe holds now; read returns -1 on an empty pipe and 0 once every writer
  // has closed, and either ends the loop.
  const auto readWhatWaits = [&] {
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(got));
  };
  const auto deadline = std::chrono::steady_clock::now() + kWinePatience;
  int status = 0;
  // Each pass waits up to 50 ms for output, drains it and checks, without blocking, whether the
  // process has ended; when spawn gave -1, the loop is skipped.
  while (pid != -1) {
    pollfd readable{pipeFds[0], POLLIN, 0};
    ::poll(&readable, 1, 50);
    readWhatWaits();
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      run.exitCode = exitCodeFrom(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << command[0] << " " << (command.size() > 1 ? command[1] : "") << " did not end; ended it";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
  }
  readWhatWaits();
  ::close(pipeFds[0]);
  // Carriage returns are dropped, so Wine's CRLF lines compare equal to plain text such as the
  // "ok\n" that wineStarts expects.
  std::string withoutCr;
  for (char c : run.output)
    if (c != '\r') withoutCr += c;
  run.output = withoutCr;
  return run;
}

std::string loaderPath(WineLoader loader) { return loader == WineLoader::Wine64 ? "/usr/lib/wine/wine64" : "wine"; }

// The prefixes a RealWineserver of this test holds.
std::set<fs::path>& heldPrefixes() {
  static std::set<fs::path> prefixes;
  return prefixes;
}

// The first entry under drive_c/users other than Public, in directory order, is the user; a
// missing folder yields an empty name.
std::string firstUserOf(const fs::path& prefix) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(prefix / "drive_c" / "users", error))
    if (entry.path().filename() != "Public") return entry.path().filename().string();
  return {};
}

}  // namespace

// Converts a host path to an absolute path with backslashes after Z:, so /tmp/a.reg becomes
// Z:\tmp\a.reg.
std::string WinePath(const fs::path& hostPath) {
  std::string name = "Z:" + fs::absolute(hostPath).string();
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

fs::path WineFixturePrefix() {
  const fs::path prefix = TESKAR_WINE_FIXTURE_PREFIX;
  if (!fs::exists(prefix / "system.reg"))
    throw std::runtime_error("no prefix made by wineboot at " + prefix.string() +
                             ": run the tests through ctest (ctest -L wine), which makes it first");
  return prefix;
}

WinePrefixCopy::WinePrefixCopy() : root_(scratch_.path() / "prefix") {
  // cp -a keeps modes, times and the symbolic links wineboot made in the user's folders, which
  // linkUsersFoldersTo relies on.
  const std::vector<std::string> copy = {"cp", "-a", WineFixturePrefix().string(), root_.string()};
  const WineRun copied = runToEnd(copy, wineEnvironment(root_, "C.UTF-8"));
  if (copied.exitCode != 0) throw std::runtime_error("cannot copy the Wine prefix: " + copied.output);
  userName_ = firstUserOf(root_);
  selection_.emplace(root_);
}

WinePrefixCopy::~WinePrefixCopy() {
  // The selection ends before the server is stopped; endWineSession needs no selection, since it
  // puts WINEPREFIX into the tool's own environment.
  selection_.reset();
  endWineSession(root_);
}

// Re-points each symbolic link in the user's folder that leads into $HOME to the same place below
// home, creating the target folders. With HOME=/home/u, Desktop -> /home/u/Desktop becomes Desktop
// -> home/Desktop, and a link to /home/u itself points to home. Returns the names of the links
// moved.
std::vector<std::string> WinePrefixCopy::linkUsersFoldersTo(const fs::path& home) const {
  const char* hostHome = std::getenv("HOME");
  if (!hostHome || !*hostHome) throw std::runtime_error("HOME is not set: the links wineboot made cannot be told");
  const fs::path realHome = fs::path(hostHome).lexically_normal();
  std::vector<std::string> moved;
  for (const fs::directory_entry& entry : fs::directory_iterator(driveC() / "users" / userName_)) {
    if (!entry.is_symlink()) continue;
    const fs::path target = fs::read_symlink(entry.path()).lexically_normal();
    const fs::path below = target.lexically_relative(realHome);
    // An empty relative path (the paths cannot be related) or one that starts with .. means the
    // target lies outside HOME, and the link is left as it is.
    if (below.empty() || *below.begin() == "..") continue;
    const fs::path newTarget = below == "." ? home : (home / below).lexically_normal();
    fs::create_directories(newTarget);
    fs::remove(entry.path());
    fs::create_directory_symlink(newTarget, entry.path());
    moved.push_back(entry.path().filename().string());
  }
  return moved;
}

WineRun runWine(const fs::path& prefix, const std::vector<std::string>& arguments, const WineOptions& options) {
  std::vector<std::string> command = {loaderPath(options.loader)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  WineRun run = runToEnd(command, wineEnvironment(prefix, options.locale));
  // Without a RealWineserver on the prefix, the server this run started is ended, so none lingers
  // between runs.
  if (!heldPrefixes().count(prefix)) endWineSession(prefix);
  return run;
}

WineRun regeditImport(const fs::path& prefix, const fs::path& regFile) {
  return runWine(prefix, {"regedit", "/s", WinePath(regFile)});
}

std::string regeditExport(const fs::path& prefix, const std::string& key) {
  ScratchFolder scratch;
  const fs::path file = scratch / "export.reg";
  const WineRun run = runWine(prefix, {"regedit", "/e", WinePath(file), key});
  if (!fs::exists(file)) {
    ADD_FAILURE() << "Wine's regedit exported nothing of " << key << ": " << run.output;
    return {};
  }
  const std::string bytes = readFile(file);
  std::string text = bytes;
  // A leading 0xFF 0xFE marks a UTF-16 little-endian export: units are built low byte first from
  // the bytes after the mark and converted to UTF-8, and a trailing odd byte is dropped. Any other
  // file is taken as it is.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string units;
    for (size_t at = 2; at + 1 < bytes.size(); at += 2)
      units +=
          static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
    text = platform::hive::toUtf8(units);
  }
  std::string withoutCr;
  for (char c : text)
    if (c != '\r') withoutCr += c;
  return withoutCr;
}

WineRun regQuery(const fs::path& prefix, const std::string& key, const std::optional<std::string>& value) {
  std::vector<std::string> arguments = {"reg", "query", key};
  // An empty value name asks for the key's default value with /ve, a non-empty name for that value
  // with /v, and no value for the whole key.
  if (value && value->empty()) arguments.push_back("/ve");
  if (value && !value->empty()) arguments.insert(arguments.end(), {"/v", *value});
  return runWine(prefix, arguments);
}

bool wineStarts(const fs::path& prefix) {
  const WineRun run = runWine(prefix, {"cmd", "/c", "echo", "ok"}, {.loader = WineLoader::Wine});
  return run.exitCode == 0 && run.output == "ok\n";
}

void endWineSession(const fs::path& prefix) {
  // A prefix already deleted is skipped; otherwise wineserver -k is run on the prefix named by
  // WINEPREFIX in the tool's environment.
  if (!fs::exists(prefix)) return;
  runToEnd({"wineserver", "-k"}, wineEnvironment(prefix, "C.UTF-8"));
}

WineProgram::WineProgram(const fs::path& prefix, const std::vector<std::string>& arguments,
                         const WineOptions& options) {
  std::vector<std::string> command = {loaderPath(options.loader)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_ = spawn(command, wineEnvironment(prefix, options.locale), devNull);
  ::close(devNull);
}

WineProgram::~WineProgram() {
  if (pid_ == -1 || !running()) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool WineProgram::running() {
  if (pid_ == -1 || ended_) return false;
  // ended_ remembers that the child has been reaped, since a later waitpid on the same id would
  // not report it again.
  ended_ = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
  return !ended_;
}

RealWineserver::RealWineserver(const fs::path& prefix) : prefix_(prefix) {
  // -p keeps the server alive without clients and -f keeps it in the foreground, so pid_ is the
  // server itself and can be waited for; recording the prefix makes runWine leave this server
  // running.
  pid_ = spawn({"wineserver", "-p", "-f"}, wineEnvironment(prefix, "C.UTF-8"), -1);
  heldPrefixes().insert(prefix_);
  EXPECT_TRUE(eventually([&] { return platform::hive::runningWineserverLock(prefix_).has_value(); }))
      << "no wineserver came up on " << prefix_;
}

RealWineserver::~RealWineserver() { Stop(); }

void RealWineserver::Stop() {
  if (pid_ == -1) return;
  // The prefix is released first, so later runWine calls end their sessions again; the server is
  // killed only when wineserver -k fails to end it in time.
  heldPrefixes().erase(prefix_);
  endWineSession(prefix_);
  const bool ended = eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; });
  if (!ended) {
    ADD_FAILURE() << "the wineserver " << pid_ << " did not end on wineserver -k; killed it";
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

}  // namespace testsupport
