#pragma once
// The start of a ChatGPT sign-in: a PKCE pair (RFC 7636, method S256), a state, and the
// vendor's authorization URL that sends the browser back to the loopback listener.
#include <string>

namespace qv::ai::chatgpt_auth {

inline constexpr int CALLBACK_PORT = 1455;
inline constexpr const char* CALLBACK_PATH = "/auth/callback";
inline constexpr const char* SCOPE = "openid profile email offline_access";

struct Pkce {
  std::string verifier;   // 32 random bytes, URL-safe Base64 without padding (43 characters)
  std::string challenge;  // SHA-256 of the verifier's text, in the same encoding
};

struct AuthorizationFlow {
  std::string verifier;
  std::string state;  // 16 random bytes as 32 lower-case hexadecimal digits
  std::string url;
};

Pkce generate_pkce();
// The S256 challenge of a verifier.
std::string pkce_challenge(const std::string& verifier);

// http://localhost:1455/auth/callback
std::string redirect_uri();

// The authorization endpoint with its query: response_type, client_id, redirect_uri, scope,
// code_challenge, code_challenge_method, state, id_token_add_organizations,
// codex_cli_simplified_flow, originator, in that order.
std::string authorization_url(const std::string& challenge, const std::string& state);

AuthorizationFlow create_authorization_flow();

}  // namespace qv::ai::chatgpt_auth
