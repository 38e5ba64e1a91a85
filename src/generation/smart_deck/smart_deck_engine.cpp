/*
 * Drives the model until a Smart deck has its full number of slides, within a fixed number of
 * attempts. The retry loop holds the accepted slides and the last failure's text, and each
 * attempt's prompt is built from both. An attempt cuts slides out of the answer while it streams,
 * passes them to the caller's callback, then parses the whole answer again as a check. Slides are
 * only added at the end, so a slide's position is the number of slides before it.
 */
#include "generation/smart_deck/smart_deck_engine.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ai/calls/content_readers.hpp"
#include "ai/calls/llm_error_map.hpp"
#include "ai/calls/token_estimates.hpp"
#include "core/http/api_error.hpp"
#include "core/streams/sse_stream.hpp"
#include "generation/smart_deck/smart_deck_parsing.hpp"
#include "generation/smart_deck/smart_metrics_estimator.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace {

// Sent with status 422, which raise_final_failure passes on unchanged, so this advice still
// reaches the user when the last attempt ends this way.
constexpr std::string_view OUTPUT_LIMIT_DETAIL =
    "The model reached its output-token limit before producing a complete Smart slide. Increase Max output tokens in "
    "Advanced text-provider settings or reduce the slide count/reasoning effort.";
// Given to on_retry when the failure carried no text of its own.
constexpr std::string_view INCOMPLETE_ATTEMPT = "The prior generation attempt was incomplete.";

struct DeckAnswer {
  std::string text;
  // Empty when the stream ended without a completion event; the text is then the joined pieces,
  // and the metrics are built without a completion.
  std::optional<llm::CompletionEvent> completion;
};

// One streamed call: content pieces go to `on_content` as they come, thinking into `texts`.
// The answer is the completion's text, else the pieces joined; an answer that came only with
// the completion is handed on as one piece, so the parser sees it too.
DeckAnswer stream_deck_response(const SmartDeckModel& model, const std::vector<llm::Message>& messages,
                                SmartAttemptTexts& texts, const std::function<void(std::string_view)>& on_content) {
  DeckAnswer answer;
  bool any_content = false;
  model.stream(messages, [&](const llm::StreamEvent& event) {
    if (const auto* content = std::get_if<llm::ContentEvent>(&event)) {
      if (content->chunk.empty()) return;
      any_content = true;
      on_content(content->chunk);
    } else if (const auto* thinking = std::get_if<llm::ThinkingEvent>(&event)) {
      if (!thinking->chunk.empty()) texts.add_thinking(thinking->chunk);
    } else if (const auto* done = std::get_if<llm::CompletionEvent>(&event)) {
      answer.completion = *done;
    }
  });
  if (answer.completion) answer.text = ai::calls::extract_text(answer.completion->content).value_or("");
  if (answer.text.empty()) answer.text = texts.content();
  // Pieces already streamed must not be fed again: the parser would cut the same slides twice.
  if (!any_content && !answer.text.empty()) on_content(answer.text);
  if (answer.text.empty()) {
    if (answer.completion && answer.completion->finish_reason == "length")
      throw web::HttpError(422, std::string(OUTPUT_LIMIT_DETAIL));
    throw web::HttpError(400, "LLM did not return any content");
  }
  return answer;
}

// The slides are not part of the result: they travel through `attempt_slides`, which outlives a
// throw.
struct AttemptResult {
  std::string title;
  ai::calls::TextGenerationMetrics metrics;
};

// One attempt after the `accepted` slides. Slides accepted while streaming are added to
// `attempt_slides` (and handed to on_slide) before anything can fail after them, so the caller
// keeps them whatever the attempt's outcome.
AttemptResult run_attempt(const SmartDeckRequest& request, const SmartDeckCallbacks& callbacks, const SmartDeckModel& model,
                          const std::vector<SmartSlide>& accepted, const std::optional<std::string>& failure_text,
                          SmartSlideStreamParser& parser, std::vector<SmartSlide>& attempt_slides) {
  const SmartPromptInput& input = request.prompt;
  const auto messages = get_smart_messages(input, accepted, failure_text);
  const auto started = std::chrono::steady_clock::now();
  SmartAttemptTexts texts(model.model, ai::calls::estimate_message_tokens(messages), model.supports_thinking);
  std::optional<SmartMetricsTimer> timer;  // declared after `texts`, so it ends first
  if (callbacks.on_metrics)
    timer.emplace(callbacks.metrics_interval, [&] { callbacks.on_metrics(texts.estimate(started)); });

  const auto take_piece = [&](std::string_view piece) {
    texts.add_content(piece);
    SmartStreamBlocks blocks = parser.feed(piece);
    for (auto& slide : blocks.slides) {
      // Counts both lists, as the attempt's slides are merged only after it ends: with 3 accepted
      // and 2 from this attempt, the next slide is at position 5.
      const int position = static_cast<int>(accepted.size() + attempt_slides.size());
      // In a deck of 8, a ninth block has position 8 and is refused. The caller then finds 8
      // slides in hand and returns the deck despite the failure.
      if (position >= input.n_slides) throw web::HttpError(400, "The model generated too many Smart slides");
      _validate_slide_position(slide, position, input.include_title_slide, input.include_table_of_contents);
      attempt_slides.push_back(std::move(slide));
      if (callbacks.on_slide) callbacks.on_slide(position, attempt_slides.back());
    }
    // Rethrown only after the loop, so that good slides cut from the same piece ahead of the bad
    // block are kept.
    if (blocks.failure) std::rethrow_exception(blocks.failure);
  };
  DeckAnswer answer = stream_deck_response(model, messages, texts, take_piece);
  // The running estimates end here, before the final figures go to the same callback.
  if (timer) timer->stop();

  auto metrics = ai::calls::build_text_generation_metrics(model.model, messages, answer.text, texts.thinking(),
                                                          answer.completion ? &*answer.completion : nullptr, started,
                                                          texts.supports_thinking());
  if (answer.completion) metrics.finish_reason = answer.completion->finish_reason;
  if (callbacks.on_metrics) callbacks.on_metrics(metrics);

  // The answer holds only the missing slides: with 8 wanted and 3 accepted, the parse expects 5
  // blocks and checks them from position 3.
  const int start = static_cast<int>(accepted.size());
  SmartDeckParse parsed = parse_smart_presentation_html(answer.text, input.n_slides - start, input.include_title_slide,
                                                        input.include_table_of_contents, start);
  // Only the title and the number of slides are taken from this second parse; the deck keeps the
  // streamed slides. The counts can differ because the completion's text, when there is one,
  // replaces the joined pieces.
  if (parsed.slides.size() != attempt_slides.size())
    throw web::HttpError(400, "Incremental Smart slide parsing did not match the final deck");
  return {std::move(parsed.title), std::move(metrics)};
}

// The text serves as feedback for the next attempt, in the log and in the final error. A thrown
// value of unknown type gives an empty text, which the retry loop turns into no feedback.
std::string failure_text_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const web::HttpError& e) {
    return core::http_detail_text(e.detail);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "";
  }
}

SmartDeckResult from_accepted(const std::string& title, std::vector<SmartSlide> accepted, int n_slides) {
  // The minimum keeps resize from padding a short list with blank slides.
  accepted.resize(std::min(accepted.size(), static_cast<size_t>(n_slides)));
  SmartDeckResult result;
  // Must run before the slides are moved out, as the fallback title is read from the first of
  // them.
  result.title = title.empty() && !accepted.empty() ? accepted.front().title : title;
  result.slides = std::move(accepted);
  return result;
}

// Sorts the last failure three ways: a 422 goes out as it is, any other HttpError becomes the 500
// below, and everything else is mapped as a model client error. The rethrow in the first handler
// is not caught by the catch-all beside it.
[[noreturn]] void raise_final_failure(const std::exception_ptr& failure, size_t retained) {
  try {
    std::rethrow_exception(failure);
  } catch (const web::HttpError& e) {
    if (e.status == 422) throw;
  } catch (...) {
    throw ai::calls::handle_llm_client_exceptions(std::current_exception());
  }
  // The reason of the last attempt is what the caller can act on (a prompt the model cannot
  // follow, a slide form it keeps writing); long texts are cut, as a model may quote its answer.
  std::string reason = util::utf8::prefix(failure_text_of(failure), 500);
  throw web::HttpError(500, "Failed to generate the complete Smart presentation after retries; " +
                                std::to_string(retained) + " valid slides were retained" +
                                (reason.empty() ? std::string() : ". Last failure: " + reason));
}

}  // namespace

int resolve_smart_slide_count(std::optional<long long> value) {
  if (!value || *value <= 0) return DEFAULT_SMART_SLIDE_COUNT;
  // The minimum is taken as long long before the cast, so a huge request is capped and cannot
  // overflow int.
  return static_cast<int>(std::min<long long>(*value, MAX_SMART_SLIDE_COUNT));
}

SmartDeckResult generate_smart_presentation(const SmartDeckRequest& request, const SmartDeckCallbacks& callbacks,
                                            const std::function<SmartDeckModel()>& make_model) {
  const SmartPromptInput& input = request.prompt;
  const int n_slides = input.n_slides;
  std::vector<SmartSlide> accepted;
  // Saved slides pass the same position checks as new ones. This runs outside the retry loop, so a
  // bad one ends the call without asking the model.
  for (size_t i = 0; i < request.existing_slides.size(); ++i) {
    const int position = static_cast<int>(i);
    SmartSlide slide = _slide_from_html(Json(request.existing_slides[i]), position);
    _validate_slide_position(slide, position, input.include_title_slide, input.include_table_of_contents);
    accepted.push_back(std::move(slide));
  }
  if (static_cast<int>(accepted.size()) > n_slides)
    throw web::HttpError(500, "Saved Smart presentation checkpoint has too many slides");
  std::string title = util::utf8::strip(request.existing_title.value_or(""));
  // A deck already complete returns before make_model is called, so it needs no model at all.
  if (static_cast<int>(accepted.size()) >= n_slides) return from_accepted(title, std::move(accepted), n_slides);

  const SmartDeckModel model = make_model();
  std::exception_ptr last_failure;
  std::optional<std::string> failure_text;
  for (int attempt = 0; attempt < SMART_GENERATION_MAX_ATTEMPTS; ++attempt) {
    if (attempt > 0 && callbacks.on_retry)
      callbacks.on_retry(static_cast<int>(accepted.size()), failure_text.value_or(std::string(INCOMPLETE_ATTEMPT)));
    // Made anew for each attempt, numbering from the accepted count. The parser and the slide list
    // stand outside the try block because the handler reads both.
    SmartSlideStreamParser parser(static_cast<int>(accepted.size()));
    std::vector<SmartSlide> attempt_slides;
    try {
      AttemptResult result = run_attempt(request, callbacks, model, accepted, failure_text, parser, attempt_slides);
      // A title found earlier, saved or from a failed attempt, wins over this answer's.
      if (title.empty()) title = result.title;
      for (auto& slide : attempt_slides) accepted.push_back(std::move(slide));
      return {title, std::move(accepted), std::move(result.metrics)};
    } catch (const core::SseCancelled&) {
      // Caught ahead of the catch-all, or a departed client would count as a failed attempt and
      // start another model call.
      throw;
    } catch (...) {
      last_failure = std::current_exception();
      const std::string text = failure_text_of(last_failure);
      failure_text = text.empty() ? std::nullopt : std::optional<std::string>(text);
      spdlog::warn("[smart.generate] attempt {} of {} failed after {} accepted slides: {}", attempt + 1,
                   SMART_GENERATION_MAX_ATTEMPTS, accepted.size() + attempt_slides.size(), text);
      // The failed answer may already hold its title marker, and a later attempt may never finish,
      // so the title is taken from what was streamed.
      if (title.empty())
        if (auto marked = smart_deck_title_marker(parser.buffer()); marked && !marked->empty()) title = *marked;
      for (auto& slide : attempt_slides) accepted.push_back(std::move(slide));
      // The attempt may fail after its last slide, for instance on a missing title marker. With
      // every slide accepted the deck is still returned, without metrics.
      if (static_cast<int>(accepted.size()) >= n_slides) return from_accepted(title, std::move(accepted), n_slides);
    }
  }
  // Reached only when each attempt has failed, so `last_failure` is set.
  raise_final_failure(last_failure, accepted.size());
}

}  // namespace qv::generation
