#pragma once
// Every model call of template certification goes through this loop: the answer must be one
// strict JSON object (no fences, no lenient reading) that builds the plan record and passes the
// pass's own validator. On any failure the answer and a repair message join the conversation
// and the model is asked again, up to the given number of attempts. Blocking: it runs in its
// caller's worker thread, which must carry the owner context (slide images are read under the
// owner's access rules).
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "llm/messages.hpp"
#include "template_creation/certified_loop/certified_output.hpp"

namespace qv::template_creation {

inline constexpr int DEFAULT_VALIDATION_RETRIES = 5;  // attempts in all, not retries
inline constexpr int TEMPLATE_GENERATION_MAX_COMPLETION_TOKENS = 16000;

// One model: its name (logged, and it chooses the Gemini path) and one call with the
// conversation, the response schema, the response name and the output limit, returning the
// answer's content.
struct TemplateStructuredProvider {
  using Call = std::function<llm::Content(const std::vector<llm::Message>& messages, const Json& response_schema,
                                          const std::string& response_name, int max_tokens)>;
  std::string name;
  Call call;
};

struct CertifiedLoopRequest {
  std::vector<llm::Message> messages;  // system message first
  std::string label;                   // e.g. "slide 3 semantic manifest"
  std::string response_name;
  int validation_retries = DEFAULT_VALIDATION_RETRIES;  // attempts; below 1 counts as 1
  // Absent or empty: the configured template model (template_structured_providers()).
  std::optional<std::vector<TemplateStructuredProvider>> providers;
  int max_tokens = 0;  // 0: TEMPLATE_GENERATION_MAX_COMPLETION_TOKENS
};

// The validated record as JSON with every field, after its extra validator. Raises the last
// attempt's error unchanged when every attempt failed; errors while the providers or a
// provider's conversation are prepared are raised at once.
Json generate_structured_with_provider_fallback(const CertifiedLoopRequest& request, const CertifiedOutput& output);

template <records::Record T>
Json generate_certified_plan(const CertifiedLoopRequest& request, std::function<void(T&)> extra_validator = {}) {
  return generate_structured_with_provider_fallback(request, certified_output<T>(std::move(extra_validator)));
}

// The conversation of the next attempt: the current one, then the failed answer as an
// assistant message (when there was one), then the repair message for `error`.
std::vector<llm::Message> messages_for_structured_retry(const std::vector<llm::Message>& messages,
                                                        const std::string& label, const CertifiedOutput& output,
                                                        std::exception_ptr error,
                                                        const std::optional<Json>& invalid_response,
                                                        const Json& response_schema);

}  // namespace qv::template_creation
