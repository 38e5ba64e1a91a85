#pragma once
// The failure of one model listing, with the provider's own message kept for logs and a safe
// sentence for the client.
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/net/http_client.hpp"

namespace qv::ai {

class ModelAvailabilityError : public std::runtime_error {
 public:
  ModelAvailabilityError(std::string provider, std::string raw_message, int provider_status_code);
  // No answer came from `url` at all (refused, unknown host, timed out): the client is told
  // which address could not be reached, so that a mistyped one is seen as such.
  static ModelAvailabilityError unreachable(std::string provider, std::string_view url, const core::net::HttpClientError& error);
  const std::string provider;
  const std::string raw_message;
  const int provider_status_code;
  const int status_code;  // 400 for a provider status in 400..499, else 500

 private:
  ModelAvailabilityError(std::string provider, std::string raw_message, int provider_status_code, const std::string& shown);
};

// "scheme://host[:port]" of a URL, without user information, path or query: an address that
// can be shown (a listing URL may carry a key in its query).
std::string shown_address_of(std::string_view url);

// The provider's message in a failed answer: error.message / detail / code, an "error" text, a
// top-level message or detail, a JSON text, the body itself; else "Provider returned HTTP <n>".
std::string provider_message_of(const core::net::HttpResponse& response);
// Throws ModelAvailabilityError for a status of 400 or more.
void raise_for_listing_status(const core::net::HttpResponse& response, const std::string& provider);

}  // namespace qv::ai
