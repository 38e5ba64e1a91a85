#pragma once
// The sentences users see when a model or image provider fails. Provider answers often hold raw
// payloads (JSON bodies, SDK error dumps, URLs) that must not reach the front end; these
// functions map every failure to a fixed sentence, or pass a provider message on unchanged when
// it is plain prose.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"

namespace qv::ai::calls {

inline constexpr std::string_view INVALID_API_KEY_MESSAGE = "Invalid API key. Please verify your API key and try again.";
inline constexpr std::string_view IMAGE_MODERATION_MESSAGE =
    "An image request was blocked by the safety system. A placeholder image was used for that slide.";
inline constexpr std::string_view GENERIC_PROVIDER_ERROR_MESSAGE = "The AI provider returned an error. Please try again.";

// Codes, types and messages come as text, as JSON (a provider body) or not at all; null means
// absent. JSON objects and lists take part in the tests as their JSON text.
bool looks_like_invalid_api_key_error(std::optional<int> status_code, const Json& code = nullptr,
                                      const Json& error_type = nullptr, const Json& message = nullptr);

std::string safe_provider_error_detail(std::string_view provider, std::string_view operation,
                                       std::optional<int> status_code = std::nullopt, const Json& code = nullptr,
                                       const Json& error_type = nullptr, const Json& message = nullptr);

std::string safe_llm_provider_error_detail(std::optional<int> status_code, const Json& message);

// The text form used by the tests above: a string as it is, null as "", anything else as JSON.
std::string error_value_text(const Json& value);

}  // namespace qv::ai::calls
