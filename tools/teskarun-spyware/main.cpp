// teskarun-spyware: the spyware detection, removal and restore of the suite from a command line,
// with the same databases, backups and quarantine as the spyware windows.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/command_line/command_line.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "tools/teskarun-prefix/prefix_choice.h"
#include "tunedesk/spyware/spyware.h"

namespace {

using common::UsageError;

// Exit statuses as the usage text lists them: kClean when nothing is found or a backup comes back
// in full, kFound when traces are found (and, with --remove, all are removed), kError for every
// failure.
constexpr int kClean = 0;
constexpr int kFound = 1;
constexpr int kError = 2;

const char* const kUsage = R"(Usage:
  teskarun-spyware [--import] [--remove] [--quiet] [--prefix DIR]
  teskarun-spyware --history [--prefix DIR]
  teskarun-spyware --restore IDX [--prefix DIR]
  teskarun-spyware --help

Looks for every program of the spyware databases InstallDir\DB\Teskarun01.xdb, 02, ... on the
machine, and prints one line per trace found: the program's name, a TAB and the trace (a file or
folder path, or a registry key with "\{name=data}" for a value). Then a summary line, unless
--quiet.

Options:
  --import        Read the results of a scheduled run (InstallDir\schedule_result) instead of
                  looking.
  --remove        Remove every trace found, each saved first: files and folders into the
                  quarantine InstallDir\file_backup, everything into the backups of
                  InstallDir\db\TeskarunSpywareSave.xdb. Prints "removed" or "not removed" and
                  the trace for each. Running Internet Explorer is ended first.
  --history       List the backups: one line per removal run and program (IDX, a TAB, the time
                  and the program's name, a TAB, the number of items), then its items indented.
  --restore IDX   Put back everything of the backup IDX (and of the backups listed with it).
  --quiet         No summary line.
  --prefix DIR    The machine in DIR instead of the one in $WINEPREFIX.
  --help          Show this text.

The machine is the one in $WINEPREFIX (default ~/.wine) unless --prefix names another; InstallDir is this program's folder.
Exit status: 0 nothing found (or restored in full), 1 traces found (and, with --remove, all
removed), 2 error (a database that cannot be read, a trace that could not be removed, a backup
that could not be put back in full, a removal or restore refused because the registry cannot be
written now, as while a wineserver runs on the prefix, wrong usage).
)";

// The parsed command line. restore holds a number from 1 to 0x7FFFFFFF when given, and prefix
// stays empty unless --prefix names a folder.
struct Options {
  bool import = false;
  bool remove = false;
  bool quiet = false;
  bool history = false;
  bool help = false;
  std::optional<int> restore;
  std::optional<std::string> prefix;
};

// Reads the flags first, then checks each --restore value, and last checks that at most one mode
// is asked for. A bad value or mixed modes throw UsageError, which main turns into the usage
// message.
Options ParseOptions(int argc, char** argv) {
  common::CommandLine line(false);
  line.Flag("--import").Flag("--remove").Flag("--quiet").Flag("--history").Flag("--help");
  line.Valued("--restore", "a backup number").Valued("--prefix", "a folder");
  line.Read(argc, argv);
  Options options;
  options.import = line.Has("--import");
  options.remove = line.Has("--remove");
  options.quiet = line.Has("--quiet");
  options.history = line.Has("--history");
  options.help = line.Has("--help");
  options.prefix = line.Value("--prefix");
  // Every --restore given is checked, and the last one is kept: "--restore 3 --restore 5" restores
  // 5, while "--restore 3 --restore x" fails.
  for (const auto& [option, value] : line.Given()) {
    if (option != "--restore") continue;
    char* end = nullptr;
    const long idx = std::strtol(value.c_str(), &end, 10);
    // strtol must use up the whole text and give a positive number. "7" passes, "7a" stops at 'a',
    // and "0" and "-2" are not positive.
    if (value.empty() || *end != '\0' || idx <= 0 || idx > 0x7FFFFFFF)
      throw UsageError("--restore needs a backup number, not " + value);
    options.restore = static_cast<int>(idx);
  }
  // --import, --remove or both count as one detection mode, and a run with no mode flag is
  // detection too. So only combinations such as --history --remove or --restore 2 --import are
  // refused.
  const int modes = (options.history ? 1 : 0) + (options.restore ? 1 : 0) + (options.import || options.remove ? 1 : 0);
  if (modes > 1) throw UsageError("--history, --restore and a detection cannot be combined");
  return options;
}

// The results of the run, as the spyware window gathers them: grouped by program.
class TreeSink : public spyware::DetectionSink {
 public:
  // The row index is not needed: HitTree files each result under its program, and Detect walks
  // those groups afterwards.
  void RowAdded(size_t, const spyware::ProgramResult& result) override { tree.Add(result); }
  // Told at once on stderr; Detect learns of it again through summary.databaseError and exits with
  // kError.
  void DatabaseError(const std::string& message) override {
    std::cerr << "teskarun-spyware: a spyware database cannot be read: " << message << '\n';
  }
  // Kept so that Detect can read databaseError once the run has ended.
  void Finished(const spyware::DetectionSummary& done) override { summary = done; }

  spyware::HitTree tree;
  spyware::DetectionSummary summary;
};

// Prints one line per row that RemoveCheckedHits reports, looking up the program and the trace in
// the tree the rows point into.
class RemovalReport : public spyware::RemovalSink {
 public:
  explicit RemovalReport(const spyware::HitTree& tree) : tree_(tree) {}
  // row.at indexes first the group and then the row of tree_. A row still pending after removal
  // prints "not removed".
  void RowChanged(size_t, const spyware::RemovalRow& row) override {
    const spyware::HitGroup& group = tree_.Groups()[row.at.group];
    std::cout << (row.pending ? "not removed\t" : "removed\t") << group.program << '\t'
              << group.rows[row.at.row].Title() << '\n';
  }

 private:
  // Held by reference, so the tree must outlive the report, as sink.tree does in Detect.
  const spyware::HitTree& tree_;
};

// Runs detection or reads the scheduled results, prints every trace, then picks the exit status.
// Removal happens only with --remove, at least one trace and no database error.
int Detect(const Options& options, const std::string& installDir) {
  spyware::CSpywareEngine engine(installDir);
  TreeSink sink;
  if (options.import)
    engine.Import({}, sink);
  else
    engine.Detect({}, sink);

  // The count covers all groups, so the summary and the clean/found choice match the lines
  // printed: two programs with 3 and 1 traces print 4 lines and "Found 4 traces of 2 programs".
  size_t traces = 0;
  for (const spyware::HitGroup& group : sink.tree.Groups()) {
    for (const spyware::HitRow& row : group.rows) std::cout << group.program << '\t' << row.Title() << '\n';
    traces += group.rows.size();
  }
  if (!options.quiet) std::cout << "Found " << traces << " traces of " << sink.tree.Groups().size() << " programs\n";
  // A database error wins over any traces found and comes before removal, so --remove never acts
  // on a detection that could not read every database.
  if (sink.summary.databaseError) return kError;
  if (traces == 0) return kClean;
  if (!options.remove) return kFound;

  RemovalReport report(sink.tree);
  const spyware::RemovalSummary removal = spyware::RemoveCheckedHits(sink.tree, installDir, {}, report);
  // A refusal means nothing at all was removed, e.g. when the registry cannot be written while a
  // wineserver runs. It is reported with no summary line.
  if (!removal.refusal.empty()) {
    std::cerr << "teskarun-spyware: nothing was removed: " << removal.refusal << '\n';
    return kError;
  }
  if (!removal.error.empty()) std::cerr << "teskarun-spyware: " << removal.error << '\n';
  if (!options.quiet) std::cout << "Removed " << removal.removed << " of " << removal.handled << " traces\n";
  // kFound only when every handled trace was removed and no error came back: 5 of 5 gives 1, 4 of
  // 5 gives 2.
  return removal.error.empty() && removal.removed == removal.handled ? kFound : kError;
}

// The history, or nullopt (with the reason told) when the backup database cannot be read whole.
std::optional<std::vector<spyware::HistoryGroup>> ReadHistory(const std::string& installDir) {
  // Any error text throws away the groups that were read, so History and Restore never work from
  // part of the backup list.
  std::string error;
  std::vector<spyware::HistoryGroup> groups = spyware::LoadHistory(installDir, &error);
  if (error.empty()) return groups;
  std::cerr << "teskarun-spyware: the spyware backups in " << spyware::BackupDatabasePath(installDir)
            << " cannot be read: " << error << '\n';
  return std::nullopt;
}

// Prints each group's numbers joined by commas (idxs {3,4} print "3,4"), its title and its item
// count, then its items indented by two spaces.
int History(const std::string& installDir) {
  const auto groups = ReadHistory(installDir);
  if (!groups) return kError;
  for (const spyware::HistoryGroup& group : *groups) {
    std::string numbers;
    for (const int idx : group.idxs) numbers += (numbers.empty() ? "" : ",") + std::to_string(idx);
    std::cout << numbers << '\t' << group.title << '\t' << group.items.size() << '\n';
    for (const spyware::HistoryItem& item : group.items) std::cout << "  " << item.title << '\n';
  }
  return kClean;
}

// Restores every history group whose numbers include idx, so the other backups listed in the same
// group come back with it. The history is read fresh here, so the positions it yields are the ones
// RestoreGroups works on.
int Restore(int idx, const std::string& installDir) {
  std::optional<std::vector<spyware::HistoryGroup>> read = ReadHistory(installDir);
  if (!read) return kError;
  std::vector<spyware::HistoryGroup>& groups = *read;
  bool chosen = false;
  for (spyware::HistoryGroup& group : groups) {
    // checked is set on every group, and cleared on the others, so only the matching groups are
    // restored.
    group.checked = std::find(group.idxs.begin(), group.idxs.end(), idx) != group.idxs.end();
    chosen = chosen || group.checked;
  }
  if (!chosen) {
    std::cerr << "teskarun-spyware: there is no backup " << idx << '\n';
    return kError;
  }
  // No progress output is wanted; everything printed comes from the summary below.
  spyware::RestoreSink ignored;
  const spyware::RestoreSummary summary = spyware::RestoreGroups(groups, installDir, {}, ignored);
  // As with removal, a refusal means nothing was restored.
  if (!summary.refusal.empty()) {
    std::cerr << "teskarun-spyware: nothing was restored: " << summary.refusal << '\n';
    return kError;
  }
  if (!summary.databaseError.empty()) std::cerr << "teskarun-spyware: " << summary.databaseError << '\n';
  // Positions in the summary index the groups vector read above, which stays unchanged until the
  // output is done.
  for (const spyware::HitPosition& at : summary.restored)
    std::cout << "restored\t" << groups[at.group].items[at.row].title << '\n';
  for (const spyware::MissingCopy& missing : summary.missingCopies)
    std::cerr << "teskarun-spyware: " << groups[missing.at.group].items[missing.at.row].title
              << " cannot come back: its copy " << missing.copyPath << " is gone from the quarantine\n";
  // Full success is judged from emptiedGroups: when no checked group came out empty, items remain
  // in the history and the exit status is kError.
  if (summary.emptiedGroups.empty()) {
    std::cerr << "teskarun-spyware: some items of backup " << idx
              << " could not be put back; they stay in the history\n";
    return kError;
  }
  return kClean;
}

}  // namespace

// Help is answered before the prefix is looked at, so it works without a machine. After that,
// history, restore and detection are tried in that order.
int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    if (options.help) {
      std::cout << kUsage;
      return kClean;
    }
    // Built from --prefix before the prefix is checked and InstallDir is read, and kept in scope
    // for the whole run.
    const prefixtool::PrefixOption chosen(options.prefix, false);
    // A non-empty text means the machine cannot be used; it is printed and nothing else runs.
    if (const std::string missing = platform::missingPrefixText(); !missing.empty()) {
      std::cerr << "teskarun-spyware: " << missing << '\n';
      return kError;
    }
    const std::string installDir = platform::installDir();
    if (options.history) return History(installDir);
    if (options.restore) return Restore(*options.restore, installDir);
    return Detect(options, installDir);
  } catch (const UsageError& error) {
    return common::ShowUsageError("teskarun-spyware", error, kUsage);
  } catch (const std::exception& error) {
    std::cerr << "teskarun-spyware: " << error.what() << '\n';
    return kError;
  }
}
