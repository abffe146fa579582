// With an update key, only a list whose signature verifies is used; https is TLS; the agent's check.
#include <gtest/gtest.h>

#include "refresher/update/list_signature.h"
#include "refresher/update/update_check.h"
#include "refresher/update/update_ids.h"
#include "tests/update_run/update_fixture.h"

namespace updatetest {
namespace {

// Every test here first places a public key as update_key.pem, so each run needs a list carrying a
// matching signature.
class SignedUpdate : public UpdateInstallation {
 protected:
  void SetUp() override {
    UpdateInstallation::SetUp();
    testsupport::writeFile(Installed("update_key.pem"), keys.publicKeyPem);
    // One line for tunedesk.exe, ended by CRLF like every list line here.
    list = LineOf({.fname = "tunedesk.exe", .content = "signed program"}) + "\r\n";
  }
  // Answers the list and, when given, its signature.
  void ServeSigned(const std::string& served, const std::optional<std::string>& signature) {
    Answer(kListPath, HttpReply{.body = served});
    if (signature) Answer(std::string(kListPath) + ".sig", HttpReply{.body = *signature});
  }
  // Any request under /files/ is taken as a file download; a refused list must cause none.
  bool FileWasRequested() const {
    for (const testsupport::RecordedRequest& request : server.requests())
      if (request.target.starts_with("/files/")) return true;
    return false;
  }

  // A fresh key pair for each test; the private half is used only to sign lists.
  update::UpdateKeyPair keys = update::GenerateUpdateKeyPair();
  std::string list;
};

TEST_F(SignedUpdate, AListWithoutAGoodSignatureInstallsNothingAndSaysWhy) {
  struct Case {
    const char* what;
    std::string served;
    std::optional<std::string> signature;
  };
  // Signed over the original list; the third case reuses it for a list with one line appended, so
  // the signature no longer matches.
  const std::string good = update::SignVersionList(keys.privateKeyPem, list);
  const Case cases[] = {
      {"no signature", list, std::nullopt},
      {"signed by another key", list, update::SignVersionList(update::GenerateUpdateKeyPair().privateKeyPem, list)},
      {"a list changed after signing", list + LineOf({.fname = "evil.exe", .content = "evil"}) + "\r\n", good},
      {"a signature that is no signature", list, "garbage"},
  };
  // A running agent shows that a refused list stops no program either.
  platform::ProcessHandle& agent = StartStandIn("sentinel.exe");
  for (const Case& c : cases) {
    // Each case answers the list path anew before its own run.
    ServeSigned(c.served, c.signature);
    const RecordingSink sink = Run();
    EXPECT_EQ(sink.summary->end, update::RunEnd::ListRejected) << c.what;
    EXPECT_EQ(sink.summary->messageTextId, update::IDS_LIST_NOT_TRUSTED) << c.what;
    EXPECT_FALSE(sink.summary->restartAgent) << c.what;
    EXPECT_FALSE(FileWasRequested()) << c.what;
    EXPECT_FALSE(fs::exists(Installed("tunedesk.exe"))) << c.what;
    EXPECT_FALSE(fs::exists(Installed("evil.exe"))) << c.what;
    EXPECT_FALSE(agent.waitForExit(0)) << c.what;  // nothing was stopped either
    // The agent's own check refuses the same list, so it reports nothing pending.
    EXPECT_TRUE(update::PendingUpdates(kInstallDir, server.url(kListPath), "agent").empty()) << c.what;
  }
}

TEST_F(SignedUpdate, AListWithAGoodSignatureInstalls) {
  ServeSigned(list, update::SignVersionList(keys.privateKeyPem, list));
  // Checked before the run: the agent sees exactly one pending file.
  EXPECT_EQ(update::PendingUpdates(kInstallDir, server.url(kListPath), "agent").size(), 1u);
  const RecordingSink sink = Run();
  EXPECT_EQ(sink.summary->end, update::RunEnd::Updated);
  EXPECT_EQ(testsupport::readFile(Installed("tunedesk.exe")), "signed program");
}

// The signature vouches for a file only through its digest: under a key, one line without a digest
// refuses the whole list, also when it is well signed.
TEST_F(SignedUpdate, ASignedListWithAFileWithoutItsDigestInstallsNothing) {
  // md5 is set empty, so this line carries no digest while tunedesk's line keeps one.
  const std::string unchecked =
      list + LineOf({.fname = "herald.exe", .content = "any bytes at all", .md5 = ""}) + "\r\n";
  // Signed over the full list, so only the missing digest can fail it.
  ServeSigned(unchecked, update::SignVersionList(keys.privateKeyPem, unchecked));
  platform::ProcessHandle& agent = StartStandIn("sentinel.exe");
  const RecordingSink sink = Run();
  EXPECT_EQ(sink.summary->end, update::RunEnd::ListRejected);
  EXPECT_EQ(sink.summary->messageTextId, update::IDS_LIST_WITHOUT_DIGEST);
  // The detail names the file whose line lacks a digest.
  EXPECT_NE(sink.summary->detail.find("herald.exe"), std::string::npos) << sink.summary->detail;
  EXPECT_FALSE(sink.summary->restartAgent);
  EXPECT_FALSE(FileWasRequested());
  EXPECT_FALSE(fs::exists(Installed("tunedesk.exe")));
  EXPECT_FALSE(fs::exists(Installed("herald.exe")));
  EXPECT_FALSE(agent.waitForExit(0));
}

TEST_F(SignedUpdate, AKeyFileThatCannotBeUsedRefusesEveryListWithoutFetchingIt) {
  // PEM armour around a body that is not a key.
  testsupport::writeFile(Installed("update_key.pem"),
                         "-----BEGIN PUBLIC KEY-----\ngarbage\n-----END PUBLIC KEY-----\n");
  ServeSigned(list, update::SignVersionList(keys.privateKeyPem, list));
  const RecordingSink sink = Run();
  EXPECT_EQ(sink.summary->end, update::RunEnd::ListRejected);
  EXPECT_EQ(sink.summary->messageTextId, update::IDS_UPDATE_KEY_UNREADABLE);
  // The bad key is found before any request, so the server sees none, not even for the list.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateInstallation, WithoutAKeyTheListIsTakenAsItComes) {
  ServeList({{.fname = "tunedesk.exe", .content = "unsigned"}});
  // No key file, so no signature is needed and the file installs.
  EXPECT_EQ(Run().OutcomeOf("tunedesk.exe"), FileOutcome::Installed);
  // No .sig path is asked for at all.
  for (const testsupport::RecordedRequest& request : server.requests()) EXPECT_FALSE(request.target.ends_with(".sig"));
}

TEST_F(UpdateInstallation, HttpsDownloadsUseTlsWithTheServerVerified) {
  // A second server speaking TLS, with a certificate from a test authority.
  testsupport::HttpTestServer tls(testsupport::HttpTestServer::Tls::On);
  tls.answer("/secure.exe", HttpReply{.body = "over tls"});
  // The list points the file at the TLS server's URL.
  ServeList({{.fname = "secure.exe", .content = "over tls", .url = tls.url("/secure.exe")}});

  // Without trusting the test's authority the certificate is refused...
  unsetenv("TESKARUN_CA_FILE");
  // With TESKARUN_CA_FILE unset the certificate cannot be verified, so the download fails.
  RecordingSink untrusted = Run();
  EXPECT_EQ(untrusted.OutcomeOf("secure.exe"), FileOutcome::DownloadFailed);
  // ... and with it the file arrives.
  setenv("TESKARUN_CA_FILE", tls.caFile().c_str(), 1);
  RecordingSink trusted = Run();
  // Unset again so that later runs are not affected.
  unsetenv("TESKARUN_CA_FILE");
  EXPECT_EQ(trusted.OutcomeOf("secure.exe"), FileOutcome::Installed);
  EXPECT_EQ(testsupport::readFile(Installed("secure.exe")), "over tls");
}

// PendingUpdates compares the served list with the version database and reports the differences,
// leaving the database byte for byte as it was.
TEST_F(UpdateInstallation, TheAgentsCheckReadsButNeverWritesTheVersionDatabase) {
  const std::string before = testsupport::readFile(Installed("db/TeskarunVersion.xdb"));
  testsupport::writeFile(Installed("tunedesk.exe"), "installed");
  // Listed exactly as shipped: nothing differs. Another file is new.
  Answer(kListPath, HttpReply{.body = "tunedesk.exe;1843200;2024-03-04;1.0.0.1;FILE;;http://x/t;;;1/2;0;\r\n"});
  EXPECT_TRUE(update::PendingUpdates(kInstallDir, server.url(kListPath), "agent").empty());
  ServeList({{.fname = "new.exe", .content = "n"}});
  const auto pending = update::PendingUpdates(kInstallDir, server.url(kListPath), "agent");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].fname, "new.exe");
  // An unreachable server on port 1 yields nothing pending rather than an error.
  EXPECT_TRUE(update::PendingUpdates(kInstallDir, "http://127.0.0.1:1/list", "agent").empty());
  EXPECT_EQ(testsupport::readFile(Installed("db/TeskarunVersion.xdb")), before);
  // Checking downloads nothing: new.exe is still absent.
  EXPECT_FALSE(fs::exists(Installed("new.exe")));
}

}  // namespace
}  // namespace updatetest
