// teskarun-update-server: a local update server for tests and the demo.
//
//   teskarun-update-server serve FOLDER [--address A] [--port N] [--port-file FILE] [--sign-key FILE]
//                                       [--base-url URL] [--quiet]
//   teskarun-update-server make-list FOLDER [--version V] [--date D] [--engine E] [--comment C]
//                                           [--update-date N] [--pack]
//   teskarun-update-server keygen PRIVATE-KEY-FILE PUBLIC-KEY-FILE
//
// Exit codes: 0 done (serve runs until it is ended), 1 a failure, 2 a wrong command line.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/command_line/command_line.h"
#include "platform/files.h"
#include "refresher/update/update.h"
#include "tools/teskarun-update-server/http_service.h"
#include "tools/teskarun-update-server/update_folder.h"

namespace {

namespace fs = std::filesystem;

using common::UsageError;

// Shown with usage errors and by --help.
const char* const kUsage =
    "usage: teskarun-update-server serve FOLDER [--address A] [--port N] [--port-file FILE]\n"
    "                                [--sign-key PRIVATE-KEY-FILE] [--base-url URL] [--quiet]\n"
    "       teskarun-update-server make-list FOLDER [--version V] [--date D] [--engine E]\n"
    "                                [--comment C] [--update-date N] [--pack]\n"
    "       teskarun-update-server keygen PRIVATE-KEY-FILE PUBLIC-KEY-FILE\n"
    "       teskarun-update-server --help\n";

// The options of each command; a command refuses the others'.
const std::map<std::string, std::vector<std::string>> kCommandOptions = {
    {"serve", {"--address", "--port", "--port-file", "--sign-key", "--base-url", "--quiet"}},
    {"make-list", {"--version", "--date", "--engine", "--comment", "--update-date", "--pack"}},
    {"keygen", {}},
};

// The options of the command line, by name (the last value given counts).
class Options {
 public:
  // Holds the command line by reference; main's line outlives every command that reads it.
  explicit Options(const common::CommandLine& line) : line_(line) {}
  bool Has(const std::string& flag) const { return line_.Has(flag); }
  // An option not given reads as an empty string, so every caller treats empty and absent alike.
  std::string Value(const std::string& name) const { return line_.Value(name).value_or(std::string()); }

 private:
  const common::CommandLine& line_;
};

// A private key is a secret: it is written for its owner alone.
void WritePrivateFile(const fs::path& path, const std::string& text) {
  // The key goes to "<path>.new" first and is renamed over path only once it is fully written, so
  // path holds either its old content or the whole new key.
  const fs::path temporary = path.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // Access is narrowed to the owner right after the file is created and before any byte of the
    // key goes into it.
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

int Serve(const fs::path& folder, const Options& options) {
  updateserver::ServiceOptions service;
  service.folder = folder;
  // Only a given address replaces the service default, 127.0.0.1.
  if (!options.Value("--address").empty()) service.address = options.Value("--address");
  if (!options.Value("--port").empty()) {
    const std::string& text = options.Value("--port");
    // The checks run in this order so that stoul sees at most five digits: "8080" passes, "-1" and
    // "80a" hold other characters, "123456" is too long, and "70000" is above 65535. An empty
    // value never gets here.
    if (text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5 || std::stoul(text) > 65535)
      throw UsageError("--port needs a number from 0 to 65535");
    service.port = static_cast<uint16_t>(std::stoul(text));
  }
  // An empty base URL leaves the choice to the service, which builds it from the address and port.
  service.baseUrl = options.Value("--base-url");
  if (const std::string keyFile = options.Value("--sign-key"); !keyFile.empty()) {
    // A key file that cannot be read ends the run with exit 1; a key that cannot sign is refused
    // by the service's constructor.
    std::optional<std::string> pem = platform::readWholeFile(fs::absolute(keyFile).string());
    if (!pem) throw std::runtime_error("cannot read the signing key " + keyFile);
    service.signingKeyPem = std::move(pem);
  }
  // Without --quiet, each request line is printed and flushed at once, so a reader on a pipe sees
  // it right away.
  if (!options.Has("--quiet"))
    service.log = [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    };
  // Checked before the server binds, so a wrong folder never opens a port.
  if (!fs::is_directory(folder)) throw std::runtime_error(folder.string() + " is not a folder");

  updateserver::UpdateHttpService server(std::move(service));
  // Written after binding with the real port, so --port 0 still tells callers where to connect. A
  // failed write ends the run before serving starts.
  if (const std::string portFile = options.Value("--port-file"); !portFile.empty()) {
    if (!platform::writeWholeFile(fs::absolute(portFile).string(), std::to_string(server.Port()) + "\n"))
      throw std::runtime_error("cannot write " + portFile);
  }
  // The list's URL is the base URL followed by the list's file name.
  std::printf("serving %s at %s (list: %s%s)\n", folder.c_str(), server.BaseUrl().c_str(), server.BaseUrl().c_str(),
              updateserver::kListFileName);
  std::fflush(stdout);
  // Blocks until the context stops; only then does Serve return 0.
  server.Run();
  return 0;
}

int MakeList(const fs::path& folder, const Options& options) {
  updateserver::ListOptions list;
  list.version = options.Value("--version");
  list.date = options.Value("--date");
  list.engine = options.Value("--engine");
  list.comment = options.Value("--comment");
  list.updateDate = options.Value("--update-date");
  list.pack = options.Has("--pack");
  // The five text fields may not hold ';' or a line end. A hit ends with exit 2 before any list is
  // made.
  for (const std::string* text : {&list.version, &list.date, &list.engine, &list.comment, &list.updateDate}) {
    if (text->find_first_of(";\r\n") != std::string::npos) {
      std::fprintf(stderr, "teskarun-update-server: a field of the list cannot hold \";\" or a line end\n");
      return 2;
    }
  }
  std::vector<std::string> skipped;
  // Names the list cannot carry come back in skipped and are only reported; the printed lines and
  // count cover the listed files alone.
  const std::vector<updateserver::ListLine> lines = updateserver::MakeVersionList(folder, list, &skipped);
  for (const std::string& name : skipped)
    std::fprintf(stderr, "left out (a name the list cannot carry): %s\n", name.c_str());
  for (const updateserver::ListLine& line : lines) std::printf("%s\n", line.line.c_str());
  std::printf("%zu files listed in %s\n", lines.size(), (folder / updateserver::kListFileName).c_str());
  return 0;
}

int KeyGen(const fs::path& privateFile, const fs::path& publicFile) {
  // The private key goes through WritePrivateFile. The public key, to be copied into InstallDir,
  // is written as a plain file.
  const update::UpdateKeyPair pair = update::GenerateUpdateKeyPair();
  WritePrivateFile(privateFile, pair.privateKeyPem);
  std::ofstream(publicFile, std::ios::binary | std::ios::trunc) << pair.publicKeyPem;
  std::printf("signing key written to %s; put %s into InstallDir as %s\n", privateFile.c_str(), publicFile.c_str(),
              update::kUpdateKeyFileName);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Every option is registered for all commands; the command's own list below then refuses the
  // ones that do not belong to it.
  common::CommandLine line(true);
  line.Flag("--help").Flag("--quiet").Flag("--pack");
  for (const char* valued : {"--address", "--port", "--port-file", "--sign-key", "--base-url", "--version", "--date",
                             "--engine", "--comment", "--update-date"})
    line.Valued(valued, "a value");
  try {
    line.Read(argc, argv);
    // Help is answered before any command is required.
    if (line.ShowsHelp(kUsage)) return 0;
    const std::vector<std::string>& words = line.Words();
    const auto command = words.empty() ? kCommandOptions.end() : kCommandOptions.find(words.front());
    if (command == kCommandOptions.end()) throw UsageError("give serve, make-list or keygen");
    // E.g. "serve F --pack" fails with "--pack does not belong to serve", and keygen accepts no
    // option at all.
    for (const auto& [option, value] : line.Given())
      if (std::find(command->second.begin(), command->second.end(), option) == command->second.end())
        throw UsageError(option + " does not belong to " + command->first);
    const Options options(line);
    if (command->first == "keygen") {
      // words holds the command followed by its operands: keygen needs two files, serve and
      // make-list one folder.
      if (words.size() != 3) throw UsageError("keygen needs PRIVATE-KEY-FILE and PUBLIC-KEY-FILE");
      return KeyGen(words[1], words[2]);
    }
    if (words.size() != 2) throw UsageError(command->first + " needs FOLDER");
    // The folder is made absolute first, so the paths that serve and make-list print are absolute.
    if (command->first == "serve") return Serve(fs::absolute(words[1]), options);
    return MakeList(fs::absolute(words[1]), options);
  } catch (const UsageError& error) {
    return common::ShowUsageError("teskarun-update-server", error, kUsage);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "teskarun-update-server: %s\n", error.what());
    return 1;
  }
}
