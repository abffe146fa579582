/*
 * Lets a tool run either on one chosen Wine prefix or on each prefix found for the user.
 * PrefixOption checks the folder and keeps a PrefixSelection, so WINEPREFIX names that folder for
 * as long as the option object lives. RunOnEveryPrefix finds the prefixes and makes a fresh
 * PrefixSelection around each single call of run, so each run sees one prefix at a time. The
 * previous WINEPREFIX is back before the next prefix is taken.
 */
#include "tools/teskarun-prefix/prefix_choice.h"

#include <algorithm>
#include <exception>
#include <iostream>

#include "common/command_line/command_line.h"

namespace prefixtool {

namespace {

constexpr int kError = 2;

}  // namespace

// Without --prefix nothing is selected and WINEPREFIX stays as it was; the clash with
// --all-prefixes is checked only when a folder is given.
PrefixOption::PrefixOption(const std::optional<std::string>& dir, bool allPrefixes) {
  if (!dir) return;
  if (allPrefixes) throw common::UsageError("--prefix and --all-prefixes cannot be combined");
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::absolute(*dir, error);
  // A failure to make the path absolute is reported as the problem; otherwise PrefixProblem
  // decides, and an empty answer means the folder is accepted.
  const std::string problem = error ? error.message() : PrefixProblem(folder);
  if (!problem.empty()) throw common::UsageError("--prefix " + *dir + " is not a Wine prefix: " + problem);
  selection_.emplace(folder);
}

std::string PrefixHeading(const FoundPrefix& prefix) {
  return "prefix\t" + prefix.path.string() + "\t" + prefix.manager + "\n";
}

int RunOnEveryPrefix(const std::string& tool, const std::function<void(const FoundPrefix&)>& heading,
                     const std::function<int()>& run) {
  const std::optional<PrefixSearch> search = SearchOfThisUser();
  if (!search) {
    std::cerr << tool << ": HOME is not set: there is nowhere to look for prefixes\n";
    return kError;
  }
  const std::vector<FoundPrefix> prefixes = FindPrefixes(*search);
  if (prefixes.empty()) {
    std::cerr << tool << ": no prefix found where Wine and the usual managers keep them (teskarun-prefix list)\n";
    return kError;
  }
  // Starts at 0, so a run in which every prefix returns 0 returns 0.
  int worst = 0;
  for (const FoundPrefix& prefix : prefixes) {
    heading(prefix);
    std::cout.flush();
    // Stays kError when the prefix is skipped or run throws, so both count as errors in the
    // result.
    int status = kError;
    if (prefix.wineserverRunning) {
      // Its registry lives in the server's memory and its files may be in use.
      std::cerr << tool << ": " << prefix.path.string()
                << ": skipped: a wineserver runs on it (stop it first: WINEPREFIX=\"" << prefix.path.string()
                << "\" wineserver -k)\n";
    } else {
      // Scoped to this branch, so the earlier WINEPREFIX is restored before the next prefix's
      // heading.
      const PrefixSelection selection(prefix.path);
      try {
        status = run();
      } catch (const std::exception& failure) {
        std::cerr << tool << ": " << failure.what() << '\n';
      }
      std::cout.flush();
      if (status >= kError) std::cerr << tool << ": " << prefix.path.string() << ": not done in full (see above)\n";
    }
    worst = std::max(worst, status);
  }
  return worst;
}

}  // namespace prefixtool
