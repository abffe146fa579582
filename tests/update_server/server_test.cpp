// teskarun-update-server as a process: the list (directly and as a proxy is asked), its signature,
// files of any size, refusals, and clients that stall.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/http/http_get.h"
#include "platform/processes.h"
#include "refresher/update/list_signature.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// What one GET gave back: the status, the body gathered block by block, and whether the transfer
// completed.
struct Reply {
  long status = 0;
  std::string body;
  bool completed = false;
};

// A non-empty proxy is put in http_proxy and the system proxy is used for this call only.
// Otherwise the request goes direct.
Reply Get(const std::string& url, const std::string& proxy = "") {
  Reply reply;
  common::HttpGetOptions options;
  options.useSystemProxy = !proxy.empty();
  if (!proxy.empty()) setenv("http_proxy", proxy.c_str(), 1);
  // Returning true keeps the transfer going; each block is appended, so body ends up as the whole
  // reply.
  const common::HttpGetResult result = common::HttpGet(url, options, [&](std::string_view block) {
    reply.body.append(block);
    return true;
  });
  // Cleared on every call, so the next call starts with no proxy set.
  unsetenv("http_proxy");
  reply.status = result.status;
  reply.completed = result.completed;
  return reply;
}

class UpdateServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Host proxy settings and bypass lists are cleared, so requests reach the server only as each
    // test chooses.
    for (const char* variable : {"no_proxy", "NO_PROXY", "http_proxy"}) unsetenv(variable);
    // The single list line has twelve fields and a relative URL, so the server has something to
    // complete.
    writeFile(folder / "version_list.txt", "a.exe;1;d;1;FILE;;files/a.exe;;;1/2;0;\r\n");
    writeFile(folder / "files" / "a.exe", "a");
  }
  void TearDown() override {
    // valid() is false when Start was never reached, and only a server still running is ended.
    if (server.valid() && !server.waitForExit(0)) server.terminate(1);
  }
  // The server picks a port and writes it to portFile. Start waits for that file and returns the
  // base URL.
  std::string Start(const std::string& options = "") {
    const fs::path portFile = scratch / "port";
    server = testsupport::startPeer(UPDATE_SERVER_PROGRAM, "serve " + testsupport::quoted(folder.string()) +
                                                               " --quiet --port-file " +
                                                               testsupport::quoted(portFile.string()) + " " + options);
    std::string port = testsupport::waitForReport(portFile);
    // The port text is trimmed of trailing CR/LF. If the text were only line ends, npos plus one
    // wraps to 0 and the whole string is erased.
    port.erase(port.find_last_not_of("\r\n") + 1);
    return "http://127.0.0.1:" + port;
  }

  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder scratch;
  const fs::path folder = scratch / "updates";
  platform::ProcessHandle server;
};

TEST_F(UpdateServer, ServesTheCompletedListDirectlyAndToProxyRequestsAndFilesByPath) {
  const std::string base = Start();
  const std::string expected = "a.exe;1;d;1;FILE;;" + base + "/files/a.exe;;;1/2;0;\r\n";
  // Both paths give the same text, with the relative URL made absolute against base.
  EXPECT_EQ(Get(base + "/update/version_list.txt").body, expected);
  EXPECT_EQ(Get(base + "/version_list.txt").body, expected);
  // A client whose proxy is this server asks for the list's own address.
  const Reply proxied = Get("http://update.teskarun.example/update/version_list.txt", base);
  EXPECT_EQ(proxied.status, 200);
  EXPECT_EQ(proxied.body, expected);
  EXPECT_EQ(Get(base + "/files/a.exe").body, "a");
  EXPECT_EQ(Get(base + "/files/missing.exe").status, 404);
  // There is no signature because no --sign-key was given.
  EXPECT_EQ(Get(base + "/update/version_list.txt.sig").status, 404);  // not signing
  // The list is read at every request.
  writeFile(folder / "version_list.txt", "changed");
  // The new text arrives at once, so the file is not cached. With no twelve-field line in it,
  // nothing is completed.
  EXPECT_EQ(Get(base + "/version_list.txt").body, "changed");
}

TEST_F(UpdateServer, SignsTheListAsServedWithTheKeyItWasGiven) {
  // Only the private half goes to the server. The public half is used below to check what it sent.
  const update::UpdateKeyPair keys = update::GenerateUpdateKeyPair();
  writeFile(scratch / "key.pem", keys.privateKeyPem);
  const std::string base = Start("--sign-key " + testsupport::quoted((scratch / "key.pem").string()));
  const std::string list = Get(base + "/update/version_list.txt").body;
  const Reply signature = Get(base + "/update/version_list.txt.sig");
  ASSERT_EQ(signature.status, 200);
  const update::UpdateKeySetting key = update::UpdateKeyFromPem(keys.publicKeyPem);
  // The signature covers the list as received, with its URLs completed. Checking it against the
  // file on disk must therefore fail.
  EXPECT_TRUE(key.key->Verifies(list, signature.body));
  EXPECT_FALSE(
      key.key->Verifies(readFile(folder / "version_list.txt"), signature.body));  // the completed text is signed
}

TEST_F(UpdateServer, AFileOverTenMebibytesArrivesWholeAndAStalledClientHoldsNobodyUp) {
  // 11 MiB plus 3 bytes: over ten mebibytes and not a whole number of 4096-byte blocks.
  std::string large(11 * 1024 * 1024 + 3, 'x');
  // Every 4096th byte is set to its block number (i >> 12, truncated to char), so a lost, repeated
  // or shifted block changes the body.
  for (size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>(i >> 12);
  writeFile(folder / "files" / "large.bin", large);
  const std::string base = Start();
  // A client that connects and sends nothing...
  platform::StartResult stalled = platform::startProcess("/bin/bash -c \"exec 3<>/dev/tcp/127.0.0.1/" +
                                                         base.substr(base.rfind(':') + 1) + "; sleep 30\"");
  ASSERT_TRUE(stalled) << stalled.message;
  // ... while another fetches a large file.
  const Reply reply = Get(base + "/files/large.bin");
  // A whole, equal body shows the silent connection did not keep this request from finishing.
  EXPECT_TRUE(reply.completed);
  EXPECT_EQ(reply.body.size(), large.size());
  EXPECT_EQ(reply.body, large);
  if (stalled) stalled.process.terminate(1);
}

TEST_F(UpdateServer, RefusesWhatItCannotServe) {
  const std::string base = Start();
  writeFile(scratch / "secret.txt", "secret");
  // The link is made after the server started, so the refusal has to be decided when each request
  // arrives.
  fs::create_directory_symlink(scratch.path(), folder / "out");
  for (const char* path : {"/out/secret.txt", "/files/%2e%2e/%2e%2e/secret.txt", "/files/", "/files"})
    EXPECT_EQ(Get(base + path).status, 404) << path;
  // Bad command lines and unusable keys end at once with their codes.
  const std::vector<std::pair<std::string, uint32_t>> commands = {
      {"serve", 2u},
      {"frobnicate x", 2u},
      {"serve " + folder.string() + " --port 99999", 2u},
      {"serve " + folder.string() + " --sign-key /nonexistent", 1u},
      {"serve /nonexistent/folder", 1u},
      {"make-list " + folder.string() + " --comment a;b", 2u},
  };
  // Each command runs to its end, and its exit code is compared. The test expects 2 for an
  // unusable command line and 1 for a missing key or folder.
  for (const auto& [arguments, code] : commands) {
    platform::StartResult run = platform::startProcess(testsupport::quoted(UPDATE_SERVER_PROGRAM) + " " + arguments);
    ASSERT_TRUE(run);
    EXPECT_EQ(testsupport::exitCodeOf(run.process), code) << arguments;
  }
}

}  // namespace
