// teskarun-update-server: a local update server for tests and the demo.
//
//   teskarun-update-server serve FOLDER [--address A] [--port N] [--port-file FILE] [--sign-key FILE]
//                                       [--base-url URL] [--quiet]
//   teskarun-update-server make-list FOLDER [--version V] [--date D] [--engine E] [--comment C]
//                                           [--update-date N] [--pack]
//   teskarun-update-server keygen PRIVATE-KEY-FILE PUBLIC-KEY-FILE
//
// Exit codes: 0 done (serve runs until it is ended), 1 a failure, 2 a wrong command line.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "refresher/update/list_signature.h"
#include "tools/teskarun-update-server/http_service.h"
#include "tools/teskarun-update-server/update_folder.h"

namespace {

namespace fs = std::filesystem;

// The usage text: on standard output for --help (exit 0), on standard error for a wrong command line.
int Usage(std::FILE* out = stderr, int status = 2) {
  std::fprintf(out,
               "usage: teskarun-update-server serve FOLDER [--address A] [--port N] [--port-file FILE]\n"
               "                                [--sign-key PRIVATE-KEY-FILE] [--base-url URL] [--quiet]\n"
               "       teskarun-update-server make-list FOLDER [--version V] [--date D] [--engine E]\n"
               "                                [--comment C] [--update-date N] [--pack]\n"
               "       teskarun-update-server keygen PRIVATE-KEY-FILE PUBLIC-KEY-FILE\n"
               "       teskarun-update-server --help\n");
  return status;
}

// Options given as "--name value", and the flags that take no value.
struct Options {
  std::map<std::string, std::string> values;
  std::vector<std::string> flags;
  bool Has(const std::string& flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
  std::string Value(const std::string& name) const {
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
  }
};

std::optional<Options> ReadOptions(int argc, char** argv, int first, const std::vector<std::string>& valued,
                                   const std::vector<std::string>& flags) {
  Options options;
  for (int i = first; i < argc; ++i) {
    const std::string name = argv[i];
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      options.flags.push_back(name);
    } else if (std::find(valued.begin(), valued.end(), name) != valued.end() && i + 1 < argc) {
      options.values[name] = argv[++i];
    } else {
      std::fprintf(stderr, "teskarun-update-server: unknown option or missing value: %s\n", name.c_str());
      return std::nullopt;
    }
  }
  return options;
}

// A private key is a secret: it is written for its owner alone.
void WritePrivateFile(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

int Serve(const fs::path& folder, const Options& options) {
  updateserver::ServiceOptions service;
  service.folder = folder;
  if (!options.Value("--address").empty()) service.address = options.Value("--address");
  if (!options.Value("--port").empty()) {
    const std::string& text = options.Value("--port");
    if (text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5 || std::stoul(text) > 65535)
      return Usage();
    service.port = static_cast<uint16_t>(std::stoul(text));
  }
  service.baseUrl = options.Value("--base-url");
  if (const std::string keyFile = options.Value("--sign-key"); !keyFile.empty()) {
    std::optional<std::string> pem = platform::readWholeFile(fs::absolute(keyFile).string());
    if (!pem) throw std::runtime_error("cannot read the signing key " + keyFile);
    service.signingKeyPem = std::move(pem);
  }
  if (!options.Has("--quiet")) service.log = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  if (!fs::is_directory(folder)) throw std::runtime_error(folder.string() + " is not a folder");

  updateserver::UpdateHttpService server(std::move(service));
  if (const std::string portFile = options.Value("--port-file"); !portFile.empty()) {
    if (!platform::writeWholeFile(fs::absolute(portFile).string(), std::to_string(server.Port()) + "\n"))
      throw std::runtime_error("cannot write " + portFile);
  }
  std::printf("serving %s at %s (list: %s%s)\n", folder.c_str(), server.BaseUrl().c_str(), server.BaseUrl().c_str(),
              updateserver::kListFileName);
  std::fflush(stdout);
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
  for (const std::string* text : {&list.version, &list.date, &list.engine, &list.comment, &list.updateDate}) {
    if (text->find_first_of(";\r\n") != std::string::npos) {
      std::fprintf(stderr, "teskarun-update-server: a field of the list cannot hold \";\" or a line end\n");
      return 2;
    }
  }
  std::vector<std::string> skipped;
  const std::vector<updateserver::ListLine> lines = updateserver::MakeVersionList(folder, list, &skipped);
  for (const std::string& name : skipped) std::fprintf(stderr, "left out (a name the list cannot carry): %s\n", name.c_str());
  for (const updateserver::ListLine& line : lines) std::printf("%s\n", line.line.c_str());
  std::printf("%zu files listed in %s\n", lines.size(), (folder / updateserver::kListFileName).c_str());
  return 0;
}

int KeyGen(const fs::path& privateFile, const fs::path& publicFile) {
  const update::UpdateKeyPair pair = update::GenerateUpdateKeyPair();
  WritePrivateFile(privateFile, pair.privateKeyPem);
  std::ofstream(publicFile, std::ios::binary | std::ios::trunc) << pair.publicKeyPem;
  std::printf("signing key written to %s; put %s into InstallDir as %s\n", privateFile.c_str(), publicFile.c_str(),
              update::kUpdateKeyFileName);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") return Usage(stdout, 0);
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  try {
    if (command == "serve") {
      const auto options = ReadOptions(argc, argv, 3, {"--address", "--port", "--port-file", "--sign-key", "--base-url"},
                                       {"--quiet"});
      return options ? Serve(fs::absolute(argv[2]), *options) : Usage();
    }
    if (command == "make-list") {
      const auto options = ReadOptions(argc, argv, 3, {"--version", "--date", "--engine", "--comment", "--update-date"},
                                       {"--pack"});
      return options ? MakeList(fs::absolute(argv[2]), *options) : Usage();
    }
    if (command == "keygen" && argc == 4) return KeyGen(argv[2], argv[3]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "teskarun-update-server: %s\n", error.what());
    return 1;
  }
  return Usage();
}
