#pragma once
// The machine a command-line tool works on, chosen on its command line: "--prefix DIR" in place of
// WINEPREFIX, and "--all-prefixes" for every prefix `teskarun-prefix list` finds.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tools/teskarun-prefix/prefix_creator.h"
#include "tools/teskarun-prefix/prefix_finder.h"

namespace prefixtool {

// --prefix DIR: the machine of the tool (and of the programs it starts) while this lives. Raises
// common::UsageError saying why when DIR is not a prefix (no folder, no system.reg, no drive_c), or
// when --all-prefixes is given too.
class PrefixOption {
 public:
  PrefixOption(const std::optional<std::string>& dir, bool allPrefixes);

 private:
  std::optional<PrefixSelection> selection_;
};

// A prefix's heading in the text output of --all-prefixes: "prefix", its path and its manager,
// separated by tabs, on a line of its own.
std::string PrefixHeading(const FoundPrefix& prefix);

// --all-prefixes: `run` once on each prefix the user has, as `teskarun-prefix list` finds them,
// after its heading (`heading` writes it to standard output). A prefix with a wineserver running is
// skipped and said so; a run that fails (exit 2, or an exception) is said so on standard error and
// the others are still run. Returns the worst exit code (0 nothing found, 1 found, 2 error): a
// skipped prefix counts as an error, and so does finding no prefix at all.
int RunOnEveryPrefix(const std::string& tool, const std::function<void(const FoundPrefix&)>& heading,
                     const std::function<int()>& run);

}  // namespace prefixtool
