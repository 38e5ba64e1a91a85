/*
 * Prepares an OAuth authorization-code login with PKCE. create_authorization_flow draws a fresh
 * verifier and state, puts the verifier's hash and the state into the browser URL, and returns all
 * three. The caller has to keep the verifier and state until the callback arrives.
 */
#include "ai/chatgpt_auth/authorization_flow.hpp"

#include "ai/chatgpt_auth/token_endpoint.hpp"
#include "llm/codex/chatgpt_backend.hpp"
#include "util/crypto.hpp"
#include "web/form_fields.hpp"

namespace qv::ai::chatgpt_auth {

namespace crypto = util::crypto;

// The hash is taken over the verifier's text, not the random bytes behind it, as the S256 method
// requires.
std::string pkce_challenge(const std::string& verifier) { return crypto::base64url_encode(crypto::sha256(verifier), false); }

Pkce generate_pkce() {
  Pkce pkce;
  // 32 bytes make 43 base64url characters before any padding, the shortest verifier PKCE allows.
  pkce.verifier = crypto::base64url_encode(crypto::random_bytes(32), false);
  pkce.challenge = pkce_challenge(pkce.verifier);
  return pkce;
}

std::string redirect_uri() { return "http://localhost:" + std::to_string(CALLBACK_PORT) + CALLBACK_PATH; }

std::string authorization_url(const std::string& challenge, const std::string& state) {
  return auth_server_base_url() + "/oauth/authorize?" +
         web::form_urlencode_fields({{"response_type", "code"},
                              {"client_id", std::string(CLIENT_ID)},
                              {"redirect_uri", redirect_uri()},
                              {"scope", SCOPE},
                              {"code_challenge", challenge},
                              {"code_challenge_method", "S256"},
                              {"state", state},
                              {"id_token_add_organizations", "true"},
                              {"codex_cli_simplified_flow", "true"},
                              {"originator", llm::codex::CHATGPT_ORIGINATOR}});
}

AuthorizationFlow create_authorization_flow() {
  const Pkce pkce = generate_pkce();
  const std::string state = crypto::hex_encode(crypto::random_bytes(16));
  // The verifier is returned separately and stays out of the URL, which carries only its
  // challenge.
  return {pkce.verifier, state, authorization_url(pkce.challenge, state)};
}

}  // namespace qv::ai::chatgpt_auth
