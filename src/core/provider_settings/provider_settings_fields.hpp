#pragma once
// The key sets of the provider settings and the pure functions over settings objects:
// sanitising, merging a change into the stored object, and hiding stored secrets from readers.
#include <array>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::core {

// Changed only by the ChatGPT sign-in's token save, never by a settings request.
inline const std::array<std::string, 7> CODEX_MANAGED_FIELDS{
    "CODEX_EMAIL",        "CODEX_IS_PRO",         "CODEX_USERNAME",     "CODEX_ACCOUNT_ID",
    "CODEX_ACCESS_TOKEN", "CODEX_REFRESH_TOKEN",  "CODEX_TOKEN_EXPIRES",
};
// Status values that the admin read adds to its answer; never stored from a request.
inline const std::array<std::string, 2> QUORVALEN_STATUS_FIELDS{"QUORVALEN_CONNECTED", "QUORVALEN_EMAIL"};
// Kept from the stored object when a change leaves them empty.
inline const std::array<std::string, 3> EMPTY_VALUE_PRESERVED_FIELDS{"CODEX_MODEL", "OPEN_WEBUI_IMAGE_URL",
                                                                     "OPEN_WEBUI_IMAGE_API_KEY"};
// Removed from the stored object when a change clears them.
inline const std::array<std::string, 12> OPTIONAL_ADVANCED_FIELDS{
    "OPENROUTER_ZDR",           "DISABLE_THINKING",          "EXTENDED_REASONING",
    "LLM_REASONING_MODE",       "LLM_REASONING_EFFORT",      "LLM_MAX_OUTPUT_TOKENS",
    "LLM_GENERATION_PROFILE",   "OPENROUTER_PROVIDER_ORDER", "OPENROUTER_ALLOW_FALLBACKS",
    "OPENROUTER_DATA_COLLECTION", "LLM_REASONING_BUDGET_TOKENS", "OPENROUTER_REQUIRE_PARAMETERS",
};

bool is_oauth_managed_field(std::string_view key);

// True for a key whose upper-cased name begins with "AUTH_" (sign-in secrets of the file).
bool is_auth_key(std::string_view key);

// A copy of `config` without the "AUTH_" keys (an empty object for anything but an object).
Json sanitize_provider_settings(const Json& config);

// `incoming` laid over `existing`: both sanitised, every incoming key set (nulls included), the
// OAuth-managed keys taken only from `existing`, the empty-preserved keys kept when the change
// leaves them empty, and the optional advanced keys removed when the change clears them.
Json merge_provider_settings(const Json& existing, const Json& incoming);

// The text that stands for a stored secret in answers, and that a change may send back to keep it.
inline constexpr std::string_view CONFIGURED_SECRET_PLACEHOLDER = "__configured__";

// A key that names an API key, a token or another secret.
bool is_secret_setting_key(std::string_view key);
// A copy with every secret key that holds a value replaced by the placeholder.
Json mask_provider_settings_secrets(const Json& config);
// A copy of a change where each secret key sent as the placeholder takes the stored value
// (or is left out when nothing is stored), so that a form sent back unchanged keeps the secrets.
Json restore_masked_secrets(const Json& incoming, const Json& existing);

}  // namespace qv::core
