#pragma once
// The adapter for the OpenAI Responses protocol: OpenAI's /v1/responses, and Azure OpenAI,
// which speaks the same protocol at its own address with its own key header.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/net/http_client.hpp"
#include "llm/llm_client.hpp"

namespace qv::llm::openai_responses {

struct OpenAiResponsesConfig {
  std::string url;  // the whole endpoint address, with any query (Azure's api-version)
  std::vector<std::pair<std::string, std::string>> headers;  // the key header among them
  std::optional<std::string> model;  // sent instead of the request's model (an Azure deployment)
  std::string provider_key = "openai";
  // The endpoint answers only as a stream (the ChatGPT backend): a blocking call reads the
  // stream through and returns what it carried.
  bool stream_only = false;
  // The endpoint refuses max_output_tokens (the ChatGPT backend): the limit is left to it.
  bool sends_output_limit = true;
  std::chrono::milliseconds timeout{std::chrono::minutes(10)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  GenerationDefaults generation;
};

// OpenAI's endpoint with a bearer key; the base is replaceable in tests like the chat adapter's.
OpenAiResponsesConfig openai_responses_config(const std::string& api_key);

// Azure's endpoint: `base_url` (".../openai/v1") when given, else `endpoint` (the resource
// address, to which "/openai" is added), then "/responses?api-version=<version>"; the key
// goes in the api-key header. A deployment becomes the model sent.
OpenAiResponsesConfig azure_responses_config(const std::string& api_key, const std::string& api_version,
                                             const std::optional<std::string>& endpoint,
                                             const std::optional<std::string>& base_url,
                                             const std::optional<std::string>& deployment);

class OpenAiResponsesClient final : public LlmClient {
 public:
  explicit OpenAiResponsesClient(OpenAiResponsesConfig config);

  GenerationResult generate(const GenerateRequest& request) override;
  GenerationStream stream(const GenerateRequest& request) override;

 private:
  core::net::HttpRequest http_request_for(const GenerateRequest& request, bool stream) const;
  OpenAiResponsesConfig config_;
};

}  // namespace qv::llm::openai_responses
