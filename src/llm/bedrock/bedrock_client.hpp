#pragma once
// The adapter for Amazon Bedrock's Converse API (/model/<id>/converse, and
// /model/<id>/converse-stream, whose answer comes in the binary event-stream framing).
// Two credential forms: a Bedrock API key sent as a bearer token, or an AWS access key pair
// (with an optional session token) that signs every request with Signature Version 4; without
// either, a named profile of the shared AWS files supplies the pair.
#include <chrono>
#include <optional>
#include <string>

#include "core/net/http_client.hpp"
#include "llm/bedrock/sigv4.hpp"
#include "llm/llm_client.hpp"

namespace qv::llm::bedrock {

inline constexpr const char* BEDROCK_SIGNING_SERVICE = "bedrock";

struct BedrockConfig {
  std::string region = "us-east-1";
  std::optional<std::string> api_key;
  std::optional<std::string> aws_access_key_id;
  std::optional<std::string> aws_secret_access_key;
  std::optional<std::string> aws_session_token;
  std::optional<std::string> profile_name;
  std::string base_url;  // empty: the region's runtime endpoint
  std::chrono::milliseconds timeout{std::chrono::minutes(10)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  GenerationDefaults generation;
};

// https://bedrock-runtime.<region>.amazonaws.com, replaceable through
// BEDROCK_API_BASE_URL. Throws LlmError (400) for a region that is not a plain name,
// since it becomes part of the host.
std::string default_bedrock_base_url(const std::string& region);

class BedrockClient final : public LlmClient {
 public:
  // Throws LlmError (400) when no credential form is complete or the named profile lacks keys.
  explicit BedrockClient(BedrockConfig config);

  GenerationResult generate(const GenerateRequest& request) override;
  GenerationStream stream(const GenerateRequest& request) override;

 private:
  core::net::HttpRequest http_request_for(const GenerateRequest& request, bool stream) const;
  void authorize(core::net::HttpRequest& http) const;
  BedrockConfig config_;
  std::optional<AwsCredentials> credentials_;  // set unless the API key is used
};

}  // namespace qv::llm::bedrock
