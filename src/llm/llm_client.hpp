#pragma once
// The provider-neutral model client. Each provider wire protocol is one subclass; callers only
// see this interface, the typed vocabulary and LlmError.
#include <utility>

#include "llm/generation.hpp"
#include "llm/generation_stream.hpp"
#include "llm/reasoning.hpp"

namespace qv::llm {

class LlmClient {
 public:
  explicit LlmClient(GenerationDefaults generation) : generation_(std::move(generation)) {}
  virtual ~LlmClient() = default;

  // One blocking call. Throws LlmError.
  virtual GenerationResult generate(const GenerateRequest& request) = 0;
  // A streamed call: content and thinking chunks, then one completion event. The call starts
  // at once; its failures (LlmError) are raised by the stream's next().
  virtual GenerationStream stream(const GenerateRequest& request) = 0;

  // The defaults the client was made with (profile, output limit, reasoning).
  const GenerationDefaults& generation() const { return generation_; }

 protected:
  // The output limit of a call: the request's, else the client's default.
  std::optional<int> effective_max_tokens(const GenerateRequest& request) const {
    return request.max_tokens ? request.max_tokens : generation_.max_output_tokens;
  }
  Reasoning effective_reasoning(const GenerateRequest& request) const {
    return request.reasoning ? merge_reasoning(generation_.reasoning, *request.reasoning) : generation_.reasoning;
  }

 private:
  GenerationDefaults generation_;
};

}  // namespace qv::llm
