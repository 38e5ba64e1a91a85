/*
 * Works out the token counts, speed and duration of one generation from the provider's usage
 * object, with estimates from the texts where a figure is missing. Input and output counts are
 * settled first, thinking tokens are then reconciled with the output count, and the generated
 * amount, total and speed follow from those. The usage readers are lenient: an absent or
 * non-numeric field gives no value, which selects the fallback.
 */
#include "ai/calls/generation_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "ai/calls/token_estimates.hpp"

namespace qv::ai::calls {
namespace {

double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::nearbyint(value * scale) / scale;
}

// The first name that holds a number wins, so the order of names is an order of preference. A
// fractional number loses its fraction in the conversion.
std::optional<long long> usage_int(const Json& usage, std::initializer_list<const char*> names) {
  if (!usage.is_object()) return std::nullopt;
  for (const char* name : names)
    if (const auto it = usage.find(name); it != usage.end() && it->is_number()) return it->get<long long>();
  return std::nullopt;
}

// The flag travels with the count because an estimate may later be raised by what the output count
// implies, while an exact count stands.
struct ThinkingCount {
  long long tokens = 0;
  bool estimated = false;
};

// Billed reasoning tokens come first, then visible ones, then the top-level counts. A reasoning
// object without either figure does not end the search.
std::optional<ThinkingCount> usage_thinking(const Json& usage) {
  if (!usage.is_object()) return std::nullopt;
  if (const auto it = usage.find("reasoning"); it != usage.end() && it->is_object()) {
    if (auto billed = usage_int(*it, {"billed_tokens"})) {
      const auto flag = it->find("billed_estimated");
      // Anything but a boolean true under billed_estimated, absence included, makes the billed
      // count exact.
      return ThinkingCount{*billed, flag != it->end() && flag->is_boolean() && flag->get<bool>()};
    }
    if (auto visible = usage_int(*it, {"visible_tokens"})) return ThinkingCount{*visible, true};
  }
  if (auto exact = usage_int(usage, {"thinking_tokens", "reasoning_tokens"})) return ThinkingCount{*exact, false};
  return std::nullopt;
}

}  // namespace

Json TextGenerationMetrics::to_dict() const {
  return Json{{"model", model},
              {"input_tokens", input_tokens},
              {"output_tokens", output_tokens},
              {"total_tokens", total_tokens},
              {"tokens_per_second", round_to(tokens_per_second, 2)},
              {"duration_seconds", round_to(duration_seconds, 3)},
              {"estimated", estimated},
              {"thinking_tokens", thinking_tokens ? Json(*thinking_tokens) : Json(nullptr)},
              {"thinking_tokens_estimated", thinking_tokens_estimated},
              {"supports_thinking", supports_thinking}};
}

TextGenerationMetrics build_text_generation_metrics(std::string_view model, const std::vector<llm::Message>& messages,
                                                    std::string_view content, std::string_view streamed_thinking,
                                                    const llm::CompletionEvent* completion,
                                                    std::chrono::steady_clock::time_point started_at,
                                                    bool model_supports_thinking) {
  // Null usage makes every lookup below come back empty, so a missing completion needs no path of
  // its own.
  const Json usage = completion ? completion->usage : Json(nullptr);
  const auto exact_input = usage_int(usage, {"input_tokens", "prompt_tokens"});
  const auto exact_output = usage_int(usage, {"output_tokens", "completion_tokens"});
  const auto exact_total = usage_int(usage, {"total_tokens"});
  const long long content_estimate = estimate_text_tokens(content);

  TextGenerationMetrics metrics;
  metrics.model = std::string(model);
  metrics.input_tokens = exact_input ? *exact_input : estimate_message_tokens(messages);
  metrics.output_tokens = exact_output ? *exact_output : content_estimate;

  std::optional<ThinkingCount> thinking = usage_thinking(usage);
  if (!thinking && !streamed_thinking.empty()) thinking = ThinkingCount{estimate_thinking_tokens(streamed_thinking), true};
  metrics.supports_thinking = model_supports_thinking || thinking.has_value() || !streamed_thinking.empty();

  // With 500 exact output tokens and an answer estimated at 120, 380 are put down to thinking. An
  // earlier estimate of 300 is raised to 380, one of 400 stays, and an exact count never gets
  // here.
  if (metrics.supports_thinking && exact_output && (!thinking || thinking->estimated)) {
    // Providers that count thinking inside the output tokens but do not report it separately:
    // what the visible answer cannot account for was thinking.
    const long long inferred = std::max<long long>(0, *exact_output - content_estimate);
    if (!thinking || thinking->tokens < inferred) thinking = ThinkingCount{inferred, true};
  }
  // A thinking model without any figure shows an estimated 0; a null count is left to generations
  // with no sign of thinking.
  if (metrics.supports_thinking && !thinking) thinking = ThinkingCount{0, true};
  if (thinking) {
    metrics.thinking_tokens = thinking->tokens;
    metrics.thinking_tokens_estimated = thinking->estimated;
  }

  // An exact output count is taken to include thinking, so thinking is added only to an estimated
  // one: an answer of 100 and thinking of 40 give 140 generated, while output_tokens stays 100.
  const long long generated = metrics.output_tokens + (!exact_output && thinking ? thinking->tokens : 0);
  double duration = 0;
  // The provider's own duration is preferred when positive. The locally measured one has a tiny
  // floor, so the speed division below cannot meet a zero.
  if (completion && completion->duration_seconds > 0) duration = completion->duration_seconds;
  else duration = std::max(1e-9, std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at).count());

  metrics.duration_seconds = duration;
  metrics.total_tokens = exact_total ? *exact_total : metrics.input_tokens + generated;
  metrics.tokens_per_second = static_cast<double>(generated) / duration;
  metrics.estimated = !exact_input || !exact_output;
  return metrics;
}

}  // namespace qv::ai::calls
