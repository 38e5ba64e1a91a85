#pragma once
// The Smart deck engine: a whole deck of Smart slides written by one streamed model call. Every
// slide block is cut out of the answer as soon as it is complete, checked, and handed to the
// caller, who stores it before the engine reads on. A failed attempt keeps the slides it
// accepted; the next one continues after them with the failure as feedback, eight attempts in
// all. The engine stores nothing itself.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai/calls/disconnect_checker.hpp"
#include "ai/calls/generation_metrics.hpp"
#include "core/records/presentation_records.hpp"
#include "generation/smart_deck/smart_deck_prompts.hpp"
#include "generation/smart_slide/smart_slide_validation.hpp"
#include "llm/generation.hpp"

namespace qv::generation {

inline constexpr int DEFAULT_SMART_SLIDE_COUNT = 8;
inline constexpr int MAX_SMART_SLIDE_COUNT = core::MAX_NUMBER_OF_SLIDES;
inline constexpr int SMART_GENERATION_MAX_ATTEMPTS = 8;  // model calls per deck, in all
inline constexpr double SMART_GENERATION_METRICS_INTERVAL_SECONDS = 5.0;

// 8 when absent or 0 or less, else at most 50.
int resolve_smart_slide_count(std::optional<long long> value);

// The model side of the engine, made once per deck when a model call is needed.
struct SmartDeckModel {
  std::string model;
  bool supports_thinking = false;
  // One streamed call with the attempt's messages: hands each event to `on_event` in order,
  // and raises the call's failure.
  std::function<void(const std::vector<llm::Message>& messages,
                     const std::function<void(const llm::StreamEvent&)>& on_event)>
      stream;
};

// The configured provider and model, with the Responses-API switch on, the configured output
// limit and the Smart reasoning choice. The stream stops the provider call once
// `disconnect_checker` reports the client gone (core::SseCancelled).
SmartDeckModel configured_smart_deck_model(ai::calls::DisconnectChecker disconnect_checker);

struct SmartReasoningChoice {
  std::optional<llm::Reasoning> reasoning;  // none: send no reasoning setting
  bool supports_thinking = false;
};

// The reasoning setting for the model: none when thinking is switched off or explicit
// reasoning settings apply; enabled (effort "low" for OpenAI and Azure) when the model thinks.
SmartReasoningChoice get_smart_reasoning_config(const std::string& model, const std::string& provider_key);

struct SmartDeckRequest {
  SmartPromptInput prompt;                  // prompt.n_slides is the resolved slide count
  std::vector<std::string> existing_slides;  // HTML of the slides saved earlier, in order
  std::optional<std::string> existing_title;
};

// Each callback runs before the engine goes on. on_metrics may run on the estimator's thread.
struct SmartDeckCallbacks {
  std::function<void(int position, const SmartSlide& slide)> on_slide;
  std::function<void(const ai::calls::TextGenerationMetrics& metrics)> on_metrics;
  std::function<void(int next_position, const std::string& failure_text)> on_retry;
  std::chrono::milliseconds metrics_interval{static_cast<long long>(SMART_GENERATION_METRICS_INTERVAL_SECONDS * 1000)};
};

struct SmartDeckResult {
  std::string title;
  std::vector<SmartSlide> slides;
  // The last attempt's final metrics when its answer parsed whole; none for a deck completed
  // by slides accepted before a failure or taken whole from the saved slides.
  std::optional<ai::calls::TextGenerationMetrics> metrics;
};

// The whole deck, or web::HttpError: a saved slide that fails its checks (400), more saved
// slides than the count (500), or, after eight attempts, the model error's mapping, the
// output-limit 422, or 500 with the number of slides retained. core::SseCancelled (the client
// has gone) passes through at once.
SmartDeckResult generate_smart_presentation(const SmartDeckRequest& request, const SmartDeckCallbacks& callbacks,
                                            const std::function<SmartDeckModel()>& make_model);

}  // namespace qv::generation
