#pragma once
// Fetching the version list from the update server, and its signature when the installation holds
// an update key (list_signature.h).
//
// The list is a GET of its URL through the system's proxy settings, without following redirects;
// the reply's status is not examined: the whole body is the list, up to its first zero byte.
#include <cstdint>
#include <stop_token>
#include <string>

#include "refresher/update/download_limits.h"
#include "refresher/update/list_signature.h"

namespace update {

// A longer list is not read: it is no version list, and memory is not the server's to fill.
constexpr uint64_t kVersionListLimit = 16u * 1024 * 1024;

struct ListFetch {
  enum class Status {
    Fetched,           // text holds the list (verified when a key is set)
    Unreachable,       // the list could not be read
    SignatureMissing,  // a key is set and the signature could not be fetched
    SignatureInvalid,  // a key is set and the signature does not verify
    KeyUnreadable,     // the installation's key file cannot be used
  };
  Status status = Status::Unreachable;
  std::string text;
  std::string detail;  // what went wrong, in the words of the layer that saw it

  bool Rejected() const {
    return status == Status::SignatureMissing || status == Status::SignatureInvalid || status == Status::KeyUnreadable;
  }
};

// The list and its signature are held to the limits' minimum speed.
ListFetch FetchVersionList(const std::string& listUrl, const std::string& agent, const UpdateKeySetting& key,
                           const DownloadLimits& limits = {}, std::stop_token stop = {});

}  // namespace update
