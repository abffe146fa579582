/*
 * Reads a tool's arguments with Boost.program_options and turns every parse failure into a
 * UsageError in the tools' words. The tool declares its options with Flag and Valued first, then
 * calls Read once. Valued also records in missingValue_ what to name a missing value. After Read,
 * Has, Value and Given look through the options in the order given, and ShowUsageError prints a
 * failure and returns exit code 2.
 */
#include "common/command_line/command_line.h"

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <iostream>

namespace common {

namespace po = boost::program_options;

namespace {

// Long options with their value as the next word; "--name=value", short options and abbreviations
// are not options of the suite's tools.
constexpr int kStyle = po::command_line_style::allow_long | po::command_line_style::long_allow_next;

// "--name" without its dashes, as program_options names an option.
std::string Bare(const std::string& name) { return name.rfind("--", 0) == 0 ? name.substr(2) : name; }

}  // namespace

CommandLine::CommandLine(bool takesWords) : takesWords_(takesWords) {}

// Options are declared without their dashes, as program_options names them; the dashes are put
// back when they are stored in given_.
CommandLine& CommandLine::Flag(const std::string& name) {
  declared_.add_options()(Bare(name).c_str(), "");
  return *this;
}

CommandLine& CommandLine::Valued(const std::string& name, const std::string& what) {
  declared_.add_options()(Bare(name).c_str(), po::value<std::string>(), "");
  missingValue_[Bare(name)] = what;
  return *this;
}

// unknown_option and invalid_command_line_syntax come from po::error, so they are caught before
// it. A missing value of a Valued option reads like "--output needs a file"; any other syntax
// error names the option as unknown.
void CommandLine::Read(int argc, const char* const* argv, int first) {
  const char* const unknownWord = takesWords_ ? "unknown option " : "unknown argument ";
  std::vector<std::string> arguments(argv + first, argv + argc);
  po::parsed_options parsed(&declared_);
  try {
    parsed = po::command_line_parser(arguments).options(declared_).style(kStyle).run();
  } catch (const po::unknown_option& error) {
    throw UsageError(unknownWord + error.get_option_name());
  } catch (const po::invalid_command_line_syntax& error) {
    const std::string option = error.get_option_name();
    const auto what = missingValue_.find(Bare(option));
    if (error.kind() == po::invalid_command_line_syntax::missing_parameter && what != missingValue_.end())
      throw UsageError(option + " needs " + what->second);
    throw UsageError(unknownWord + option);
  } catch (const po::error& error) {
    throw UsageError(error.what());
  }
  // A tool that takes no words stops at the first word, naming it as an unknown argument.
  for (const po::option& option : parsed.options) {
    if (option.string_key.empty()) {
      // A word: the rest of the command line after "--" comes this way too.
      for (const std::string& word : option.value) {
        if (!takesWords_) throw UsageError(unknownWord + word);
        words_.push_back(word);
      }
      continue;
    }
    // program_options takes "--name=value" even in this style: not an option of the tools.
    if (option.original_tokens.empty() || option.original_tokens.front() != "--" + option.string_key)
      throw UsageError(unknownWord +
                       (option.original_tokens.empty() ? option.string_key : option.original_tokens.front()));
    // Each option is kept with its dashes and first value, empty for a flag, so a repeated option
    // appears once for each time it was given.
    given_.emplace_back("--" + option.string_key, option.value.empty() ? std::string() : option.value.front());
  }
}

bool CommandLine::Has(const std::string& name) const {
  for (const auto& [given, value] : given_)
    if (given == name) return true;
  return false;
}

// All matches are scanned and the last one kept: "--out a --out b" gives "b", and an option never
// given gives no value.
std::optional<std::string> CommandLine::Value(const std::string& name) const {
  std::optional<std::string> last;
  for (const auto& [given, value] : given_)
    if (given == name) last = value;
  return last;
}

bool CommandLine::ShowsHelp(const char* usage) const {
  if (!Has("--help")) return false;
  std::cout << usage;
  return true;
}

// Without a usage text, the message says that --help shows it.
int ShowUsageError(const char* tool, const UsageError& error, const char* usage) {
  std::cerr << tool << ": " << error.what() << '\n';
  if (usage)
    std::cerr << '\n' << usage;
  else
    std::cerr << '(' << tool << " --help shows the usage)\n";
  return 2;
}

}  // namespace common
