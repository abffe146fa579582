// teskarun-form-server: a local stand-in for the maker's support forms. It answers the support
// request's and the support mail's paths (from the language module's URLs) with the texts that mark
// acceptance, and records every request it receives.
#include <charconv>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/command_line/command_line.h"
#include "common/string_table/module_texts.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tools/teskarun-form-server/form_server.h"

namespace {

using common::UsageError;

// kStopped is returned after --help and after Run returns; kError only for an exception that is
// not a usage error, since usage errors take ShowUsageError's own status.
constexpr int kStopped = 0;
constexpr int kError = 2;
// Written into the record folder with a trailing newline before serving starts, so a test can read
// the real port even when --port 0 let the system choose it.
constexpr const char* kUrlFileName = "server.url";

// The forms and their acceptance texts: the support request (URL 5301, answer 5099) and the support
// mail (URL 5268, answer 5194).
constexpr std::pair<int, int> kForms[] = {{5301, 5099}, {5268, 5194}};

const char* const kUsage = R"(Usage:
  teskarun-form-server --record DIR [--port N] [--module FILE] [--answer PATH=TEXT]... [--stall]
  teskarun-form-server --help

Serves HTTP on 127.0.0.1 as the maker's support forms do for surveyor and courier: the path of the
support request's URL (text 5301 of the language module) is answered with text 5099, the path of
the support mail's URL (text 5268) with text 5194, any other path with 404. Every request is kept
in DIR as NNNNNN.request (the bytes received) and NNNNNN.txt (its parts and the answer).

When it listens it writes its address, "http://127.0.0.1:PORT/", to DIR/server.url and to
standard output. It runs until it is ended (Ctrl+C, SIGTERM).

Options:
  --record DIR       The folder for the records (it must exist).
  --port N           The port; default 0, a free port chosen by the system.
  --module FILE      The language module with the URLs and answers. Default: kor.dll in the
                     folder of this program.
  --answer PATH=TEXT Answer PATH with TEXT as well (or instead of the module's answer).
  --stall            Record each request but never answer it, holding the connection open.
  --help             Show this text.

Exit status: 0 ended by a signal, 2 error.
)";

// Reads the options, then loads the language module and maps each form's URL path to its answer
// text. --answer entries are applied after the module's, so one given for the same path replaces
// the module's answer. With --help it returns at once with *help set, before the --record check
// and before any module is read. Bad options raise UsageError; an unreadable module raises
// std::runtime_error.
formserver::ServerSettings ParseOptions(int argc, char** argv, bool* help) {
  common::CommandLine line(false);
  line.Flag("--help").Valued("--record", "a value").Valued("--port", "a value").Valued("--module", "a value");
  line.Valued("--answer", "a value").Flag("--stall");
  line.Read(argc, argv);
  formserver::ServerSettings settings;
  std::optional<std::string> module;
  std::map<std::string, std::string> extraAnswers;
  // A repeated --record, --port or --module keeps the last value given, because each one assigns
  // over the one before.
  for (const auto& [option, value] : line.Given()) {
    if (option == "--help") {
      *help = true;
      return settings;
    } else if (option == "--record") {
      settings.recordFolder = value;
    } else if (option == "--port") {
      unsigned port = 0;
      // from_chars must consume the whole value: "8080" gives 8080, "80x" stops early and fails
      // the end test, "-1" is rejected because the target is unsigned, and "70000" parses but
      // fails the range test.
      const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (value.empty() || failed != std::errc() || end != value.data() + value.size() || port > 65535)
        throw UsageError("--port needs a number from 0 to 65535");
      settings.port = static_cast<uint16_t>(port);
    } else if (option == "--module") {
      module = value;
    } else if (option == "--answer") {
      // The split is at the first '=', so "/qna=ok=1" answers /qna with "ok=1", and "/x=" answers
      // with an empty text. An empty value has no '=' and is rejected before front() is reached.
      const size_t equals = value.find('=');
      if (equals == std::string::npos || value.front() != '/') throw UsageError("--answer needs /PATH=TEXT");
      extraAnswers[value.substr(0, equals)] = value.substr(equals + 1);
    } else if (option == "--stall") {
      settings.stall = true;
    }
  }
  // Checked after the loop, so --record may appear anywhere among the options.
  if (settings.recordFolder.empty()) throw UsageError("--record DIR is needed");

  std::string error;
  // Without --module, the module path is derived from the folder the program is installed in.
  const auto texts =
      common::ReadModuleTexts(module.value_or(common::InstalledModulePath(platform::installDir())), &error);
  if (!texts) throw std::runtime_error("no language module: " + error);
  // A form whose URL or answer text is absent from the module gets no entry, so its path answers
  // 404 unless --answer supplies it.
  for (const auto& [urlText, answerText] : kForms) {
    const auto url = texts->find(urlText);
    const auto answer = texts->find(answerText);
    if (url != texts->end() && answer != texts->end())
      settings.answers[formserver::PathOfUrl(url->second)] = answer->second;
  }
  // Applied last so the command line wins over the module for the same path.
  for (const auto& [path, text] : extraAnswers) settings.answers[path] = text;
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    bool help = false;
    const formserver::ServerSettings settings = ParseOptions(argc, argv, &help);
    if (help) {
      std::cout << kUsage;
      return kStopped;
    }
    // The constructor already listens, so Port() reports the bound port even when 0 was requested.
    formserver::FormServer server(settings);
    const std::string address = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    // If this write fails, the exception leaves the try block, the server is destroyed without
    // serving, and main returns kError.
    if (!platform::writeWholeFile(platform::joinPath(settings.recordFolder, kUrlFileName), address + "\n"))
      throw std::runtime_error("cannot write " + std::string(kUrlFileName) + " in " + settings.recordFolder);
    // std::endl flushes the address line at once, so a process reading standard output gets it
    // before the answer list.
    std::cout << address << std::endl;
    for (const auto& [path, answer] : settings.answers) std::cout << "  " << path << " answers \"" << answer << "\"\n";
    std::cout << std::flush;
    // Blocks until SIGINT or SIGTERM ends the serving, after which main reports kStopped.
    server.Run(true);
    return kStopped;
  } catch (const UsageError& failure) {
    return common::ShowUsageError("teskarun-form-server", failure, kUsage);
  } catch (const std::exception& failure) {
    std::cerr << "teskarun-form-server: " << failure.what() << '\n';
    return kError;
  }
}
