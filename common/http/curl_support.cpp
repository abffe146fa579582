/*
 * Gives every libcurl transfer one process-wide global initialisation and, for https, a TLS
 * context callback that adds the authorities of the PEM file named by an environment variable to
 * the store libcurl already verifies against.
 */
#include "common/http/curl_support.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <mutex>

namespace common {
namespace {

constexpr const char* kExtraCaFileVariable = "TESKARUN_CA_FILE";

// Adds the authorities of the extra CA file to those libcurl already trusts.
CURLcode AddAuthoritiesFromFile(CURL*, void* sslContext, void* caFile) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  // Any answer but 1 fails the handshake with CURLE_SSL_CACERT_BADFILE, so a named but unreadable
  // file stops the transfer.
  if (X509_STORE_load_file(store, static_cast<const char*>(caFile)) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLcode TrustExtraAuthorities(CURL* handle) {
  const char* extraCaFile = std::getenv(kExtraCaFileVariable);
  if (!extraCaFile || !*extraCaFile) return CURLE_OK;
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, extraCaFile);
  return curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, AddAuthoritiesFromFile);
}

}  // namespace common
