/*
 * Asks a model for a JSON object and repeats the request until the object fits the schema or the
 * passes run out. Two loops are nested: object_with_retries repeats a call that gave no readable
 * object, and generate_structured_with_schema_retries repeats that whole step with validation
 * feedback added to the conversation. Each call runs through an LlmEventStream, so a cancellation
 * or provider failure leaves both loops at once as an exception. Between validation and feedback
 * an optional fit step may mend the object locally.
 */
#include "ai/calls/structured_output.hpp"

#include <chrono>
#include <thread>

#include <spdlog/spdlog.h>

#include "ai/calls/content_readers.hpp"
#include "ai/calls/generate_arguments.hpp"
#include "ai/calls/stream_bridge.hpp"
#include "ai/json_schema_utils.hpp"
#include "json/writers.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::ai::calls {
namespace {

// Waits after the first and the second empty attempt of a pass.
constexpr std::chrono::milliseconds RETRY_WAITS[] = {std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// One streamed call; the object of its completion, else of its content chunks.
std::optional<Json> one_attempt(llm::LlmClient& client, const std::string& model, const std::vector<llm::Message>& messages,
                                const std::optional<llm::JsonSchemaFormat>& response_format,
                                const DisconnectChecker& disconnect_checker) {
  const llm::GenerateRequest request = get_generate_kwargs(model, messages, std::nullopt, {}, response_format);
  // Owned by this scope, so an exception out of next() still stops the provider call through the
  // destructor.
  LlmEventStream events = stream_generate_events(client, disconnect_checker, request);
  llm::Content completion_content;
  std::string chunks;
  while (auto event = events.next()) {
    // Chunks add up, while a completion event replaces what an earlier one brought.
    if (auto* content = std::get_if<llm::ContentEvent>(&*event)) chunks += content->chunk;
    else if (auto* completion = std::get_if<llm::CompletionEvent>(&*event)) completion_content = completion->content;
  }
  // The chunks are a fallback for streams whose completion is missing or holds no readable object.
  if (auto object = extract_structured_content(completion_content)) return object;
  return extract_structured_content(llm::Content(chunks));
}

Json object_with_retries(llm::LlmClient& client, const std::string& model, const std::vector<llm::Message>& messages,
                         const std::optional<llm::JsonSchemaFormat>& response_format,
                         const DisconnectChecker& disconnect_checker) {
  for (int attempt = 0; attempt < STRUCTURED_OUTPUT_ATTEMPTS_PER_PASS; ++attempt) {
    // Catches a client that left during the wait after the previous attempt, before another call
    // is paid for.
    raise_if_disconnected(disconnect_checker);
    if (auto object = one_attempt(client, model, messages, response_format, disconnect_checker)) return *object;
    // The waits are 500 ms after attempt 0 and 1000 ms after attempt 1, with none after the last.
    // RETRY_WAITS has just these two entries, so raising the number of attempts needs another
    // entry there.
    if (attempt + 1 < STRUCTURED_OUTPUT_ATTEMPTS_PER_PASS) std::this_thread::sleep_for(RETRY_WAITS[attempt]);
  }
  throw web::HttpError(400, "LLM did not return any content");
}

}  // namespace

llm::UserMessage structured_validation_feedback_user_message(const Json& content,
                                                             const std::vector<std::string>& validation_errors) {
  std::string text = "The previous JSON response did not match the required response schema.\n\nValidation errors:\n";
  // With 12 errors, ten are listed and the line "...and 2 more validation errors." follows. The
  // cap keeps a badly broken object from flooding the prompt.
  const size_t shown = std::min(validation_errors.size(), FEEDBACK_MAX_ERROR_LINES);
  for (size_t i = 0; i < shown; ++i) text += "- " + validation_errors[i] + "\n";
  if (validation_errors.size() > shown)
    text += "- ...and " + std::to_string(validation_errors.size() - shown) + " more validation errors.\n";
  std::string json_text = json::dumps_indented(content, false, 2);
  // The limit counts code points, not bytes: 6000 pass whole, while 6001 are cut and marked, so
  // the model can tell that the quoted JSON is incomplete.
  if (util::utf8::code_point_count(json_text) > FEEDBACK_MAX_JSON_CHARACTERS)
    json_text = util::utf8::prefix(json_text, FEEDBACK_MAX_JSON_CHARACTERS) + "\n... (truncated)";
  text += "\nPrevious invalid JSON:\n```json\n" + json_text + "\n```\n\n";
  text += "Return corrected JSON only. Make sure it fully matches the required schema.";
  return llm::UserMessage::of_text(std::move(text));
}

Json generate_structured_with_schema_retries(llm::LlmClient& client, const std::string& model,
                                             const std::vector<llm::Message>& messages,
                                             const std::optional<llm::JsonSchemaFormat>& response_format,
                                             const Json& json_schema, const DisconnectChecker& disconnect_checker) {
  // An empty StructuredFit tests false, which switches the fitting step off.
  return generate_structured_with_schema_retries(client, model, messages, response_format, json_schema,
                                                 disconnect_checker, StructuredFit());
}

Json generate_structured_with_schema_retries(llm::LlmClient& client, const std::string& model,
                                             const std::vector<llm::Message>& messages,
                                             const std::optional<llm::JsonSchemaFormat>& response_format,
                                             const Json& json_schema, const DisconnectChecker& disconnect_checker,
                                             const StructuredFit& fit) {
  // A copy, so the caller's conversation stays as it was. It grows by one user message per failed
  // pass; that message quotes the rejected object, so no assistant message is added.
  std::vector<llm::Message> working = messages;
  // Passes 1 to 3 can end in feedback and pass 4 returns whatever it has, so with three attempts
  // each there are at most 12 model calls.
  for (int pass = 1;; ++pass) {
    Json object = object_with_retries(client, model, working, response_format, disconnect_checker);
    std::vector<std::string> errors = get_schema_validation_errors(json_schema, object);
    if (errors.empty()) return object;
    if (fit) {
      // fit changes its argument in place, so it works on a copy that can be thrown away when it
      // does not help.
      Json fitted = object;
      std::vector<std::string> remaining = fit(fitted);
      // The fitted object is taken only when fewer errors remain. With 5 errors before and 2
      // after, it replaces the answer and 3 count as mended; with 5 after, the model's own object
      // and the schema errors go on.
      if (remaining.size() < errors.size()) {
        spdlog::info("Fitted the answer before any repair: {} of {} validation errors mended", errors.size() - remaining.size(),
                     errors.size());
        object = std::move(fitted);
        errors = std::move(remaining);
      }
      if (errors.empty()) return object;
    }
    if (pass == STRUCTURED_OUTPUT_PASSES) {
      spdlog::warn("Validation error after max fixes, returning last response: {}", joined(errors, " | "));
      return object;
    }
    spdlog::warn("Validation error, attempting fix {}/{}: {}", pass, STRUCTURED_OUTPUT_PASSES - 1, joined(errors, " | "));
    // The object quoted here is the fitted one if it was taken, so the model corrects the same
    // version that the listed errors describe.
    working.emplace_back(structured_validation_feedback_user_message(object, errors));
  }
}

}  // namespace qv::ai::calls
