#pragma once
// The ChatGPT backend that runs models for a signed-in ChatGPT account: the Responses protocol
// at <backend>/codex/responses with the account's access token and id. It answers only as a
// stream and sets the output limit itself.
#include <optional>
#include <string>

#include "llm/openai_responses/openai_responses_client.hpp"

namespace qv::llm::codex {

// The tag the sign-in and every backend call name themselves with.
inline constexpr const char* CHATGPT_ORIGINATOR = "codex_cli_rs";

// https://chatgpt.com/backend-api, replaceable through
// CHATGPT_BACKEND_API_BASE_URL.
std::string chatgpt_backend_base_url();

openai_responses::OpenAiResponsesConfig chatgpt_backend_config(const std::string& access_token,
                                                               const std::optional<std::string>& account_id);

}  // namespace qv::llm::codex
