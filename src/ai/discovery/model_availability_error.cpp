/*
 * Turns a failed listing call into one exception with two texts: what() for the client and
 * raw_message, with secrets masked, for logs. An answer with an error status goes through
 * raise_for_listing_status, which takes the message from the body by provider_message_of. A call
 * that got no answer goes through unreachable, which names the address without its private parts.
 */
#include "ai/discovery/model_availability_error.hpp"

#include <nlohmann/json.hpp>

#include "ai/calls/safe_error_text.hpp"
#include "core/logging/secret_masking.hpp"
#include "json/parse.hpp"

namespace qv::ai {

namespace {

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Null and the empty string count as unset; 0 and false count as set.
bool is_set(const Json& v) { return !v.is_null() && !(v.is_string() && v.get<std::string>().empty()); }

}  // namespace

// The base class is initialised before the members, so `p` is still whole when the safe text is
// built and is moved only afterwards.
ModelAvailabilityError::ModelAvailabilityError(std::string p, std::string raw, int provider_status)
    : std::runtime_error(calls::safe_provider_error_detail(p, "model validation", provider_status, nullptr, nullptr, raw)),
      provider(std::move(p)),
      raw_message(core::mask_secrets(raw)),
      provider_status_code(provider_status),
      status_code(provider_status >= 400 && provider_status <= 499 ? 400 : 500) {}

// Takes `shown` as what() word for word, so the caller must have kept secrets out of it;
// status_code is fixed at 500.
ModelAvailabilityError::ModelAvailabilityError(std::string p, std::string raw, int provider_status, const std::string& shown)
    : std::runtime_error(shown),
      provider(std::move(p)),
      raw_message(core::mask_secrets(raw)),
      provider_status_code(provider_status),
      status_code(500) {}

ModelAvailabilityError ModelAvailabilityError::unreachable(std::string provider, std::string_view url,
                                                           const core::net::HttpClientError& error) {
  const std::string how = error.timed_out() ? "no answer in time" : core::mask_secrets(error.what());
  return ModelAvailabilityError(std::move(provider), error.what(), 500,
                                "Could not reach " + shown_address_of(url) + " (" + how + "). Check the address and that the "
                                "service is running.");
}

std::string shown_address_of(std::string_view url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return "the configured address";
  std::string_view authority = url.substr(scheme_end + 3);
  // Cutting at the path or query first keeps an '@' further on from being taken for the end of the
  // user information.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return std::string(url.substr(0, scheme_end + 3)) + std::string(authority);
}

std::string provider_message_of(const core::net::HttpResponse& response) {
  const std::string& body = response.body;
  if (!body.empty()) {
    const Json data = qv::json::parse_or_discarded(body);
    if (data.is_discarded()) return body;
    if (data.is_object()) {
      const Json& error = data.value("error", Json());
      if (error.is_object()) {
        // is_set has shown that the key exists before error[key] reads it, which matters because
        // operator[] on a const object is undefined for a missing key. An error of {"code": 429}
        // gives "429"; one with none of the keys set falls through to the top-level fields.
        for (const char* key : {"message", "detail", "code"})
          if (is_set(error.value(key, Json()))) return text_of(error[key]);
      } else if (error.is_string() && !error.get<std::string>().empty()) {
        return error.get<std::string>();
      }
      for (const char* key : {"message", "detail"})
        if (is_set(data.value(key, Json()))) return text_of(data[key]);
    } else if (data.is_string() && !data.get<std::string>().empty()) {
      return data.get<std::string>();
    }
  }
  // Reached for an empty body and for JSON with no usable text, such as [] or {}.
  return "Provider returned HTTP " + std::to_string(response.status);
}

void raise_for_listing_status(const core::net::HttpResponse& response, const std::string& provider) {
  if (response.status >= 400) throw ModelAvailabilityError(provider, provider_message_of(response), static_cast<int>(response.status));
}

}  // namespace qv::ai
