// teskarun-report: writes the system report of the machine (its processes, startup programs,
// services, browser extensions and further autostart points) to a file or to standard output,
// exactly as surveyor sends it as sysinfo.dat, without sending anything.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/command_line/command_line.h"
#include "common/string_table/module_texts.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "surveyor/report/system_report.h"
#include "tools/teskarun-prefix/prefix_choice.h"

namespace {

using common::UsageError;

// These are the two statuses the usage text lists; with --all-prefixes the status comes from
// RunOnEveryPrefix instead.
constexpr int kWritten = 0;
constexpr int kError = 2;
// This is a Windows path of the machine, checked through platform::directoryExists rather than as
// a host path.
constexpr const char* kSystemDrive = "C:\\";

const char* const kUsage = R"(Usage:
  teskarun-report [--output FILE] [--module FILE] [--prefix DIR]
  teskarun-report [--module FILE] --all-prefixes
  teskarun-report --help

Collects the system report of the machine in $WINEPREFIX (default ~/.wine): the running programs
and their modules, the startup folders and Run keys, the services, downloaded controls, browser
helpers and toolbars, the product's own settings and the further autostart points with the files
they name. The text is exactly the report file sysinfo.dat that the support request sends: a line
of eight section lengths, then the eight sections, every line ended by CR LF. Nothing is sent.

Options:
  --output FILE  Write the report to FILE (a host path or a Windows path of the machine), replacing
                 it whole. Default: standard output.
  --module FILE  The language module whose text 5206 names the browser toolbars.
                 Default: kor.dll in the folder of this program.
  --prefix DIR   The machine in DIR instead of the one in $WINEPREFIX.
  --all-prefixes The report of every machine of the user, as teskarun-prefix list finds them, on
                 standard output, each after a line "prefix  PATH  MANAGER". A machine with a
                 wineserver running is skipped and said so; one that fails is said so and the
                 others are still reported.
  --help         Show this text.

Exit status: 0 the report was written, 2 error (no machine, no language module, the output
cannot be written, wrong usage). With --all-prefixes: 2 when any machine was skipped or failed.
)";

// Each optional stays empty when its option was not given.
struct Options {
  std::optional<std::string> output;
  std::optional<std::string> module;
  std::optional<std::string> prefix;
  bool allPrefixes = false;
  bool help = false;
};

Options ParseOptions(int argc, char** argv) {
  common::CommandLine line(false);
  line.Flag("--help").Valued("--output", "a file").Valued("--module", "a file");
  line.Valued("--prefix", "a folder").Flag("--all-prefixes");
  line.Read(argc, argv);
  Options options;
  options.help = line.Has("--help");
  options.output = line.Value("--output");
  options.module = line.Value("--module");
  options.prefix = line.Value("--prefix");
  options.allPrefixes = line.Has("--all-prefixes");
  // This is thrown as a UsageError, so main shows it together with the usage text.
  if (options.allPrefixes && options.output)
    throw UsageError("--output and --all-prefixes cannot be combined: the reports go to standard output");
  return options;
}

// A path as the suite spells it: a Windows path as given, a host path through the drive that holds it.
std::string WindowsPath(const std::string& path) {
  // A Windows path is a drive letter, a colon and a slash or backslash. "C:\out\r.txt" is kept as
  // given, while "C:r.txt" and "out/../r.txt" are treated as host paths: made absolute, normalized
  // and mapped to the drive that holds them.
  const bool windowsPath = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  return windowsPath ? path : platform::toWindowsPath(std::filesystem::absolute(path).lexically_normal());
}

int Run(const Options& options) {
  // An empty text means a machine was found; otherwise the text says why not.
  if (const std::string missing = platform::missingPrefixText(); !missing.empty()) {
    std::cerr << "teskarun-report: " << missing << '\n';
    return kError;
  }
  // Without the machine's drive C: every section would come out empty, as if nothing were installed.
  if (!platform::directoryExists(kSystemDrive)) {
    std::cerr << "teskarun-report: no machine at " << platform::prefixRoot().string() << " (it has no drive C:)\n";
    return kError;
  }
  // A --module path also goes through WindowsPath, so a host path works. Without --module, the
  // default comes from the installation folder.
  const std::string modulePath =
      options.module ? WindowsPath(*options.module) : common::InstalledModulePath(platform::installDir());
  std::string error;
  const auto texts = common::ReadModuleTexts(modulePath, &error);
  if (!texts) {
    std::cerr << "teskarun-report: no language module: " << error << '\n';
    return kError;
  }
  // A module without this text leaves the toolbar label at the ReportSettings default instead of
  // failing.
  const auto label = texts->find(report::IDS_TOOLBAR_LABEL);

  report::ReportSettings settings;
  if (label != texts->end()) settings.toolbarLabel = label->second;
  // No progress is shown anywhere, and the stop source is never asked to stop, so the collection
  // always runs to its end.
  report::ReportSink quiet;
  std::stop_source never;
  const std::optional<report::SystemReport> collected = report::CollectSystemReport(settings, never.get_token(), quiet);
  const std::string text = collected->Text();

  if (!options.output) {
    // The flush is checked as well, so a full disk or a closed pipe behind standard output is
    // reported instead of exiting with 0.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
      std::cerr << "teskarun-report: cannot write to standard output\n";
      return kError;
    }
    return kWritten;
  }
  const std::string output = WindowsPath(*options.output);
  // The text, already ending its lines with CR LF, is written as it is and replaces the file
  // whole.
  if (!platform::writeWholeFile(output, text)) {
    std::cerr << "teskarun-report: cannot write " << *options.output << " (error " << platform::lastError() << ")\n";
    return kError;
  }
  return kWritten;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    // Help is answered before any machine is chosen, so it works even when no machine exists.
    if (options.help) {
      std::cout << kUsage;
      return kWritten;
    }
    // The machine is chosen from --prefix or --all-prefixes before any Run. The object stays alive
    // until main returns, so every Run below sees the same choice.
    const prefixtool::PrefixOption chosen(options.prefix, options.allPrefixes);
    if (!options.allPrefixes) return Run(options);
    // Each found machine gets its heading on standard output and then its own Run, and
    // RunOnEveryPrefix combines their statuses.
    return prefixtool::RunOnEveryPrefix(
        "teskarun-report",
        [](const prefixtool::FoundPrefix& prefix) { std::cout << prefixtool::PrefixHeading(prefix); },
        [&] { return Run(options); });
  } catch (const UsageError& failure) {
    // Usage errors from ParseOptions, including the --output and --all-prefixes conflict, go to
    // ShowUsageError together with the usage text.
    return common::ShowUsageError("teskarun-report", failure, kUsage);
  } catch (const std::exception& failure) {
    // Any other failure, whether from choosing the machine or from a Run, ends with status 2.
    std::cerr << "teskarun-report: " << failure.what() << '\n';
    return kError;
  }
}
