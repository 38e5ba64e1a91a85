/*
 * Runs the ask, check and repair loop. Each pass sends the whole conversation so far and either
 * returns the validated dump or appends messages and tries again. A failed call adds one user
 * message, while an unusable reply adds two: an assistant turn showing the reply, then a user
 * message with the errors. The conversation is a local copy, so the caller's options stay
 * unchanged. On the last attempt the same handlers rethrow, so the caller gets the original
 * exception.
 */
#include "ai/validated_json/validation_retries.hpp"

#include <chrono>
#include <optional>

#include <spdlog/spdlog.h>

#include "ai/validated_json/json_reply.hpp"
#include "ai/validated_json/repair_prompts.hpp"
#include "llm/llm_error.hpp"
#include "util/type_name.hpp"
#include "web/http_error.hpp"

namespace qv::ai::validated_json {
namespace {

// The steady clock keeps durations right when the system time is changed during a call.
double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The failure's kind, as the model reads it in the error list.
std::string failure_kind(std::exception_ptr error) {
  // Rethrowing lets the catch clauses sort the stored exception by its type.
  try {
    std::rethrow_exception(error);
  } catch (const llm::LlmError&) {
    return "LlmError";
  } catch (const web::HttpError&) {
    return "HTTPException";
  } catch (...) {
    return "Exception";
  }
}

llm::AssistantMessage assistant_turn(const Json& shown) {
  return llm::AssistantMessage{std::vector<std::string>{prompt_json(shown)}, {}};
}

}  // namespace

Json run_validation_retries(llm::LlmClient& client, const ValidationRetryOptions& options, const ValidatedOutput& output) {
  // With validation_retries at 2, attempts run from 1 to 3; with 0 there is one call and its
  // failure is raised directly.
  const int attempts = options.validation_retries + 1;
  std::vector<llm::Message> conversation = options.messages;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    const bool last = attempt == attempts;
    spdlog::info("[templates.v2.llm] request start label={} model={} attempt={}/{} retry={}/{} messages={}", options.label,
                 options.model, attempt, attempts, attempt - 1, options.validation_retries, conversation.size());
    const auto started = std::chrono::steady_clock::now();

    llm::GenerateRequest request;
    request.model = options.model;
    request.messages = conversation;
    // The repair prompt for schema mismatches prints this same schema, so the model is corrected
    // against what it was asked for.
    request.response_format = llm::JsonSchemaFormat{options.response_name, output.schema, false};
    request.max_tokens = options.max_tokens;

    llm::GenerationResult result;
    try {
      result = client.generate(request);
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      spdlog::warn("[templates.v2.llm] request failed label={} model={} attempt={}/{} duration_ms={:.1f} error={}",
                   options.label, options.model, attempt, attempts, milliseconds_since(started),
                   util::exception_message(error));
      if (last) std::rethrow_exception(error);
      const Json errors = named_error_list(failure_kind(error), util::exception_message(error));
      // The call gave no reply, so no assistant turn is added and the prompt has no
      // invalid_response section.
      conversation.emplace_back(llm::UserMessage::of_text(json_repair_prompt(options.label, errors, std::nullopt)));
      continue;
    }

    const std::optional<std::string> text = reply_text(result.content);
    // What the model is shown of its own reply when it cannot be used: the text as a JSON string.
    const Json shown_reply = text ? Json(*text) : Json(nullptr);
    // Declared outside the try block so that the ValidationError handler can still show the parsed
    // object.
    Json parsed;
    try {
      parsed = parse_json_object_reply(text);
      Json dumped = output.validate_and_dump(parsed);
      spdlog::info("[templates.v2.llm] response validated label={} model={} attempt={}/{} duration_ms={:.1f} schema={}",
                   options.label, options.model, attempt, attempts, milliseconds_since(started), options.response_name);
      return dumped;
    } catch (const records::ValidationError& error) {
      if (last) throw;
      // The reply was a proper object of the wrong shape, so the model sees it as parsed JSON,
      // along with the schema.
      conversation.emplace_back(assistant_turn(parsed));
      conversation.emplace_back(llm::UserMessage::of_text(
          schema_repair_prompt(options.label, validation_error_list(error), parsed, output.schema)));
    } catch (const Json::parse_error& error) {
      if (last) throw;
      // Text that does not parse, such as {"a": with no end, can only be shown as a quoted JSON
      // string.
      conversation.emplace_back(assistant_turn(shown_reply));
      conversation.emplace_back(
          llm::UserMessage::of_text(json_repair_prompt(options.label, json_decode_error_list(error.what()), shown_reply)));
    } catch (const std::invalid_argument& error) {
      // This handler and the next report the same kind, "ValueError". Rejections by a further
      // check and replies that are not objects, such as [1, 2], are repaired this way, without the
      // schema.
      if (last) throw;
      conversation.emplace_back(assistant_turn(shown_reply));
      conversation.emplace_back(
          llm::UserMessage::of_text(json_repair_prompt(options.label, named_error_list("ValueError", error.what()), shown_reply)));
    } catch (const records::ValueError& error) {
      if (last) throw;
      conversation.emplace_back(assistant_turn(shown_reply));
      conversation.emplace_back(
          llm::UserMessage::of_text(json_repair_prompt(options.label, named_error_list("ValueError", error.what()), shown_reply)));
    }
  }
  // Not reached: the last attempt returns or raises.
  throw std::logic_error("validation retries ended without a result");
}

}  // namespace qv::ai::validated_json
