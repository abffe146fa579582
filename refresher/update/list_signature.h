#pragma once
// Signed version lists. An installation that holds an update public key (the file update_key.pem in
// InstallDir: an Ed25519 key as a PEM "PUBLIC KEY" block) accepts a version list only together with
// its detached signature: the Ed25519 signature of the list's exact bytes, served Base64-encoded at
// the list's URL followed by ".sig". Without the key file the list is taken as it comes.
//
// The server side signs with the matching private key (a PEM "PRIVATE KEY" block, PKCS #8).
#include <memory>
#include <string>
#include <string_view>

namespace update {

constexpr const char* kUpdateKeyFileName = "update_key.pem";
constexpr const char* kSignatureUrlSuffix = ".sig";

class UpdatePublicKey;

// The installation's setting.
struct UpdateKeySetting {
  enum class State {
    None,        // no key file: lists are not checked
    Loaded,      // lists must verify against the key
    Unreadable,  // a key file that cannot be read or is no Ed25519 public key: no list is accepted
  };
  State state = State::None;
  std::shared_ptr<const UpdatePublicKey> key;  // set when Loaded
  std::string problem;                         // why it is Unreadable
};

// Reads InstallDir\update_key.pem.
UpdateKeySetting ReadUpdateKey(const std::string& installDir);
// The setting a PEM text gives (Loaded or Unreadable).
UpdateKeySetting UpdateKeyFromPem(std::string_view pem);

class UpdatePublicKey {
 public:
  virtual ~UpdatePublicKey() = default;
  // True when signatureText (Base64, blanks and line ends around it ignored) is a valid signature
  // of message under this key.
  virtual bool Verifies(std::string_view message, std::string_view signatureText) const = 0;
};

// A new key pair as PEM texts.
struct UpdateKeyPair {
  std::string privateKeyPem;
  std::string publicKeyPem;
};
UpdateKeyPair GenerateUpdateKeyPair();

// The Base64 signature of message with the private key; throws std::runtime_error when the text is
// no Ed25519 private key.
std::string SignVersionList(std::string_view privateKeyPem, std::string_view message);

}  // namespace update
