/*
 * Builds an LlmError, a status plus a readable message, from an error body, an error object or a
 * failed transfer. The functions that read JSON share one message lookup. Those for errors inside
 * a stream also search the object for a status, because the HTTP status of that stream already
 * reported success. A generic text stands in when no message is found, and 502 when a stream error
 * gives no status.
 */
#include "llm/provider_errors.hpp"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "util/utf8.hpp"
#include "json/parse.hpp"

namespace qv::llm {

namespace {

// Enough to show what went wrong without carrying a whole HTML error page along.
constexpr size_t MAX_BODY_MESSAGE_CHARS = 2000;

// An empty string counts as absent, so callers move on to their next fallback instead of showing a
// blank message.
std::optional<std::string> text_at(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> message_of(const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  // The error member wins over the top level: {"error": {"message": "a"}, "message": "b"} gives
  // "a". An error object without a usable message still falls through to the outer keys.
  if (auto it = payload.find("error"); it != payload.end()) {
    if (it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
    if (auto m = text_at(*it, "message")) return m;
  }
  if (auto m = text_at(payload, "message")) return m;
  return text_at(payload, "detail");
}

// Only JSON integers from 400 to 599 count, so 200 or the string "429" yields nothing.
std::optional<int> http_status_in(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  int value = it->get<int>();
  if (value < 400 || value > 599) return std::nullopt;
  return value;
}

}  // namespace

LlmError error_from_response(long status, std::string_view body) {
  Json payload = qv::json::parse_or_discarded(body);
  if (auto message = message_of(payload)) return LlmError(static_cast<int>(status), *message);
  std::string text = util::utf8::strip(body);
  // Bytes that are not valid UTF-8 are dropped whole, leaving just the status as the message.
  if (!util::utf8::is_valid(text) || text.empty()) return LlmError(static_cast<int>(status), "HTTP " + std::to_string(status));
  return LlmError(static_cast<int>(status), util::utf8::prefix(text, MAX_BODY_MESSAGE_CHARS));
}

LlmError error_from_payload(const Json& payload) {
  const Json& error = payload.contains("error") && payload["error"].is_object() ? payload["error"] : payload;
  int status = http_status_in(error, "code").value_or(http_status_in(error, "status").value_or(502));
  return LlmError(status, message_of(payload).value_or("The model provider reported an error in its stream"));
}

LlmError error_from_stream_error(const Json& payload) {
  const Json& error = payload.is_object() && payload.contains("error") && payload["error"].is_object() ? payload["error"] : payload;
  // Zero can mean "no status" here because http_status_in yields nothing below 400.
  if (auto status = http_status_in(error, "code").value_or(http_status_in(error, "status").value_or(0)))
    return LlmError(status, message_of(payload).value_or("The model provider reported an error in its stream"));
  std::string kind = text_at(error, "type").value_or("") + " " + text_at(error, "code").value_or("");
  kind = util::utf8::ascii_lower(kind);
  // The first needle found wins, so "invalid_api_key" must stay ahead of "invalid": type
  // "invalid_request_error" with code "invalid_api_key" gives 401, not 400.
  static constexpr std::pair<std::string_view, int> kStatusByKind[] = {
      {"rate_limit", 429},      {"overloaded", 529},     {"authentication", 401}, {"permission", 403},
      {"not_found", 404},       {"invalid_api_key", 401}, {"invalid", 400},        {"context_length", 400}, {"insufficient_quota", 429},
      {"timeout", 504},         {"server_error", 500},   {"api_error", 500},
  };
  int status = 502;
  for (const auto& [needle, code] : kStatusByKind)
    if (kind.find(needle) != std::string::npos) {
      status = code;
      break;
    }
  return LlmError(status, message_of(payload).value_or("The model provider reported an error in its stream"));
}

LlmError truncated_stream() { return LlmError(502, "The model provider's stream ended before the answer was complete"); }

LlmError error_from_transport(const core::net::HttpClientError& error) {
  if (error.timed_out()) return LlmError(504, std::string("The model provider did not answer in time: ") + error.what());
  return LlmError(502, std::string("Could not reach the model provider: ") + error.what());
}

LlmError unreadable_answer(std::string_view what) {
  return LlmError(502, "The model provider sent an unreadable answer: " + std::string(what));
}

}  // namespace qv::llm
