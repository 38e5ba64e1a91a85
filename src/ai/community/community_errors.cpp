/*
 * Turns a failed gallery answer into the HTTP error this server gives its own caller. The raw body
 * goes through a recursive search for a readable sentence, in which text that looks like JSON is
 * parsed and JSON strings are read as text again, until a cleaned string or nothing is left. The
 * upstream status then picks the code, the retry flag and whether that sentence or a fixed one is
 * shown.
 */
#include "ai/community/community_errors.hpp"

#include <nlohmann/json.hpp>

#include "core/settings/settings_registry.hpp"
#include "util/utf8.hpp"
#include "json/parse.hpp"

namespace qv::ai::community {

namespace {

// Parsing a text and stepping into an object or list each add 1. A body {"error":{"message":"x"}}
// reaches "x" at depth 3 and is read; {"detail":[{"message":"x"}]} would reach it at depth 4 and
// gives nothing.
constexpr int MAX_MESSAGE_DEPTH = 3;

std::optional<std::string> cleaned_text(std::string_view text) {
  const std::string out = util::utf8::collapse_whitespace(text);
  if (out.empty()) return std::nullopt;
  const std::string lower = util::utf8::ascii_lower(out);
  // The lowered copy serves only this comparison, so the message keeps its case. An HTML error
  // page gives no message, which lets the caller's fixed sentence take its place.
  if (lower.starts_with("<!doctype") || lower.starts_with("<html") || lower.starts_with("{") || lower.starts_with("["))
    return std::nullopt;
  // Cut after white space is collapsed, so that runs of blanks do not use up the limit.
  return util::utf8::prefix(out, MAX_UPSTREAM_ERROR_LENGTH);
}

std::optional<std::string> message_of_text(std::string_view raw, int depth) {
  const std::string text = util::utf8::strip(raw);
  if (text.starts_with("{") || text.starts_with("[")) {
    Json parsed = qv::json::parse_or_discarded(text);
    if (parsed.is_discarded()) return std::nullopt;
    // Counting this step ends the recursion for JSON packed into strings inside JSON.
    return extract_community_upstream_message(parsed, depth + 1);
  }
  return cleaned_text(text);
}

}  // namespace

web::HttpError community_http_error(int status, std::string code, std::string message, bool retryable) {
  return web::HttpError(status, Json{{"code", std::move(code)}, {"message", std::move(message)}, {"retryable", retryable}});
}

std::optional<std::string> extract_community_upstream_message(const Json& value, int depth) {
  if (depth > MAX_MESSAGE_DEPTH || value.is_null()) return std::nullopt;
  if (value.is_string()) return message_of_text(value.get_ref<const std::string&>(), depth);
  if (value.is_object()) {
    // The order is a preference, and a key without a usable value does not end the search:
    // {"detail":null,"message":"Busy"} gives "Busy".
    for (const char* key : {"detail", "message", "error"})
      if (value.contains(key))
        if (auto found = extract_community_upstream_message(value[key], depth + 1)) return found;
    return std::nullopt;
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size() && i < 3; ++i)
      if (auto found = extract_community_upstream_message(value[i], depth + 1)) return found;
    return std::nullopt;
  }
  // Numbers and booleans hold no sentence, so {"error":500} gives none.
  return std::nullopt;
}

std::optional<std::string> extract_community_upstream_message_from_body(std::string_view body) {
  if (!util::utf8::is_valid(body)) return std::nullopt;
  return message_of_text(body, 0);
}

web::HttpError community_upstream_http_error(long upstream_status, std::string_view body,
                                             const std::string& not_found_message) {
  const auto message = extract_community_upstream_message_from_body(body);
  const int status = static_cast<int>(upstream_status);
  const std::string upstream = std::to_string(upstream_status);
  if (status == 404)
    return community_http_error(404, "community_presentation_not_found", message.value_or(not_found_message), false);
  if (status == 400 || status == 409 || status == 422)
    return community_http_error(status, "community_request_rejected",
                                message.value_or("The Community service could not process this request."), false);
  if (status == 429)
    return community_http_error(
        429, "community_rate_limited",
        message.value_or("The Community service is receiving too many requests. Please try again shortly."), true);
  // The refusal concerns this server's access to the gallery, not the caller's, so it is answered
  // as 502 and the gallery's own wording is left out.
  if (status == 401 || status == 403)
    return community_http_error(502, "community_service_authentication_failed",
                                "The Community service rejected the server connection. Please check the Community "
                                "service configuration.",
                                false);
  // An upstream 502 is answered as 503, with 502 named in the text.
  if (status >= 500)
    return community_http_error(503, "community_service_unavailable",
                                "The Community service is temporarily unavailable (upstream status " + upstream +
                                    "). Please try again later.",
                                true);
  // Takes the statuses not matched above, such as 418.
  return community_http_error(502, "community_upstream_error",
                              "The Community service returned an unexpected response (upstream status " + upstream +
                                  "). Please try again.",
                              true);
}

web::HttpError community_disabled_error() {
  return community_http_error(404, "community_disabled", "Community is disabled for this deployment.", false);
}

web::HttpError community_references_disabled_error() {
  return community_http_error(422, "community_references_disabled",
                              "Community design references are disabled for this deployment.", false);
}

void require_community_enabled() {
  if (!core::settings::is_community_enabled()) throw community_disabled_error();
}

}  // namespace qv::ai::community
