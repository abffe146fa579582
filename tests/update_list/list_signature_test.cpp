// The update key setting and detached list signatures.
#include <gtest/gtest.h>

#include <botan/auto_rng.h>
#include <botan/rsa.h>
#include <botan/x509_key.h>

#include <filesystem>
#include <string>

#include "refresher/update/list_signature.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

using State = update::UpdateKeySetting::State;

// A fresh pair signs one list line, and only that exact byte string with that exact signature may
// pass; each row of the table below changes one thing and must be refused.
TEST(ListSignature, AListVerifiesOnlyWithItsOwnSignatureUnderTheMatchingKey) {
  const update::UpdateKeyPair pair = update::GenerateUpdateKeyPair();
  const update::UpdateKeyPair other = update::GenerateUpdateKeyPair();
  // The key is loaded from the public half only; streaming key.problem shows the loader's own
  // reason if the state is not Loaded.
  const update::UpdateKeySetting key = update::UpdateKeyFromPem(pair.publicKeyPem);
  ASSERT_EQ(key.state, State::Loaded) << key.problem;

  // The signed bytes include the trailing "\r\n", so the signature covers the line end and a list
  // with one more "\n" no longer matches.
  const std::string list = "tunedesk.exe;1;d;1;FILE;;http://127.0.0.1/x;;;1/2;0;\r\n";
  const std::string signature = update::SignVersionList(pair.privateKeyPem, list);
  EXPECT_TRUE(key.key->Verifies(list, signature));
  EXPECT_TRUE(key.key->Verifies(list, "\r\n  " + signature + "\n"));  // blanks around the line are nothing

  // Turning the first character from lower to upper case changes exactly one byte while keeping
  // the line well formed.
  std::string changed = list;
  changed[0] = 'T';
  struct Case {
    const char* what;
    std::string message, signature;
  };
  // The rows cover a changed message, a key from another pair, and signature texts that are empty,
  // not Base64, cut to their first 40 characters, or followed by four more Base64 characters that
  // decode to extra bytes.
  const Case refused[] = {
      {"one byte of the list changed", changed, signature},
      {"a line end added to the list", list + "\n", signature},
      {"signed by another key", list, update::SignVersionList(other.privateKeyPem, list)},
      {"empty", list, ""},
      {"not Base64", list, "*** not a signature ***"},
      {"too short", list, signature.substr(0, 40)},
      {"a signature with bytes after it", list, signature + "AAAA"},
  };
  // Streaming c.what names the row whose signature was wrongly accepted.
  for (const Case& c : refused) EXPECT_FALSE(key.key->Verifies(c.message, c.signature)) << c.what;
}

// Each of these texts exists but cannot give a public update key, so it must end as Unreadable
// with a reason, never as None; None is left for a key file that is absent.
TEST(ListSignature, KeyFilesThatCannotServeAreUnreadableNotAbsent) {
  Botan::AutoSeeded_RNG rng;
  // A well-formed RSA public key shows that a valid PEM of another key type is refused rather than
  // accepted.
  const Botan::RSA_PrivateKey rsa(rng, 1024);
  const update::UpdateKeyPair pair = update::GenerateUpdateKeyPair();
  struct Case {
    const char* what;
    std::string pem;
  };
  const Case cases[] = {
      {"empty", ""},
      {"garbage", "-----BEGIN PUBLIC KEY-----\nnot base64 at all\n-----END PUBLIC KEY-----\n"},
      {"an RSA key", Botan::X509::PEM_encode(rsa)},
      {"the private key instead", pair.privateKeyPem},
  };
  for (const Case& c : cases) {
    const update::UpdateKeySetting key = update::UpdateKeyFromPem(c.pem);
    EXPECT_EQ(key.state, State::Unreadable) << c.what;
    EXPECT_FALSE(key.problem.empty()) << c.what;
  }
  // Signing needs the private key of the update pair: a public key PEM or an RSA key throws
  // runtime_error instead of giving a signature.
  EXPECT_THROW(update::SignVersionList(pair.publicKeyPem, "list"), std::runtime_error);
  EXPECT_THROW(update::SignVersionList(Botan::X509::PEM_encode(rsa), "list"), std::runtime_error);
}

// ReadUpdateKey takes the install folder as a drive C path; the temporary prefix maps that path
// onto a real folder, which the test creates and fills.
TEST(ListSignature, TheInstallationHoldsTheKeyInUpdateKeyPem) {
  testsupport::TemporaryPrefix prefix;
  const std::filesystem::path installDir = prefix.onDriveC("Teskarun");
  std::filesystem::create_directories(installDir);
  // With the folder present but no update_key.pem in it, the setting is None.
  EXPECT_EQ(update::ReadUpdateKey("C:\\Teskarun").state, State::None);

  testsupport::writeFile(installDir / "update_key.pem", update::GenerateUpdateKeyPair().publicKeyPem);
  EXPECT_EQ(update::ReadUpdateKey("C:\\Teskarun").state, State::Loaded);

  // A key file that cannot be read refuses every list rather than turning the check off.
  std::filesystem::remove(installDir / "update_key.pem");
  // A folder standing at the key file's name exists but cannot be read as a file, which must give
  // Unreadable rather than None.
  std::filesystem::create_directory(installDir / "update_key.pem");
  EXPECT_EQ(update::ReadUpdateKey("C:\\Teskarun").state, State::Unreadable);
}

}  // namespace
