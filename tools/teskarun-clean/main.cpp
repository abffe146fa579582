// teskarun-clean: the suite's three cleaners from a command line. --preview lists what the registry,
// disk and history cleaners would remove; --apply removes it, with the backups the cleaners make.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/command_line/command_line.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "tools/teskarun-prefix/prefix_choice.h"
#include "tunedesk/cleaning/cleaning.h"

namespace {

using common::UsageError;

// Run returns one of these three codes. An --apply run that recorded any problem, or a machine
// that could not be worked on, gives kError. Otherwise any found item gives kFound, and nothing
// found gives kNothingFound. main also returns kNothingFound after --help.
constexpr int kNothingFound = 0;
constexpr int kFound = 1;
constexpr int kError = 2;
// Held by an --apply run for as long as it works on the machine.
constexpr const char* kApplyLockName = "TeskarunCleanApply";

// Printed whole by --help and handed to ShowUsageError on a UsageError. Neither this text nor the
// options ParseOptions registers is built from the other, so the two must be changed together.
const char* const kUsage = R"(Usage:
  teskarun-clean --preview [--json] [CLEANERS] [--categories LIST] [--prefix DIR | --all-prefixes]
  teskarun-clean --apply [--json] [CLEANERS] [--categories LIST] [--recycle | --delete]
                 [--prefix DIR | --all-prefixes]
  teskarun-clean --help

Looks on the machine in $WINEPREFIX (default ~/.wine) for what the suite's cleaners remove: the
open/save dialog history in the registry, the temporary files and the log files of the fixed
drives, and the user's usage traces (cookies, typed addresses, recent documents...).

  --preview        Lists what would be removed, one line each, then the totals. Changes nothing.
  --apply          Removes it. The registry is first exported whole into InstallDir\SystemBackup
                   with regedit.exe; without that backup no registry entry is removed. Each entry
                   is recorded in SystemBackup\BackupReg\BackupRegList.idx. A log file outside the
                   temporary folders is first copied to SystemBackup\BackupFile\Data and recorded in
                   SystemBackup\BackupFile\BackupFileList.idx; without its copy it stays.
  --json           Each line a JSON object instead of tab-separated text.
  CLEANERS         --registry, --disk, --history: only these (default: all three).
  --categories LIST  The history categories, digits 0 to 9 separated by commas (default
                   3,5,6,7,8,9): 0 cookies, 2 form suggestions, 3 visited addresses, 4 password
                   suggestions, 5 typed addresses, 6 recent documents, 7 media player lists, 8 Run
                   dialog history, 9 other traces. Category 1 is never treated.
  --recycle        Sends removed files to the recycle bin instead of deleting them.
  --delete         Deletes them (the default unless the disk cleaner's setting says recycle bin).
  --install-dir DIR  The suite's folder, for regedit.exe and the backups (default: this program's).
  --prefix DIR     The machine in DIR instead of the one in $WINEPREFIX.
  --all-prefixes   Every machine of the user, as teskarun-prefix list finds them, one after the
                   other: each after a line "prefix  PATH  MANAGER" (with --json an object
                   {"prefix": PATH, "manager": MANAGER}). A machine with a wineserver running is
                   skipped and said so; one that fails is said so and the others are still done.
  --help           Shows this text.

Text lines (fields separated by TAB):
  registry  KEY  VALUE-NAME  DATA
  disk      PATH  SIZE  backup|nobackup
  history   CATEGORY  WHAT  DETAIL
  skipped   disk|history  FOLDER    a folder a registry value places outside the machine (through
                   Z: or another drive of the host): nothing in it is listed or touched
  total     registry N  disk N  BYTES  history N
--apply adds:  removed  registry N  disk N  history N  failed N  kept N

One --apply runs on a machine at a time: another one waits until the first has ended, then looks
afresh (what the first removed is not found again).

Exit status: 0 nothing to remove, 1 something found (--preview) or removed (--apply), 2 error:
wrong usage, a wineserver running on the machine, no whole registry backup, or items that could
not be removed. With --all-prefixes: the highest status of the machines (a skipped one counts 2).
)";

// Filled by ParseOptions, then copied by Run so installDir can be completed. After parsing,
// exactly one of preview and apply is true, and when no cleaner flag was given all three cleaner
// flags are true. recycle stays empty unless --recycle or --delete was given; when empty, the disk
// cleaner's setting decides.
struct Options {
  bool help = false;
  bool preview = false;
  bool apply = false;
  bool json = false;
  bool registry = false, disk = false, history = false;
  cleaning::HistorySelection categories = cleaning::DefaultHistorySelection();
  std::optional<bool> recycle;
  std::string installDir;  // empty: this program's folder, as the machine names it
  // Taken from --prefix after the flag loop, and left empty when the option is not given.
  std::optional<std::string> prefix;
  bool allPrefixes = false;
};

// Starts from an all-false selection, so the list replaces the default rather than adding to it:
// "3,5" selects only 3 and 5. Each comma-separated item must be exactly one digit, so "10", " 3"
// and the empty item in "3,,5" throw. A repeated digit is simply set again. An empty text yields
// no item and selects nothing, and a trailing comma as in "3," adds no item.
cleaning::HistorySelection ParseCategories(const std::string& text) {
  cleaning::HistorySelection selection{};
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    if (item.size() != 1 || item[0] < '0' || item[0] > '9')
      throw UsageError("--categories takes digits 0 to 9, not " + text);
    selection[item[0] - '0'] = true;
  }
  return selection;
}

// Registers every option before Read parses argv, then walks the given options in their order. The
// later of --recycle and --delete therefore wins, and a repeated --categories keeps only its last
// list. --prefix is read afterwards through Value, not in the loop.
Options ParseOptions(int argc, char** argv) {
  common::CommandLine line(false);
  line.Flag("--help")
      .Flag("--preview")
      .Flag("--apply")
      .Flag("--json")
      .Flag("--registry")
      .Flag("--disk")
      .Flag("--history");
  line.Valued("--categories", "a value").Flag("--recycle").Flag("--delete").Valued("--install-dir", "a value");
  line.Valued("--prefix", "a folder").Flag("--all-prefixes");
  line.Read(argc, argv);
  Options options;
  for (const auto& [option, value] : line.Given()) {
    if (option == "--help")
      options.help = true;
    else if (option == "--preview")
      options.preview = true;
    else if (option == "--apply")
      options.apply = true;
    else if (option == "--json")
      options.json = true;
    else if (option == "--registry")
      options.registry = true;
    else if (option == "--disk")
      options.disk = true;
    else if (option == "--history")
      options.history = true;
    else if (option == "--categories")
      options.categories = ParseCategories(value);
    else if (option == "--recycle")
      options.recycle = true;
    else if (option == "--delete")
      options.recycle = false;
    else if (option == "--install-dir")
      options.installDir = value;
    else if (option == "--all-prefixes")
      options.allPrefixes = true;
  }
  options.prefix = line.Value("--prefix");
  // --help returns before the checks, so it needs neither --preview nor --apply.
  if (options.help) return options;
  // Both or neither of --preview and --apply throws UsageError, which main turns into the usage
  // message.
  if (options.preview == options.apply) throw UsageError("give one of --preview and --apply");
  if (!options.registry && !options.disk && !options.history) options.registry = options.disk = options.history = true;
  return options;
}

// JSON string text: quotes, backslashes and control characters escaped; bytes that are not UTF-8
// (also overlong forms, surrogates and code points past U+10FFFF) become U+FFFD, so every line stays
// valid UTF-8 and valid JSON.
std::string Json(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // Finds the sequence length from the lead byte: below 0x80 it is one byte, 110xxxxx two,
    // 1110xxxx three and 11110xxx four. A continuation byte, or a byte of 0xF8 and above, gives 0.
    // For "é" (C3 A9), 0xC3 >> 5 is 6, so two bytes go to isValidUtf8, which also rejects
    // overlong, surrogate and out-of-range forms.
    size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    const bool valid =
        length > 0 && at + length <= text.size() && platform::isValidUtf8(std::string_view(text).substr(at, length));
    // A bad sequence costs one U+FFFD and one byte, and decoding restarts at the next byte. A
    // cut-off E2 82 at the end of the text gives two U+FFFD: one for E2, which wants three bytes
    // but has two, and one for the stray 82.
    if (!valid) {
      out += "\\ufffd";
      ++at;
      continue;
    }
    // Valid multi-byte characters are copied unescaped, because JSON strings may hold raw UTF-8.
    if (length > 1) {
      out.append(text, at, length);
    } else if (byte == '"' || byte == '\\') {
      out += '\\';
      out += char(byte);
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += char(byte);
    }
    at += length;
  }
  return out + "\"";
}

// Text fields cannot hold their separator or a line end: those become blanks.
std::string Field(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return text;
}

// Writes one line per listed item or total, in the tab-separated or JSON form chosen once at
// construction. Every string passes through Json or Field, so quotes, tabs or line ends in names
// and data cannot break a line. Numbers are written as decimal text.
class Output {
 public:
  explicit Output(bool json) : json_(json) {}

  void Registry(const cleaning::RegistryEntry& entry) {
    // rootText may begin with blanks, which are dropped before the root is joined to keyPath with
    // a backslash. For example, "  HKEY_CURRENT_USER" and "Software\X" give
    // "HKEY_CURRENT_USER\Software\X".
    const std::string root = entry.rootText.substr(entry.rootText.find_first_not_of(' '));
    if (json_)
      Line("{\"cleaner\":\"registry\",\"key\":" + Json(root + "\\" + entry.keyPath) +
           ",\"name\":" + Json(entry.valueName) + ",\"data\":" + Json(entry.valueData) + "}");
    else
      Line("registry\t" + Field(root + "\\" + entry.keyPath) + "\t" + Field(entry.valueName) + "\t" +
           Field(entry.valueData));
  }
  void Disk(const cleaning::DiskFile& file) {
    if (json_)
      Line("{\"cleaner\":\"disk\",\"path\":" + Json(file.Path()) + ",\"size\":" + std::to_string(file.size) +
           ",\"backup\":" + (file.backupMark ? "true" : "false") + "}");
    else
      Line("disk\t" + Field(file.Path()) + "\t" + std::to_string(file.size) + "\t" +
           (file.backupMark ? "backup" : "nobackup"));
  }
  void History(const cleaning::HistoryItem& item) {
    // Only the JSON form carries the item's size; the text line keeps the four fields that the
    // usage text lists.
    if (json_)
      Line("{\"cleaner\":\"history\",\"category\":" + std::to_string(item.category) + ",\"what\":" + Json(item.what) +
           ",\"detail\":" + Json(item.detail) + ",\"size\":" + std::to_string(item.size) + "}");
    else
      Line("history\t" + std::to_string(item.category) + "\t" + Field(item.what) + "\t" + Field(item.detail));
  }
  void Skipped(const char* cleaner, const std::string& folder) {
    // Skipped folders are nested under a "skipped" key, so a JSON reader can tell them from item
    // lines, which carry "cleaner" at the top level.
    if (json_)
      Line(std::string("{\"skipped\":{\"cleaner\":\"") + cleaner + "\",\"folder\":" + Json(folder) + "}}");
    else
      Line(std::string("skipped\t") + cleaner + "\t" + Field(folder));
  }
  void Totals(size_t registry, size_t disk, uint64_t bytes, size_t history) {
    if (json_)
      Line("{\"total\":{\"registry\":" + std::to_string(registry) + ",\"disk\":" + std::to_string(disk) +
           ",\"bytes\":" + std::to_string(bytes) + ",\"history\":" + std::to_string(history) + "}}");
    else
      Line("total\tregistry " + std::to_string(registry) + "\tdisk " + std::to_string(disk) + "\t" +
           std::to_string(bytes) + "\thistory " + std::to_string(history));
  }
  void Prefix(const prefixtool::FoundPrefix& prefix) {
    // The text heading is written exactly as PrefixHeading returns it, without passing through
    // Field or Line.
    if (json_)
      Line("{\"prefix\":" + Json(prefix.path.string()) + ",\"manager\":" + Json(prefix.manager) + "}");
    else
      std::cout << prefixtool::PrefixHeading(prefix);
  }
  void Removed(size_t registry, size_t disk, size_t history, size_t failed, size_t kept) {
    if (json_)
      Line("{\"removed\":{\"registry\":" + std::to_string(registry) + ",\"disk\":" + std::to_string(disk) +
           ",\"history\":" + std::to_string(history) + ",\"failed\":" + std::to_string(failed) +
           ",\"kept\":" + std::to_string(kept) + "}}");
    else
      Line("removed\tregistry " + std::to_string(registry) + "\tdisk " + std::to_string(disk) + "\thistory " +
           std::to_string(history) + "\tfailed " + std::to_string(failed) + "\tkept " + std::to_string(kept));
  }

 private:
  // Lines go out as the buffer fills; the end of the program flushes the rest.
  void Line(const std::string& line) { std::cout << line << '\n'; }
  bool json_;
};

// Collects an engine's rows and its summary; nothing is shown while it runs.
template <class Row, class Summary, class Counters>
class Collector : public common::ProgressSink<Row, Summary, Counters> {
 public:
  // The row index is ignored; rows are kept in the order they arrive.
  void RowAdded(size_t, const Row& row) override { rows.push_back(row); }
  void Finished(const Summary& value) override { summary = value; }

  std::vector<Row> rows;
  // Value-initialized, so an engine that never calls Finished leaves zero counts and empty lists.
  Summary summary{};
};

// Shared by the three Run functions. The found counts and diskBytes come from the scans, and the
// removed counts from --apply; failed and kept add up across cleaners. problems are printed to
// standard error at the end, and on --apply only they make the exit status kError.
struct Results {
  size_t registryFound = 0, diskFound = 0, historyFound = 0;
  uint64_t diskBytes = 0;
  size_t registryRemoved = 0, diskRemoved = 0, historyRemoved = 0;
  size_t failed = 0, kept = 0;
  std::vector<std::string> problems;
};

// On --apply the scan goes through BackupAndScan, so the whole-registry export is attempted before
// anything is listed. Repair is reached only when rows were found and that backup is complete. A
// missing backup or unrecorded entries become problems, not exceptions.
void RunRegistry(const Options& options, Output& output, Results& results) {
  cleaning::RegistryCleaner cleaner(options.installDir);
  Collector<cleaning::RegistryEntry, cleaning::RegistrySummary, cleaning::RegistryCounters> found;
  if (options.apply)
    cleaner.BackupAndScan({}, found);
  else
    cleaner.Scan({}, found);
  if (!cleaner.ApplicationDataKnown())
    results.problems.push_back("the user's application data folder is unknown: no registry entry is listed");
  for (const cleaning::RegistryEntry& entry : found.rows) output.Registry(entry);
  results.registryFound = found.rows.size();
  if (!options.apply || found.rows.empty()) return;
  if (!cleaner.HasCompleteBackup()) {
    results.problems.push_back("no registry entry removed: the registry could not be backed up whole (" +
                               found.summary.backupProblem + ")");
    return;
  }
  Collector<cleaning::RegistryEntry, cleaning::RegistrySummary, cleaning::RegistryCounters> repaired;
  cleaner.Repair(found.rows, {}, repaired);
  // Removed is taken as repaired minus failed: 10 repaired with 2 failed reports 8 removed and
  // adds 2 to failed.
  results.registryRemoved = repaired.summary.repaired - repaired.summary.failed;
  results.failed += repaired.summary.failed;
  results.kept += repaired.summary.unrecorded;
  if (repaired.summary.unrecorded)
    results.problems.push_back(std::to_string(repaired.summary.unrecorded) + " registry entries kept: their line in " +
                               cleaner.IndexPath() + " could not be written");
}

void RunDisk(const Options& options, Output& output, Results& results) {
  // The machine's folders are resolved once and handed to the cleaner. A folder that cannot be
  // resolved only records a problem; the scan still runs.
  const cleaning::DiskFolders folders = cleaning::MachineDiskFolders(options.installDir);
  if (folders.anyUnknown) results.problems.push_back("a system folder of the machine is unknown: its rule is left out");
  cleaning::DiskCleaner cleaner(options.installDir, folders);
  Collector<cleaning::DiskFile, cleaning::DiskSummary, cleaning::DiskCounters> found;
  cleaner.Scan({}, found);
  for (const cleaning::DiskFile& file : found.rows) output.Disk(file);
  for (const std::string& folder : found.summary.skippedFolders) output.Skipped("disk", folder);
  results.diskFound = found.rows.size();
  results.diskBytes = found.summary.totalBytes;
  if (!options.apply || found.rows.empty()) return;
  Collector<cleaning::DiskFile, cleaning::DiskSummary, cleaning::DiskCounters> cleaned;
  // Without --recycle or --delete, RecycleSettingOn, the disk cleaner's setting, chooses between
  // the recycle bin and deletion.
  cleaner.Clean(found.rows, options.recycle.value_or(cleaning::RecycleSettingOn()), {}, cleaned);
  results.diskRemoved = cleaned.summary.removed;
  results.failed += cleaned.summary.failed;
  // Log files whose backup copy could not be made count as kept, not as failed, and are reported
  // as a problem.
  results.kept += cleaned.summary.keptWithoutBackup;
  if (cleaned.summary.keptWithoutBackup)
    results.problems.push_back(std::to_string(cleaned.summary.keptWithoutBackup) +
                               " log files kept: their backup copy could not be made");
}

void RunHistory(const Options& options, Output& output, Results& results) {
  cleaning::HistoryCleaner cleaner;
  // Items are listed from Preview even on --apply. Run is then given only the categories, not
  // these items, so historyRemoved can differ from historyFound.
  const std::vector<cleaning::HistoryItem> items = cleaner.Preview(options.categories, {});
  for (const cleaning::HistoryItem& item : items) output.History(item);
  results.historyFound = items.size();
  if (!options.apply) {
    // Skipped folders come from SkippedFolders on --preview and from Run's summary on --apply, so
    // each run prints them once.
    for (const std::string& folder : cleaner.SkippedFolders(options.categories)) output.Skipped("history", folder);
    return;
  }
  Collector<cleaning::HistoryItem, cleaning::HistorySummary, cleaning::HistoryCounters> run;
  cleaner.Run(options.categories, {}, run);
  for (const std::string& folder : run.summary.skippedFolders) output.Skipped("history", folder);
  results.historyRemoved = run.summary.itemsRemoved;
  results.failed += run.summary.itemsFailed;
}

// Works on a copy of the options so that an empty installDir can be filled in with this program's
// folder. A missing machine or a running wineserver returns kError before anything is read.
// --apply then takes the lock, and the cleaners run in the fixed order registry, disk, history,
// each adding to one Results.
int Run(const Options& given) {
  Options options = given;
  if (options.installDir.empty()) options.installDir = platform::installDir();
  if (const std::string missing = platform::missingPrefixText(); !missing.empty()) {
    std::cerr << "teskarun-clean: " << missing << '\n';
    return kError;
  }
  // A running wineserver keeps the registry in memory and writes it back over any change; the
  // files it holds may be in use. Nothing is looked at while it runs.
  if (const std::string refusal = cleaning::MachineChangeRefusal(); !refusal.empty()) {
    std::cerr << "teskarun-clean: " << refusal << '\n';
    return kError;
  }
  // Two runs at once would both back up and remove the same items: the second waits for the first,
  // and looks only once it has ended. A machine without a runtime folder has no such lock (as no
  // other lock of the suite): the run goes on without it.
  std::optional<platform::NamedMutex> applying;
  // Only --apply takes the lock, so a preview can run while an apply is under way.
  if (options.apply) applying = platform::NamedMutex::create(kApplyLockName, false);
  if (applying) {
    // Tries a zero wait first, so the waiting message is printed only when another run holds the
    // lock.
    platform::NamedMutex::WaitResult taken = applying->wait(0);
    if (taken == platform::NamedMutex::WaitResult::Timeout) {
      std::cerr << "teskarun-clean: another cleaning run of this machine is under way; waiting for it to end\n";
      taken = applying->wait(platform::NamedMutex::kInfinite);
    }
    // Abandoned counts as taken: the lock is now held here even though its last holder ended
    // without releasing it.
    if (taken != platform::NamedMutex::WaitResult::Acquired && taken != platform::NamedMutex::WaitResult::Abandoned) {
      std::cerr << "teskarun-clean: cannot make sure no other cleaning run is under way (error "
                << platform::lastError() << ")\n";
      return kError;
    }
  }
  Output output(options.json);
  Results results;
  if (options.registry) RunRegistry(options, output, results);
  if (options.disk) RunDisk(options, output, results);
  if (options.history) RunHistory(options, output, results);
  // Totals are printed on both --preview and --apply; the removed line follows only on --apply.
  output.Totals(results.registryFound, results.diskFound, results.diskBytes, results.historyFound);
  if (options.apply) {
    output.Removed(results.registryRemoved, results.diskRemoved, results.historyRemoved, results.failed, results.kept);
    if (results.failed) results.problems.push_back(std::to_string(results.failed) + " items could not be removed");
  }
  for (const std::string& problem : results.problems) std::cerr << "teskarun-clean: " << problem << '\n';
  // On --preview, problems are printed but never change the exit status.
  const bool troubled = options.apply ? !results.problems.empty() : false;
  if (troubled) return kError;
  // Any nonzero sum of the three found counts gives kFound.
  return results.registryFound + results.diskFound + results.historyFound ? kFound : kNothingFound;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    if (options.help) {
      std::cout << kUsage;
      return kNothingFound;
    }
    const prefixtool::PrefixOption chosen(options.prefix, options.allPrefixes);
    // With --all-prefixes, RunOnEveryPrefix calls Run once per machine, after a heading line
    // written by a fresh Output in the chosen form.
    if (!options.allPrefixes) return Run(options);
    return prefixtool::RunOnEveryPrefix(
        "teskarun-clean", [&](const prefixtool::FoundPrefix& prefix) { Output(options.json).Prefix(prefix); },
        [&] { return Run(options); });
  } catch (const UsageError& error) {
    // Usage errors from parsing, including a bad --categories list, go to ShowUsageError together
    // with the usage text.
    return common::ShowUsageError("teskarun-clean", error, kUsage);
  } catch (const std::exception& error) {
    // Any other exception ends the program with kError after printing its message.
    std::cerr << "teskarun-clean: " << error.what() << '\n';
    return kError;
  }
}
