#pragma once
// Bearer tokens for Vertex AI's project form, from the Google Cloud credentials file named by
// GOOGLE_APPLICATION_CREDENTIALS: a service-account key (a signed assertion is exchanged for a
// token) or an authorized-user file (its refresh token is). Tokens are fetched on first use
// and kept for the life of the client, well inside their hour of validity.
#include <functional>
#include <string>

namespace qv::ai::calls {

// The token source of the configured credentials. HTTP 400 with a sentence saying what to set
// when no credentials file is configured or it cannot be read as one of the two kinds. The
// source throws llm::LlmError when the token exchange fails; no secret is ever in its message.
std::function<std::string()> vertex_access_token_source();

}  // namespace qv::ai::calls
