#pragma once
// The ChatGPT access token for the next "codex" call, renewed first when it expires within a
// minute. Raises the re-sign-in error (401) when there is no token or it cannot be renewed.
#include <functional>
#include <mutex>
#include <string>

namespace qv::ai::config {

// How close to its expiry a token is renewed.
inline constexpr long long CODEX_REFRESH_MARGIN_MS = 60000;

// Milliseconds since the Unix epoch; replaceable so that tests can stand at an exact moment.
using ClockMs = std::function<long long()>;
long long system_clock_ms();

// Reads CODEX_ACCESS_TOKEN / CODEX_TOKEN_EXPIRES / CODEX_REFRESH_TOKEN; on a renewal writes the
// new tokens, expiry and account id into the settings and saves them to the user configuration.
std::string get_fresh_codex_access_token(const ClockMs& now = system_clock_ms);

// Held by every renewal (a model call's and the sign-in's refresh route): refresh tokens are
// single-use, so two renewals at once would spend one token twice and sign the user out.
std::mutex& codex_refresh_mutex();

}  // namespace qv::ai::config
