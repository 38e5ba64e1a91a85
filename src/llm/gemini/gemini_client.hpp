#pragma once
// The adapter for Gemini's generateContent protocol, spoken by Google AI (a key) and by Vertex
// AI (a key with Vertex's address, or a project and location with a bearer token).
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/net/http_client.hpp"
#include "llm/llm_client.hpp"

namespace qv::llm::gemini {

struct GeminiConfig {
  std::string models_url;              // the address up to ".../models"; "/<model>:<method>" follows
  std::optional<std::string> api_key;  // sent in x-goog-api-key, never in the URL
  // Vertex's project form: a bearer token for each call. Throws LlmError when no credentials
  // can be found; called on the stream's thread for streamed calls.
  std::function<std::string()> access_token;
  std::string provider_key = "google";
  std::chrono::milliseconds timeout{std::chrono::minutes(10)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  GenerationDefaults generation;
};

// Google AI with a key; the base is replaceable through GOOGLE_API_BASE_URL.
GeminiConfig google_config(std::string api_key);
// Vertex AI with a key (express mode): `base_url` is the API root (".../v1"), default Vertex's.
GeminiConfig vertex_key_config(std::string api_key, const std::optional<std::string>& base_url);
// Vertex AI for a project and location ("us-central1" when none), with bearer tokens. Throws
// LlmError (400) for a project or location that cannot be part of an address.
GeminiConfig vertex_project_config(const std::string& project, const std::optional<std::string>& location,
                                   const std::optional<std::string>& base_url, std::function<std::string()> access_token);

class GeminiClient final : public LlmClient {
 public:
  explicit GeminiClient(GeminiConfig config);

  GenerationResult generate(const GenerateRequest& request) override;
  GenerationStream stream(const GenerateRequest& request) override;

 private:
  core::net::HttpRequest http_request_for(const GenerateRequest& request, bool stream) const;
  GeminiConfig config_;
};

}  // namespace qv::llm::gemini
