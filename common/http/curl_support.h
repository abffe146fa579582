#pragma once
// What every libcurl transfer of the suite shares: one global initialisation, and the rule that an
// https peer is verified against the system's authorities plus those of the PEM file named by
// TESKARUN_CA_FILE.
#include <curl/curl.h>

namespace common {

void InitialiseCurlOnce();

// Applies the extra-authorities rule to an https transfer; CURLE_OK when there is nothing to add.
CURLcode TrustExtraAuthorities(CURL* handle);

}  // namespace common
