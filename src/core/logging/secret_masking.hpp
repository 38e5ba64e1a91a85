#pragma once
// Taking secrets out of text that leaves the server's hands. A provider that fails sometimes
// echoes what it was sent (the key in a URL or header it quotes, a token it refused); that text
// then reaches the user's screen and the log. Everything a provider error turns into passes
// through mask_secrets first.
#include <string>
#include <string_view>

namespace qv::core {

inline constexpr std::string_view MASKED_SECRET = "[REDACTED]";

// A setting that holds a secret by its name: ..._KEY, _KEY_ID, _TOKEN, _SECRET, _PASSWORD,
// _PASSWORD_HASH, _DSN, or a name that contains API_KEY, SECRET, TOKEN or PASSWORD as a word
// (CODEX_TOKEN_EXPIRES is a date, not a secret, and MAX_OUTPUT_TOKENS a number).
bool is_secret_setting_name(std::string_view name);

// `text` with every value of a secret setting (8 characters or more) and everything shaped like
// a key or token (Bearer credentials, sk-..., AIza..., AKIA..., JWTs, key=... in a query)
// replaced by MASKED_SECRET.
std::string mask_secrets(std::string_view text);

}  // namespace qv::core
