/*
 * Sorts a provider failure by status, code, type and message text and answers with a sentence for
 * the user. Both sentence builders first ask looks_like_invalid_api_key_error, and each JSON value
 * becomes text through error_value_text before it is compared. safe_provider_error_detail then
 * walks a list of cases in which the first match wins, so their order is part of the behaviour.
 * safe_llm_provider_error_detail shows masked prose and hands payload-like text over to that list.
 */
#include "ai/calls/safe_error_text.hpp"

#include <array>

#include "core/logging/secret_masking.hpp"
#include "json/writers.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::ai::calls {
namespace {

// Brings different spellings of a code to one form: " Invalid-API key" becomes "invalid_api_key".
// Stripping comes first, because outer spaces would otherwise turn into underscores and defeat the
// exact comparisons.
std::string normalized_code(const Json& value) {
  std::string text = util::utf8::ascii_lower(util::utf8::strip(error_value_text(value)));
  for (char& c : text)
    if (c == '-' || c == ' ') c = '_';
  return text;
}

// Empty parts are skipped, so an absent value leaves no double space: code "rate_limit", a null
// type and message "Slow down" give "rate_limit Slow down".
std::string combined_text(std::initializer_list<const Json*> values) {
  std::string out;
  for (const Json* value : values) {
    const std::string text = error_value_text(*value);
    if (text.empty()) continue;
    if (!out.empty()) out += ' ';
    out += text;
  }
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// An underscore counts as a word character for \b, so the first pattern does not match inside
// "invalid_api_key_error"; that code is caught by the exact comparison in
// looks_like_invalid_api_key_error.
constexpr std::array<std::string_view, 5> INVALID_KEY_PATTERNS = {
    R"(\binvalid[_\s-]*api[_\s-]*key\b)", R"(\bincorrect\s+api\s+key\b)", R"(\bapi\s+key\s+(?:is\s+)?invalid\b)",
    R"(\bno\s+api\s+key\b)", R"(\bauthentication(?:_error|\s+error)?\b)"};

// A message that is an SDK dump or a wire payload rather than a sentence meant for people.
bool looks_like_raw_payload(std::string_view text) {
  // Only the very first character is looked at, so the caller has to strip leading white space
  // before asking.
  if (text.starts_with('{') || text.starts_with('[')) return true;
  if (contains(text, "{'error'") || contains(text, "\"error\"") || contains(text, "Error code:")) return true;
  return contains(util::utf8::ascii_lower(text), "http");
}

}  // namespace

std::string error_value_text(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return json::dumps_spaced(value, false);
}

bool looks_like_invalid_api_key_error(std::optional<int> status_code, const Json& code, const Json& error_type,
                                      const Json& message) {
  // The cheap tests on code, type and status run before the regular expressions. "unauthorized"
  // has to be tested here, as none of the patterns contains it.
  const std::string c = normalized_code(code);
  if (c == "unauthorized" || c == "invalid_api_key" || c == "authentication_error" || c == "invalid_api_key_error")
    return true;
  const std::string t = normalized_code(error_type);
  if (t == "invalid_api_key" || t == "authentication_error") return true;
  if (status_code == 401) return true;
  const std::string text = combined_text({&code, &error_type, &message});
  for (auto pattern : INVALID_KEY_PATTERNS)
    if (util::regex_search(pattern, text, util::REGEX_IGNORECASE)) return true;
  return false;
}

std::string safe_provider_error_detail(std::string_view provider, std::string_view operation,
                                       std::optional<int> status_code, const Json& code, const Json& error_type,
                                       const Json& message) {
  std::string shown_provider = util::utf8::strip(provider);
  if (shown_provider.empty()) shown_provider = "AI provider";
  std::string shown_operation = util::utf8::strip(operation);
  if (shown_operation.empty()) shown_operation = "request";
  const std::string prefix = shown_provider + " " + shown_operation;
  const std::string raw_provider(provider);

  // This goes before all other cases, so a 403 whose text says "authentication error" is reported
  // as a bad key and not as missing access.
  if (looks_like_invalid_api_key_error(status_code, code, error_type, message)) return std::string(INVALID_API_KEY_MESSAGE);

  const std::string c = normalized_code(code);
  const std::string lowered = util::utf8::ascii_lower(combined_text({&code, &error_type, &message}));
  // Moderation may show up only in the message or type, so the joined text is searched as well as
  // the code. "safety system" alone is not enough; "image_generation" must appear too.
  if (c == "moderation_blocked" || contains(lowered, "moderation_blocked") ||
      (contains(lowered, "safety system") && contains(lowered, "image_generation"))) {
    if (contains(util::utf8::ascii_lower(operation), "image")) return std::string(IMAGE_MODERATION_MESSAGE);
    return "The request was blocked by the provider's safety system. Please revise it and try again.";
  }
  // Quota is tested before status 429: a quota failure sent with 429 would otherwise tell the user
  // to wait, which does not restore quota.
  if (c == "insufficient_quota")
    return prefix + " failed because API quota is unavailable. Check " + raw_provider +
           " API billing and the limits for the project that owns this API key.";
  if (status_code == 403)
    return raw_provider +
           " rejected the request because the configured API key does not have access. Check the key permissions and "
           "selected model.";
  if (status_code == 429 || c == "rate_limit" || c == "rate_limit_exceeded")
    return prefix + " is temporarily rate limited. Please wait and try again.";
  // The error type is left out here, so a type that mentions "model" cannot combine with an
  // unrelated "not found" in the message.
  const std::string code_and_message = util::utf8::ascii_lower(combined_text({&code, &message}));
  const bool model_missing =
      contains(code_and_message, "model") &&
      (contains(code_and_message, "not found") || contains(code_and_message, "does not exist") ||
       contains(code_and_message, "do not have access") || contains(code_and_message, "doesn't exist"));
  if (c == "model_not_found" || c == "model_not_available" || model_missing)
    return "The selected " + raw_provider + " model is not available. Choose another model or check model access.";
  return prefix + " failed. Please try again.";
}

std::string safe_llm_provider_error_detail(std::optional<int> status_code, const Json& message) {
  if (looks_like_invalid_api_key_error(status_code, nullptr, nullptr, message)) return std::string(INVALID_API_KEY_MESSAGE);
  const std::string text = util::utf8::strip(error_value_text(message));
  if (text.empty()) return std::string(GENERIC_PROVIDER_ERROR_MESSAGE);
  // The text travels as a JSON string and is not parsed, and the code is null, so only the status
  // and the wording can pick a case. A body of {"error": "Slow down"} with status 429 gives "AI
  // provider API request is temporarily rate limited. Please wait and try again."
  if (looks_like_raw_payload(text)) return safe_provider_error_detail("AI provider", "API request", status_code, nullptr, nullptr, text);
  // Plain prose is shown as it is, but never with a key the provider quoted in it.
  return core::mask_secrets(text);
}

}  // namespace qv::ai::calls
