#pragma once
// The command line of a command-line tool of the suite, read with Boost.program_options the way
// every tool reads it: long options only ("--name"), a value always as the next word (never
// "--name=value"), no abbreviations, options and words in any order, "--" ending the options. A
// wrong command line raises UsageError with a message in the tools' words ("--port needs a number",
// "unknown option --x"), which the tool shows with its usage text (ShowUsageError).
#include <boost/program_options/options_description.hpp>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace common {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class CommandLine {
 public:
  // takesWords: whether the tool takes words besides its options (a command, targets, files). A
  // tool that takes none calls an unknown word or option an "unknown argument", one that does an
  // "unknown option".
  explicit CommandLine(bool takesWords);

  // An option without a value.
  CommandLine& Flag(const std::string& name);
  // An option with a value; `what` names the value when it is missing: "--output needs a file".
  CommandLine& Valued(const std::string& name, const std::string& what);

  // Reads argv[first] to argv[argc - 1]. Raises UsageError.
  void Read(int argc, const char* const* argv, int first = 1);

  bool Has(const std::string& name) const;
  // The value given last: a later option replaces an earlier one, as it always has.
  std::optional<std::string> Value(const std::string& name) const;
  // The options given, in their order, each with its value (empty for a flag).
  const std::vector<std::pair<std::string, std::string>>& Given() const { return given_; }
  // The words that are not options, in their order.
  const std::vector<std::string>& Words() const { return words_; }
  // With --help given: the usage text on standard output, and true (the tool then ends with 0).
  bool ShowsHelp(const char* usage) const;

 private:
  boost::program_options::options_description declared_;
  std::map<std::string, std::string> missingValue_;  // by option name without its dashes
  bool takesWords_;
  std::vector<std::pair<std::string, std::string>> given_;
  std::vector<std::string> words_;
};

// The message of a wrong command line on standard error: "<tool>: <message>", then a blank line and
// the usage text, or, without one, where the usage is shown ("(<tool> --help shows the usage)").
// Returns the exit code of wrong usage, 2.
int ShowUsageError(const char* tool, const UsageError& error, const char* usage);

}  // namespace common
