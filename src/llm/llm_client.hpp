#pragma once
// The provider-neutral model client. Each provider wire protocol is one subclass; callers only
// see this interface, the typed vocabulary and LlmError.
#include <string>
#include <utility>

#include "llm/capabilities/model_capabilities.hpp"
#include "llm/generation.hpp"
#include "llm/generation_stream.hpp"
#include "llm/reasoning.hpp"

namespace qv::llm {

class LlmClient {
 public:
  // `provider_key` names the provider for capability lookups (see provider_key()).
  explicit LlmClient(GenerationDefaults generation, std::string provider_key = "openai")
      : generation_(std::move(generation)), provider_key_(std::move(provider_key)) {}
  virtual ~LlmClient() = default;

  // One blocking call. Throws LlmError.
  virtual GenerationResult generate(const GenerateRequest& request) = 0;
  // A streamed call: content and thinking chunks, then one completion event. The call starts
  // at once; its failures (LlmError) are raised by the stream's next().
  virtual GenerationStream stream(const GenerateRequest& request) = 0;

  // The defaults the client was made with (profile, output limit, reasoning).
  const GenerationDefaults& generation() const { return generation_; }
  const std::string& provider_key() const { return provider_key_; }
  // The output limit a call for `model` gets when it names none: the configured one, else the
  // one the generation profile prepares from the model's capabilities.
  int output_token_limit(const std::string& model) const {
    if (generation_.max_output_tokens) return *generation_.max_output_tokens;
    return prepare_generation(generation_.profile, capabilities_of(model)).max_output_tokens;
  }

 protected:
  ModelCapabilities capabilities_of(const std::string& model) const { return get_model_capabilities(model, provider_key_); }
  // The output limit of a call: the request's, else output_token_limit() for its model.
  int effective_max_tokens(const GenerateRequest& request) const {
    return request.max_tokens ? *request.max_tokens : output_token_limit(request.model);
  }
  Reasoning effective_reasoning(const GenerateRequest& request) const {
    return request.reasoning ? merge_reasoning(generation_.reasoning, *request.reasoning) : generation_.reasoning;
  }
  ThinkingPlan thinking_plan(const GenerateRequest& request) const {
    return plan_thinking(capabilities_of(request.model), effective_reasoning(request));
  }

 private:
  GenerationDefaults generation_;
  std::string provider_key_;
};

}  // namespace qv::llm
