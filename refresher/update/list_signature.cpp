/*
 * Implements the Ed25519 side of signed version lists with Botan: loading the installation's
 * public key, verifying a Base64 signature against a list's exact bytes, and, for the server,
 * generating a key pair and signing a list. ReadUpdateKey gives State None for a missing file,
 * Unreadable with a reason for a file that cannot be read or holds a wrong key, and Loaded with an
 * Ed25519UpdateKey otherwise. Verification never throws: any Botan exception counts as a bad
 * signature. Signing instead throws std::runtime_error for an unusable private key.
 */
#include "refresher/update/list_signature.h"

#include <botan/auto_rng.h>
#include <botan/base64.h>
#include <botan/data_src.h>
#include <botan/ed25519.h>
#include <botan/exceptn.h>
#include <botan/pkcs8.h>
#include <botan/pubkey.h>
#include <botan/x509_key.h>

#include <stdexcept>

#include "platform/files.h"
#include "platform/windows_path.h"

namespace update {
namespace {

// Ed25519 signs the message itself ("Pure"), not a digest chosen by the caller.
constexpr const char* kPureEd25519 = "Pure";
// Ed25519 signatures are 64 bytes, so a decoded text of any other length is refused before Botan
// verifies anything.
constexpr size_t kSignatureSize = 64;

// Only blanks gives an empty view. Otherwise, " ab\n" has first 1 and last 2, so the length is 2 -
// 1 + 1 = 2, giving "ab".
std::string_view WithoutSurroundingBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

class Ed25519UpdateKey final : public UpdatePublicKey {
 public:
  explicit Ed25519UpdateKey(std::unique_ptr<Botan::Public_Key> key) : key_(std::move(key)) {}

  bool Verifies(std::string_view message, std::string_view signatureText) const override {
    try {
      const std::string_view text = WithoutSurroundingBlanks(signatureText);
      const Botan::secure_vector<uint8_t> signature = Botan::base64_decode(text.data(), text.size());
      if (signature.size() != kSignatureSize) return false;
      Botan::PK_Verifier verifier(*key_, kPureEd25519);
      return verifier.verify_message(reinterpret_cast<const uint8_t*>(message.data()), message.size(), signature.data(),
                                     signature.size());
    } catch (const Botan::Exception&) {
      return false;  // not Base64, or not a signature at all
    }
  }

 private:
  std::unique_ptr<Botan::Public_Key> key_;
};

UpdateKeySetting Unreadable(std::string problem) {
  return {.state = UpdateKeySetting::State::Unreadable, .key = nullptr, .problem = std::move(problem)};
}

}  // namespace

UpdateKeySetting UpdateKeyFromPem(std::string_view pem) {
  try {
    Botan::DataSource_Memory source(reinterpret_cast<const uint8_t*>(pem.data()), pem.size());
    std::unique_ptr<Botan::Public_Key> key(Botan::X509::load_key(source));
    if (!key) return Unreadable("no public key in the file");
    // A key of another algorithm that Botan can parse, such as RSA, is reported as Unreadable and
    // never used for verifying.
    if (key->algo_name() != "Ed25519") return Unreadable("the key is " + key->algo_name() + ", not Ed25519");
    return {.state = UpdateKeySetting::State::Loaded,
            .key = std::make_shared<Ed25519UpdateKey>(std::move(key)),
            .problem = {}};
  } catch (const Botan::Exception& error) {
    // Malformed PEM or key data becomes Unreadable with Botan's message instead of propagating to
    // the caller.
    return Unreadable(error.what());
  }
}

UpdateKeySetting ReadUpdateKey(const std::string& installDir) {
  const std::string path = platform::joinPath(installDir, kUpdateKeyFileName);
  // A missing file yields State None with an empty problem, and lists are then taken unchecked.
  if (!platform::fileExists(path)) return {};
  const std::optional<std::string> pem = platform::readWholeFile(path);
  // lastError is read right after the failed read, so the number belongs to it.
  if (!pem) return Unreadable(path + " cannot be read (error " + std::to_string(platform::lastError()) + ")");
  return UpdateKeyFromPem(*pem);
}

UpdateKeyPair GenerateUpdateKeyPair() {
  Botan::AutoSeeded_RNG rng;
  // Each call makes a fresh random key. Both PEM texts come from this one key, the public half
  // encoded as X.509.
  const Botan::Ed25519_PrivateKey key(rng);
  return {.privateKeyPem = Botan::PKCS8::PEM_encode(key), .publicKeyPem = Botan::X509::PEM_encode(key)};
}

std::string SignVersionList(std::string_view privateKeyPem, std::string_view message) {
  std::unique_ptr<Botan::Private_Key> key;
  try {
    Botan::DataSource_Memory source(reinterpret_cast<const uint8_t*>(privateKeyPem.data()), privateKeyPem.size());
    key = Botan::PKCS8::load_key(source);
  } catch (const Botan::Exception& error) {
    throw std::runtime_error(std::string("the signing key cannot be read: ") + error.what());
  }
  // PKCS #8 can hold keys of other algorithms; refusing them here keeps signatures in the Pure
  // Ed25519 form that Verifies checks.
  if (!key || key->algo_name() != "Ed25519") throw std::runtime_error("the signing key is not an Ed25519 private key");
  Botan::AutoSeeded_RNG rng;
  Botan::PK_Signer signer(*key, rng, kPureEd25519);
  const std::vector<uint8_t> signature =
      signer.sign_message(reinterpret_cast<const uint8_t*>(message.data()), message.size(), rng);
  // Verifies decodes this Base64 text after trimming surrounding blanks, so a trailing line end in
  // the .sig file is harmless.
  return Botan::base64_encode(signature);
}

}  // namespace update
