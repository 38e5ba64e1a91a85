#pragma once
// The vendor's OAuth token endpoint for ChatGPT sign-ins: exchanging an authorization code
// (with its PKCE verifier) for tokens, and renewing an access token with its refresh token.
// Failures never raise: they come back as a TokenFailure with a reason, which names the
// endpoint's answer but never a token or code.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qv::ai::chatgpt_auth {

struct TokenSuccess {
  std::string access;
  std::string refresh;
  long long expires = 0;  // Unix time in milliseconds
  std::optional<std::string> id_token;
};

struct TokenFailure {
  std::string reason;
};

using TokenResult = std::variant<TokenSuccess, TokenFailure>;

// The public OAuth client of ChatGPT sign-ins made by this server.
inline constexpr std::string_view CLIENT_ID = "app_EMoamEEZ73f0CkXaXp7hrann";

// The vendor's authentication server; CHATGPT_AUTH_API_BASE_URL replaces it.
std::string auth_server_base_url();
// `/oauth/token` on that server.
std::string token_endpoint();

// POST grant_type=authorization_code with the code, verifier and redirect URI (form-encoded,
// 30 s time-out); the identity token is kept when the answer has one.
TokenResult exchange_authorization_code(std::string_view code, std::string_view verifier, std::string_view redirect_uri);

// POST grant_type=refresh_token to the token endpoint (form-encoded, 30 s time-out).
TokenResult refresh_access_token(std::string_view refresh_token);

// Milliseconds since the epoch: the clock that token expiries are kept in.
long long now_ms();

}  // namespace qv::ai::chatgpt_auth
