/*
 * Fetches the version list and, when the installation's key is loaded, its detached signature, and
 * reports the result as a ListFetch status. Both requests go through FetchText, which appends
 * every received block to a string under a size limit and the caller's speed limits. An unreadable
 * key ends the call before any request is made. A list that does not complete leaves the default
 * Unreachable status. The signature is checked against the body exactly as received.
 */
#include "refresher/update/list_fetch.h"

#include "common/http/http_get.h"

namespace update {
namespace {

// A signature is a short Base64 line.
constexpr uint64_t kSignatureLimit = 4096;

// The callback never refuses a block, so only HttpGet's own limits, errors or stop end the
// transfer early. Text is appended to, so callers pass an empty string.
common::HttpGetResult FetchText(const std::string& url, const std::string& agent, uint64_t limit,
                                const DownloadLimits& limits, std::stop_token stop, std::string& text) {
  common::HttpGetOptions options;
  options.minimumSpeed = limits.minimumSpeed;
  options.stallSeconds = limits.speedPeriodSeconds;
  options.agent = agent;
  options.useSystemProxy = true;
  options.followRedirects = false;
  options.sizeLimit = limit;
  options.stop = std::move(stop);
  return common::HttpGet(url, options, [&text](std::string_view block) {
    text.append(block);
    return true;
  });
}

}  // namespace

ListFetch FetchVersionList(const std::string& listUrl, const std::string& agent, const UpdateKeySetting& key,
                           const DownloadLimits& limits, std::stop_token stop) {
  ListFetch fetch;
  if (key.state == UpdateKeySetting::State::Unreadable) {
    fetch.status = ListFetch::Status::KeyUnreadable;
    fetch.detail = key.problem;
    return fetch;
  }
  std::string body;
  // stop is passed by value, so the same token still reaches the signature fetch below.
  const common::HttpGetResult list = FetchText(listUrl, agent, kVersionListLimit, limits, stop, body);
  if (!list.completed) {
    fetch.detail = list.errorText;
    return fetch;
  }
  if (key.state == UpdateKeySetting::State::Loaded) {
    std::string signature;
    const common::HttpGetResult signatureFetch =
        FetchText(listUrl + kSignatureUrlSuffix, agent, kSignatureLimit, limits, stop, signature);
    // Unlike the list, the signature also needs a success status.
    if (!signatureFetch.Succeeded()) {
      fetch.status = ListFetch::Status::SignatureMissing;
      fetch.detail = signatureFetch.completed
                         ? "the signature's reply has status " + std::to_string(signatureFetch.status)
                         : signatureFetch.errorText;
      return fetch;
    }
    // The signature covers the bytes as served, before anything is cut off.
    if (!key.key->Verifies(body, signature)) {
      fetch.status = ListFetch::Status::SignatureInvalid;
      fetch.detail = "the signature does not verify against " + std::string(kUpdateKeyFileName);
      return fetch;
    }
  }
  fetch.status = ListFetch::Status::Fetched;
  // With no zero byte, find gives npos and substr keeps the whole body; "a\0b" gives "a".
  fetch.text = body.substr(0, body.find('\0'));
  return fetch;
}

}  // namespace update
