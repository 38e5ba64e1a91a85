#pragma once
// Keeping the tokens of a ChatGPT sign-in: the live settings (CODEX_ACCESS_TOKEN,
// CODEX_REFRESH_TOKEN, CODEX_TOKEN_EXPIRES and the four account facts), saved into the user
// configuration and the provider settings row under the configuration lock.
#include "ai/chatgpt_auth/token_claims.hpp"
#include "ai/chatgpt_auth/token_endpoint.hpp"

namespace qv::ai::chatgpt_auth {

// Writes the tokens and every account fact (each "" when unknown, so a refresh without an
// identity token clears the user name), saves them, and returns the facts.
CodexAccountProfile store_tokens(const TokenSuccess& tokens);

// Empties the seven token and account settings and CODEX_MODEL, and saves them.
void clear_stored_tokens();

}  // namespace qv::ai::chatgpt_auth
