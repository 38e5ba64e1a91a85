#pragma once
// The figures of one generation that Smart-deck generation shows: token counts (exact when the
// provider reported them, estimated otherwise), speed, duration and thinking tokens.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "llm/generation.hpp"

namespace qv::ai::calls {

struct TextGenerationMetrics {
  std::string model;
  long long input_tokens = 0;
  long long output_tokens = 0;
  long long total_tokens = 0;
  double tokens_per_second = 0;
  double duration_seconds = 0;
  bool estimated = false;  // input or output was estimated
  std::optional<long long> thinking_tokens;
  bool thinking_tokens_estimated = false;
  bool supports_thinking = false;
  std::optional<std::string> finish_reason;  // not part of to_dict

  // Every field but finish_reason, in declaration order; speed rounded to 2 decimals, duration to 3.
  Json to_dict() const;
};

// `completion` may be null (no completion arrived). `content` is the answer's text and
// `streamed_thinking` the joined thinking chunks. finish_reason is left for the caller to set.
TextGenerationMetrics build_text_generation_metrics(std::string_view model, const std::vector<llm::Message>& messages,
                                                    std::string_view content, std::string_view streamed_thinking,
                                                    const llm::CompletionEvent* completion,
                                                    std::chrono::steady_clock::time_point started_at,
                                                    bool model_supports_thinking);

}  // namespace qv::ai::calls
