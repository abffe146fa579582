// Real-time protection of the agent: how long an infected file takes from being written to its row
// in the alarm dialog, and what the agent costs while nothing happens on a drive of many folders.
//
//   bench_sentinel [--files N] [--folders N] [--idle-seconds S] [--flood N] [--held-runs N]
//                  [--work DIR] [--keep]
//
// Latency: N infected files (default 200) written one by one into a temporary machine watched by
// the agent's protection in this process, each waited for in the alarm dialog; median and 95th
// percentile, once with the once-a-second poll of the driver (the agent collects as soon as the
// driver says records wait; the poll is the upper bound) and once with the poll at 10 ms. Held
// copy: the same while the virus history database is open as tunedesk's history window holds it
// (its working copy in the user's temporary folder, held exclusively), median of N runs (default
// 5). Flood: N files (default 250,000; 0 skips it) created as fast as one thread can into a
// watched folder; how many were scanned once, more than once and never, how long until all were,
// and the memory the process grew by meanwhile. Idle: a real sentinel.exe with protection on over a
// drive of N folders (default 10,000); its processor time over S seconds (default 60) and its
// memory, beside an agent with protection off. The machine is shared, so figures vary with its
// other work; the load average is printed with each part.
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/protected_db/protected_db.h"
#include "common/resources/resource_module.h"
#include "platform/filter_driver.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/services.h"
#include "sentinel/sentinel_ids.h"
#include "sentinel/ui/AlramDlg.h"
#include "sentinel/ui/agent_window.h"
#include "sentinel/ui/queued_notices.h"
#include "tools/teskarun-prefix/prefix_creator.h"
#include "tunedesk/virus/virus.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Settings {
  int files = 200;
  int folders = 10000;
  int idleSeconds = 60;
  int flood = 250000;
  int heldRuns = 5;
  bool keep = false;
  fs::path work = "/tmp/teskar-sentinel-bench";
};

const std::string kMarkerHex = "c7d8e9f0a1b2c3d4e5f60718293a4b5c";
constexpr const char* kInstallDir = "C:\\Teskarun\\";

std::string Infected(int number) {
  std::string bytes = "file " + std::to_string(number) + "\n";
  for (size_t at = 0; at + 1 < kMarkerHex.size(); at += 2)
    bytes += char(std::stoi(kMarkerHex.substr(at, 2), nullptr, 16));
  return bytes + "\n" + std::string(4096, 'x');
}

fs::path Host(const std::string& windowsPath) { return platform::resolveWindowsPath(windowsPath).hostPath; }

// InstallDir on drive C: with the agent's module, its history and a signature database.
void Install(const fs::path& prefix) {
  fs::create_directories(Host("C:\\Teskarun\\db"));
  fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "tray_kor.dll", Host("C:\\Teskarun\\tray_kor.dll"));
  fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "db" / "TeskarunVirusSave.xdb",
                Host("C:\\Teskarun\\db\\TeskarunVirusSave.xdb"));
  common::CProtectedDB signatures(virus::AvDatabasePath("C:\\Teskarun", 1), true);
  signatures.Database().ExecuteUpdate(
      "CREATE TABLE virus_info (idx INTEGER, type INTEGER, mode INTEGER, signature TEXT);");
  signatures.Database().ExecuteUpdate("INSERT INTO virus_info VALUES (1, 2, 0, ?);",
                                      {"Teskar.Bench:0:*:" + kMarkerHex});
  std::error_code error;
  fs::create_hard_link(SENTINEL_PROGRAM, Host("C:\\Teskarun\\sentinel.exe"), error);
  if (error) fs::copy_file(SENTINEL_PROGRAM, Host("C:\\Teskarun\\sentinel.exe"));
  (void)prefix;
}

void WriteEnvConf(const std::string& init) {
  std::ofstream(Host("C:\\Teskarun\\env.conf"), std::ios::binary)
      << "CHECK = \"YES/bench\"\r\nENGINE_VER = \"\"\r\nINIT = \"" << init
      << "\"\r\nOPTION = \"\"\r\nOriginalWallpaper = \"\"\r\nPROG_VER = \"\"\r\nSTART = \"\"\r\nWallpaper = \"\"";
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
  return values[at];
}

bool ServeUntil(const std::function<bool()>& predicate, std::chrono::seconds patience = std::chrono::seconds(60)) {
  const auto deadline = Clock::now() + patience;
  while (!predicate()) {
    if (Clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

struct Latencies {
  std::vector<double> total, scanned, shown;  // seconds: write to row, write to scanned, scanned to row
};

// Writes the files one by one into the machine and waits for each in the alarm dialog.
Latencies MeasureLatency(const Settings& settings, std::chrono::milliseconds poll, const std::string& folder) {
  sentinel::QueuedNotices notices;
  sentinel::AgentWindow::Settings agent;
  agent.installDir = kInstallDir;
  agent.caption = "Teskarun";
  agent.initFlags = sentinel::ReadInitFlags("10000000");
  agent.timing.pollPause = poll;
  sentinel::AgentWindow window(agent, notices);
  std::mutex mutex;
  std::map<std::string, Clock::time_point> scannedAt;
  window.Protection().SetScanListener([&](const std::string& path, const virus::ScanOutcome&) {
    std::lock_guard lock(mutex);
    scannedAt[path] = Clock::now();
  });
  if (!window.Create()) throw std::runtime_error("the agent window cannot be made");
  if (!ServeUntil([] { return platform::filterDriverStatus().initialWalkDone; }))
    throw std::runtime_error("the filter driver never finished its walk");

  std::mt19937 random(7);
  std::uniform_int_distribution<int> pause(0, 1000);
  Latencies latencies;
  fs::create_directories(Host(folder));
  for (int i = 0; i < settings.files; ++i) {
    const std::string path = folder + "\\file " + std::to_string(i) + ".exe";
    const size_t before = window.Alarm().Rows().Entries().size();
    const Clock::time_point written = Clock::now();
    std::ofstream(Host(path), std::ios::binary) << Infected(i);
    if (!ServeUntil([&] { return window.Alarm().Rows().Entries().size() > before; }))
      throw std::runtime_error("no alarm for " + path);
    const Clock::time_point shown = Clock::now();
    Clock::time_point scanned;
    {
      std::lock_guard lock(mutex);
      scanned = scannedAt[path];
    }
    latencies.total.push_back(std::chrono::duration<double>(shown - written).count());
    latencies.scanned.push_back(std::chrono::duration<double>(scanned - written).count());
    latencies.shown.push_back(std::chrono::duration<double>(shown - scanned).count());
    // Off the poll's rhythm, so the files meet it at every phase.
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    if (i % 50 == 49) window.Alarm().CloseAlarm();
  }
  window.Protection().Stop();
  return latencies;
}

void ReportLatency(const char* name, const Latencies& latencies) {
  std::printf(
      "  %-36s total median %6.3f s  p95 %6.3f s   (written->scanned median %6.3f s, scanned->row median %6.4f s)\n",
      name, Percentile(latencies.total, 0.5), Percentile(latencies.total, 0.95), Percentile(latencies.scanned, 0.5),
      Percentile(latencies.shown, 0.5));
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// An agent window with protection on, its walk done.
std::unique_ptr<sentinel::AgentWindow> MakeAgent(sentinel::QueuedNotices& notices, std::chrono::milliseconds poll) {
  sentinel::AgentWindow::Settings agent;
  agent.installDir = kInstallDir;
  agent.caption = "Teskarun";
  agent.initFlags = sentinel::ReadInitFlags("10000000");
  agent.timing.pollPause = poll;
  auto window = std::make_unique<sentinel::AgentWindow>(agent, notices);
  if (!window->Create()) throw std::runtime_error("the agent window cannot be made");
  if (!ServeUntil([] { return platform::filterDriverStatus().initialWalkDone; }))
    throw std::runtime_error("the filter driver never finished its walk");
  return window;
}

// The alarm's latency while the virus history database is open as the history window holds it:
// its working copy was just written into the user's temporary folder (so the driver reports it)
// and is held for the window's exclusive use.
std::vector<double> MeasureHeldCopyLatency(const Settings& settings) {
  sentinel::QueuedNotices notices;
  auto window = MakeAgent(notices, std::chrono::milliseconds(1000));
  std::vector<double> latencies;
  fs::create_directories(Host("C:\\users\\bench\\held"));
  for (int run = 0; run < settings.heldRuns; ++run) {
    common::CProtectedDB history("C:\\Teskarun\\db\\TeskarunVirusSave.xdb", false);
    // The window's first reading of it comes before the file the user brings in.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string path = "C:\\users\\bench\\held\\run " + std::to_string(run) + ".exe";
    const size_t before = window->Alarm().Rows().Entries().size();
    const Clock::time_point written = Clock::now();
    std::ofstream(Host(path), std::ios::binary) << Infected(run);
    if (!ServeUntil([&] { return window->Alarm().Rows().Entries().size() > before; }))
      throw std::runtime_error("no alarm for " + path);
    latencies.push_back(std::chrono::duration<double>(Clock::now() - written).count());
    window->Alarm().CloseAlarm();
    // The copy goes with the window, and its retries with it.
    ServeUntil([] { return false; }, std::chrono::seconds(1));
  }
  window->Protection().Stop();
  return latencies;
}

long OwnStatusKib(const std::string& key);

struct FloodFigures {
  int written = 0;
  double writeSeconds = 0, allScannedSeconds = -1;
  int once = 0, more = 0, never = 0;
  long rssBeforeKib = 0, rssPeakKib = 0;
  platform::FilterDriverStatus driver;
};

// Files created as fast as one thread can into a watched folder; each is counted as it is scanned.
FloodFigures MeasureFlood(const Settings& settings) {
  sentinel::QueuedNotices notices;
  auto window = MakeAgent(notices, std::chrono::milliseconds(1000));
  const std::string folder = "C:\\users\\bench\\flood";
  fs::create_directories(Host(folder));
  const fs::path host = Host(folder);
  const std::string prefix = folder + "\\f";
  std::vector<std::atomic<uint8_t>> scans(size_t(settings.flood));
  std::atomic<int> scanned{0};
  window->Protection().SetScanListener([&](const std::string& path, const virus::ScanOutcome&) {
    if (path.compare(0, prefix.size(), prefix) != 0) return;
    const int number = std::atoi(path.c_str() + prefix.size());
    if (number >= 0 && number < settings.flood && scans[size_t(number)]++ == 0) ++scanned;
  });
  FloodFigures figures;
  figures.rssBeforeKib = OwnStatusKib("VmRSS");
  std::atomic<bool> sampling{true};
  std::atomic<long> peak{figures.rssBeforeKib};
  std::thread sampler([&] {
    while (sampling) {
      peak = std::max(peak.load(), OwnStatusKib("VmRSS"));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const Clock::time_point start = Clock::now();
  std::atomic<double> writeSeconds{0};
  std::thread writer([&] {
    for (int i = 0; i < settings.flood; ++i) std::ofstream(host / ("f" + std::to_string(i)), std::ios::binary) << "x";
    writeSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  });
  // The window thread goes on serving while the writer writes; patience ends after a minute
  // without a new file scanned.
  while (scanned < settings.flood) {
    const int before = scanned;
    if (!ServeUntil([&] { return scanned > before || scanned >= settings.flood; }, std::chrono::seconds(60))) break;
  }
  writer.join();
  figures.writeSeconds = writeSeconds;
  figures.written = settings.flood;
  if (scanned >= settings.flood)
    figures.allScannedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A little longer, for any second scan still on its way.
  ServeUntil([] { return false; }, std::chrono::seconds(3));
  sampling = false;
  sampler.join();
  figures.rssPeakKib = peak;
  figures.driver = platform::filterDriverStatus();
  for (auto& count : scans) {
    const int n = count.load();
    if (n == 0)
      ++figures.never;
    else if (n == 1)
      ++figures.once;
    else
      ++figures.more;
  }
  window->Protection().Stop();
  return figures;
}

// ---- idle cost of a real agent ------------------------------------------------------------------

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Processor time of a process in seconds (user + system), from /proc/PID/stat.
double ProcessorSeconds(int pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) user = std::stoull(field);
    if (index == 15) {
      system = std::stoull(field);
      break;
    }
  }
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

long StatusKib(int pid, const std::string& key);
long OwnStatusKib(const std::string& key) { return StatusKib(int(::getpid()), key); }

long StatusKib(int pid, const std::string& key) {
  std::istringstream lines(ReadText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

// The folders the process watches, counted from its inotify descriptors.
size_t WatchedFolders(int pid) {
  size_t watches = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo", error)) {
    std::istringstream lines(ReadText(entry.path()));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("inotify wd:", 0) == 0) ++watches;
  }
  return watches;
}

struct IdleFigures {
  size_t watched = 0;
  double processorPercent = 0;
  long rssKib = 0, peakKib = 0;
};

IdleFigures MeasureIdle(const Settings& settings, bool protection) {
  WriteEnvConf(protection ? "10000000" : "00000000");
  auto started = platform::startProcess(std::string(kInstallDir) + "sentinel.exe /boot");
  if (!started) throw std::runtime_error("sentinel.exe cannot start: " + started.message);
  platform::ProcessHandle& agent = started.process;
  IdleFigures figures;
  const auto deadline = Clock::now() + std::chrono::minutes(5);
  if (protection) {
    while ((figures.watched = WatchedFolders(agent.pid())) < size_t(settings.folders) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } else {
    while (!platform::findWindow("Teskarun::MAIN", "") && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Settled: the walk and the start-up are over.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double before = ProcessorSeconds(agent.pid());
  std::this_thread::sleep_for(std::chrono::seconds(settings.idleSeconds));
  const double after = ProcessorSeconds(agent.pid());
  figures.processorPercent = 100.0 * (after - before) / settings.idleSeconds;
  figures.rssKib = StatusKib(agent.pid(), "VmRSS");
  figures.peakKib = StatusKib(agent.pid(), "VmHWM");
  if (protection) figures.watched = WatchedFolders(agent.pid());
  platform::postMessage(platform::findWindow("Teskarun::MAIN", ""), platform::WM_COMMAND, sentinel::ID_TRAY_EXIT);
  if (!agent.waitForExit(60000)) agent.terminate(9);
  return figures;
}

void ReportIdle(const char* name, const IdleFigures& figures, double seconds) {
  std::printf(
      "  %-36s %6zu folders watched  processor %6.3f %% of one core over %.0f s  memory %6.1f MiB (peak %6.1f MiB)\n",
      name, figures.watched, figures.processorPercent, seconds, figures.rssKib / 1024.0, figures.peakKib / 1024.0);
}

Settings ParseSettings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(option + " needs a value");
      return argv[++i];
    };
    if (option == "--files")
      settings.files = std::stoi(value());
    else if (option == "--folders")
      settings.folders = std::stoi(value());
    else if (option == "--idle-seconds")
      settings.idleSeconds = std::stoi(value());
    else if (option == "--flood")
      settings.flood = std::stoi(value());
    else if (option == "--held-runs")
      settings.heldRuns = std::stoi(value());
    else if (option == "--work")
      settings.work = value();
    else if (option == "--keep")
      settings.keep = true;
    else
      throw std::runtime_error(
          "usage: bench_sentinel [--files N] [--folders N] [--idle-seconds S] [--flood N] [--held-runs N] [--work DIR] "
          "[--keep]");
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  // The agent's requests to the maker's servers go nowhere: a proxy on 127.0.0.1 that refuses them.
  qputenv("http_proxy", QByteArray("http://127.0.0.1:9/"));
  QApplication application(argc, argv);
  try {
    const Settings settings = ParseSettings(argc, argv);
    fs::remove_all(settings.work);
    const fs::path prefix = settings.work / "prefix";
    prefixtool::CreatePrefix(prefix);
    prefixtool::PrefixSelection selection(prefix);
    Install(prefix);
    common::SetCurrentResourceModule(
        common::ResourceModule::Load((fs::path(TESKAR_INSTALL_DIR) / "tray_kor.dll").string()));
    platform::registerFilterDriver("eFilter");

    std::printf(
        "detection latency: %d infected files written one by one, each waited for in the alarm dialog"
        " (load average %s)\n",
        settings.files, LoadAverage().c_str());
    const Latencies withPoll = MeasureLatency(settings, std::chrono::milliseconds(1000), "C:\\users\\bench\\poll 1000");
    ReportLatency("driver polled once a second", withPoll);
    const Latencies fastPoll = MeasureLatency(settings, std::chrono::milliseconds(10), "C:\\users\\bench\\poll 10");
    ReportLatency("driver polled every 10 ms", fastPoll);
    std::printf("  the once-a-second poll's own wait: median %.3f s of the total (the difference of the medians)\n",
                Percentile(withPoll.scanned, 0.5) - Percentile(fastPoll.scanned, 0.5));

    if (settings.heldRuns > 0) {
      std::printf("\nalarm latency with the virus history open as its window holds it (load average %s)\n",
                  LoadAverage().c_str());
      const std::vector<double> held = MeasureHeldCopyLatency(settings);
      std::printf("  %d runs: median %.3f s, slowest %.3f s\n", settings.heldRuns, Percentile(held, 0.5),
                  *std::max_element(held.begin(), held.end()));
    }

    if (settings.flood > 0) {
      std::printf("\nflood: %d files created by one thread into a watched folder (load average %s)\n", settings.flood,
                  LoadAverage().c_str());
      const FloodFigures flood = MeasureFlood(settings);
      std::printf("  written in %.2f s; scanned once %d, more than once %d, never %d; all scanned after %.2f s\n",
                  flood.writeSeconds, flood.once, flood.more, flood.never, flood.allScannedSeconds);
      std::printf("  memory of this process: %.1f MiB before, %.1f MiB at most meanwhile (+%.1f MiB)\n",
                  flood.rssBeforeKib / 1024.0, flood.rssPeakKib / 1024.0,
                  (flood.rssPeakKib - flood.rssBeforeKib) / 1024.0);
      std::printf("  driver: %llu overflows of the system's event queue, %llu walks to catch up, %llu records lost\n",
                  static_cast<unsigned long long>(flood.driver.eventQueueOverflows),
                  static_cast<unsigned long long>(flood.driver.catchUpWalks),
                  static_cast<unsigned long long>(flood.driver.recordsLost));
    }

    std::printf("\nidle cost of sentinel.exe over a drive of %d folders (load average %s)\n", settings.folders,
                LoadAverage().c_str());
    for (int i = 0; i < settings.folders; ++i)
      fs::create_directories(prefix / "drive_c" / "tree" / std::to_string(i / 100) / std::to_string(i % 100));
    const IdleFigures off = MeasureIdle(settings, false);
    ReportIdle("protection off", off, settings.idleSeconds);
    const IdleFigures on = MeasureIdle(settings, true);
    ReportIdle("protection on", on, settings.idleSeconds);

    std::printf("\nclamonacc and clamd: %s\n",
                std::system("command -v clamonacc > /dev/null 2>&1 && command -v clamd > /dev/null 2>&1") == 0
                    ? "installed, but their on-access scan needs fanotify and root set up by hand; not compared here"
                    : "not installed on this machine, and installing them means fetching packages: not compared");
    if (!settings.keep) fs::remove_all(settings.work);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_sentinel: %s\n", error.what());
    return 1;
  }
}
