// teskarun-scan: scans folders and files of the machine with the suite's own engine, signatures,
// walk rules, scan cache and scan history, and prints what it finds.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/command_line/command_line.h"
#include "common/message_box.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "tools/teskarun-prefix/prefix_choice.h"
#include "tunedesk/virus/virus.h"

namespace {

using common::UsageError;

// These are the exit statuses as the usage text lists them; kMostWorkers is the upper bound for
// --workers.
constexpr int kClean = 0;
constexpr int kFound = 1;
constexpr int kError = 2;
constexpr unsigned kMostWorkers = 256;

const char* const kUsage = R"(Usage:
  teskarun-scan [--options WORD] [--workers N] [--quiet] [--prefix DIR | --all-prefixes] TARGET...
  teskarun-scan --help

Scans the running programs of the machine, then each TARGET (a folder or a file), with the
signatures of InstallDir\DB\TeskarunAVnn.xdb. Each clean file is recorded in the scan cache of
InstallDir\db\TeskarunVirusSave.xdb, and the scan appends a row to its scan history.

Prints one line per detection: the virus name, a TAB and the Windows path of the file. Then a
summary line, unless --quiet.

Options:
  --options WORD  The scan option word (decimal, or hexadecimal with 0x), bits of:
                    0x0001  only archives and files of risky types
                    0x0010  skip files unchanged since they were last found clean
                    0x0100  record the scan as a whole-tree scan
                    0x1000  scan the files in the roots of the local drives (no TARGET needed)
                  Default 0: every file of the targets.
  --workers N     Scan at most N files at once (default: one per processor and one more). The
                  output, the scan cache and the history are the same whatever N.
  --quiet         No summary line.
  --prefix DIR    The machine in DIR instead of the one in $WINEPREFIX.
  --all-prefixes  Every machine of the user, as teskarun-prefix list finds them, one after the
                  other, each after a line "prefix  PATH  MANAGER". A machine with a wineserver
                  running is skipped and said so; one that fails is said so and the others are
                  still scanned.
  --help          Show this text.

TARGETs are Windows paths of the machine in $WINEPREFIX (default ~/.wine), or host paths. A
TARGET that is or lies behind a link leading out of its drive is skipped, and said so.
Exit status: 0 nothing found, 1 something found, 2 error (no machine, no signatures, no scan
history database, a missing target, a scan ended by an error, wrong usage). With --all-prefixes:
the highest status of the machines (a skipped one counts 2).
)";

// A word of 0 scans every file of the targets. A workers value of 0 means --workers was not given,
// and it is passed unchanged to SetScanWorkers.
struct Options {
  unsigned word = 0;
  unsigned workers = 0;
  bool quiet = false;
  bool help = false;
  std::vector<std::string> targets;
  std::optional<std::string> prefix;
  bool allPrefixes = false;
};

unsigned ParseWord(const std::string& option, const std::string& text) {
  char* end = nullptr;
  // Base 0 lets strtoul read "0x1010" as 4112 and "16" as 16. It also reads a leading 0 as octal,
  // so "010" gives 8.
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  // Empty text must be rejected separately: strtoul then stops at the terminator, and the *end
  // test alone would accept it. Trailing text such as "12k" and values beyond 32 bits are refused.
  if (text.empty() || *end != '\0' || value > 0xFFFFFFFFul) throw UsageError(option + " needs a number, not " + text);
  return static_cast<unsigned>(value);
}

Options ParseOptions(int argc, char** argv) {
  common::CommandLine line(true);
  line.Flag("--help").Flag("--quiet").Valued("--options", "a number").Valued("--workers", "a number");
  line.Valued("--prefix", "a folder").Flag("--all-prefixes");
  line.Read(argc, argv);
  Options options;
  options.help = line.Has("--help");
  options.quiet = line.Has("--quiet");
  options.targets = line.Words();
  options.prefix = line.Value("--prefix");
  options.allPrefixes = line.Has("--all-prefixes");
  // Each pair from Given() is parsed and assigned in turn, so when an option appears more than
  // once, the last pair wins.
  for (const auto& [option, value] : line.Given()) {
    if (option == "--options") {
      options.word = ParseWord(option, value);
    } else if (option == "--workers") {
      options.workers = ParseWord(option, value);
      // 0 is refused because Options uses 0 for "not given". For example, --workers 300 fails with
      // the range message.
      if (options.workers == 0 || options.workers > kMostWorkers)
        throw UsageError("--workers needs a number from 1 to " + std::to_string(kMostWorkers));
    }
  }
  // Drive mode scans the roots of the local drives, so it needs no TARGET. --help also needs none.
  if (!options.help && options.targets.empty() && !(options.word & virus::kOptionDriveMode))
    throw UsageError("no TARGET given");
  return options;
}

// A target as the suite spells it: a Windows path, host paths turned into the Windows path of the
// drive that holds them.
std::string WindowsTarget(const std::string& target) {
  // Any text whose second character is a colon is taken as a Windows path, such as "C:\Windows" or
  // "C:foo". "/tmp/x" and "docs" are made absolute, normalized and mapped to the drive that holds
  // them.
  const bool windowsPath = target.size() >= 2 && target[1] == ':';
  if (windowsPath) return target;
  return platform::toWindowsPath(std::filesystem::absolute(target).lexically_normal());
}

// Detections go to standard output as they are found; nothing else of the window is shown.
class ConsoleSink : public virus::VirusScanSink {
 public:
  // The lock keeps lines from different calls from interleaving. The flush makes each detection
  // appear at once, even when output is piped.
  void RowAdded(size_t, const virus::VirusScanResult& row) override {
    std::lock_guard lock(output_);
    std::cout << row.virusName << '\t' << row.Path() << '\n' << std::flush;
  }
  // Every message the session would show is answered with OK without being shown, so the scan
  // never waits for a user.
  int ShowMessage(int, unsigned) override { return common::IDOK; }
  void UnknownKind(const virus::SignatureRow& row) override {
    std::lock_guard lock(output_);
    std::cerr << "teskarun-scan: AV database " << row.fileNumber << ", row " << row.idx << ": unknown signature type "
              << row.type << '\n';
  }

 private:
  std::mutex output_;
};

int Run(const Options& options) {
  if (const std::string missing = platform::missingPrefixText(); !missing.empty()) {
    std::cerr << "teskarun-scan: " << missing << '\n';
    return kError;
  }
  std::vector<std::string> targets;
  // All targets are checked before the install folder or the engine is touched. A target leading
  // outside the machine is only skipped, but a missing one ends the whole run with status 2.
  for (const std::string& target : options.targets) {
    const std::string windows = WindowsTarget(target);
    // A link whose target leaves its drive (the profile's Desktop and Documents lead to the host's
    // home) is never followed: the target is named as skipped, not scanned as if empty or missing.
    const platform::PathResolution resolution = platform::resolveWindowsPath(windows);
    // This catches either a link on the way to the target, or a target that is itself a link,
    // leading out of its drive. leafIsForeignLink is read only when the resolution succeeded.
    if (resolution.fault == platform::PathFault::ThroughForeignLink || (resolution && resolution.leafIsForeignLink)) {
      std::cerr << "teskarun-scan: " << target << ": skipped: leads outside the machine\n";
      continue;
    }
    if (!platform::fileExists(windows)) {
      std::cerr << "teskarun-scan: " << target << ": no such file or folder\n";
      return kError;
    }
    targets.push_back(windows);
  }

  const std::string installDir = platform::installDir();
  // Without the machine's own folder the scan could not keep its history (the reason is written).
  if (!platform::installDirProblem().empty()) return kError;
  ConsoleSink sink;
  virus::CVirusScanSession scan(installDir, options.word, sink);
  scan.SetScanWorkers(options.workers);
  // Loading comes before this check, and the check comes before StartScan, so without signatures
  // the run stops before any file is recorded as clean.
  scan.LoadEngine();
  // A scan without signatures would call every file clean.
  if (!scan.Engine().IsBuilt()) {
    std::cerr << "teskarun-scan: no signatures: " << scan.LoadReport().error << '\n';
    return kError;
  }
  scan.StartScan(targets);
  scan.WaitForWorkers();
  const virus::ScanSummary& summary = scan.Summary();
  // A scan that never started is reported against the history database's path.
  if (!summary.started) {
    std::cerr << "teskarun-scan: " << virus::VirusHistoryPath(installDir) << ": " << scan.StartError() << '\n';
    return kError;
  }
  if (!options.quiet) {
    // filesSkipped also counts the files not scanned whole and the unreadable ones, so those are
    // subtracted. For example, 10 skipped, 2 not whole and 3 unreadable print 5 unchanged.
    const size_t unchanged = summary.filesSkipped - summary.filesNotWhole - summary.filesUnreadable;
    std::cout << "Scanned " << summary.filesScanned << " files, skipped " << unchanged << " unchanged, "
              << summary.filesNotWhole << " not scanned whole and " << summary.filesUnreadable
              << " not regular or unreadable, found " << summary.detections << (summary.stopped ? " (stopped)" : "")
              << '\n';
  }
  // Any result other than 2, or a history that was not written, makes the run an error even after
  // detections were printed. The summary's own error text is used when it has one.
  if (summary.result != 2 || !summary.historyWritten) {
    std::cerr << "teskarun-scan: " << (summary.error.empty() ? "the scan ended by an error" : summary.error) << '\n';
    return kError;
  }
  return summary.detections ? kFound : kClean;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    if (options.help) {
      std::cout << kUsage;
      return kClean;
    }
    // The machine is chosen before any Run and kept until main returns. With --all-prefixes, each
    // machine gets its heading and then its own Run, and RunOnEveryPrefix combines the statuses.
    const prefixtool::PrefixOption chosen(options.prefix, options.allPrefixes);
    if (!options.allPrefixes) return Run(options);
    return prefixtool::RunOnEveryPrefix(
        "teskarun-scan", [](const prefixtool::FoundPrefix& prefix) { std::cout << prefixtool::PrefixHeading(prefix); },
        [&] { return Run(options); });
  } catch (const UsageError& error) {
    // Usage errors go to ShowUsageError with the usage text. These include a bad number, an
    // out-of-range --workers and a missing TARGET.
    return common::ShowUsageError("teskarun-scan", error, kUsage);
  } catch (const std::exception& error) {
    // Any other exception ends with status 2, the error status of the usage text.
    std::cerr << "teskarun-scan: " << error.what() << '\n';
    return kError;
  }
}
