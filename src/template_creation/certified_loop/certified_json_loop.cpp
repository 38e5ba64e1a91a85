/*
 * Asks models for a JSON answer until one passes the output's checks or the attempts run out. Each
 * provider gets its own schema and conversation, then rounds of call, parse and validate. A failed
 * round adds a repair turn, so later rounds see the earlier answers and complaints. The next
 * provider starts again from the request's messages, without the previous one's repair turns.
 */
#include "template_creation/certified_loop/certified_json_loop.hpp"

#include <chrono>

#include <spdlog/spdlog.h>

#include "ai/validated_json/json_reply.hpp"
#include "ai/validated_json/repair_prompts.hpp"
#include "template_creation/certified_loop/certified_repair_prompts.hpp"
#include "template_creation/certified_loop/template_model_providers.hpp"
#include "template_creation/certified_loop/visual_data_envelope.hpp"
#include "util/type_name.hpp"

namespace qv::template_creation {

namespace vj = qv::ai::validated_json;

namespace {

double elapsed_ms(std::chrono::steady_clock::time_point started_at) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_at).count();
}

// What the loop keeps of an answer to show it back: its text as a JSON string, or none when
// the answer carried no content at all.
std::optional<Json> raw_answer(const llm::Content& content) {
  if (const auto text = vj::reply_text(content)) return Json(*text);
  return std::nullopt;
}

// Envelopes are decoded before the record is built, because the record check needs the decoded
// keys in place. A decoding error leaves from here and is repaired like other failures.
Json validate_output(const Json& parsed, const CertifiedOutput& output) {
  return output.validate_and_dump(output.decodes_visual_data_envelopes ? normalize_visual_data_replacement_response(parsed)
                                                                       : parsed);
}

}  // namespace

std::vector<llm::Message> messages_for_structured_retry(const std::vector<llm::Message>& messages,
                                                        const std::string& label, const CertifiedOutput& output,
                                                        std::exception_ptr error,
                                                        const std::optional<Json>& invalid_response,
                                                        const Json& response_schema) {
  std::vector<llm::Message> next = messages;
  if (invalid_response)
    next.emplace_back(llm::AssistantMessage{std::vector<std::string>{vj::prompt_json(*invalid_response)}, {}});
  const Json errors = format_error_for_prompt(error);
  std::string repair;
  if (is_record_validation_error(error)) {
    // raw_answer gives a JSON string, not an object, so an answer whose text is {"a":1} is shown
    // as {"response": "{\"a\":1}"}.
    const Json raw = invalid_response.value_or(Json(nullptr));
    const Json shown = raw.is_object() ? raw : Json{{"response", raw}};
    repair = model_validation_repair_prompt(label, errors, shown, response_schema, output.repair_rules,
                                            output.is_slide_layout);
  } else {
    repair = vj::json_repair_prompt(label, errors, invalid_response, output.repair_rules);
  }
  next.emplace_back(llm::UserMessage::of_text(std::move(repair)));
  return next;
}

Json generate_structured_with_provider_fallback(const CertifiedLoopRequest& request, const CertifiedOutput& output) {
  const int max_tokens = request.max_tokens > 0 ? request.max_tokens : TEMPLATE_GENERATION_MAX_COMPLETION_TOKENS;
  // Keeps the attempt loop running at least once per provider: 0 and -3 both become 1.
  const int attempts = std::max(1, request.validation_retries);
  const std::vector<TemplateStructuredProvider> providers =
      request.providers && !request.providers->empty() ? *request.providers : template_structured_providers();

  std::exception_ptr last_error;
  for (const auto& provider : providers) {
    // The schema and conversation are chosen once per provider, by its name. They sit outside the
    // try, so an error here is neither repaired nor passed over to the next provider.
    const Json schema = response_schema_for_model(provider.name, request.response_name, output.response_schema);
    std::vector<llm::Message> conversation =
        messages_for_structured_provider(request.messages, provider.name, request.response_name);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
      spdlog::info("[templates.v2.llm] request start label={} provider={} attempt={}/{} messages={}", request.label,
                   provider.name, attempt, attempts, conversation.size());
      const auto started_at = std::chrono::steady_clock::now();
      // Declared outside the try so the handler can read it. It stays empty when the call itself
      // threw, and then no assistant turn is added.
      std::optional<Json> invalid_response;
      try {
        const llm::Content content = provider.call(conversation, schema, request.response_name, max_tokens);
        // Kept before parsing, so that an answer the parser rejects can still be quoted in the
        // repair message.
        invalid_response = raw_answer(content);
        Json result = validate_output(vj::parse_json_object_reply(vj::reply_text(content)), output);
        spdlog::info("[templates.v2.llm] response validated label={} provider={} attempt={}/{} duration_ms={:.1f} schema={}",
                     request.label, provider.name, attempt, attempts, elapsed_ms(started_at), request.response_name);
        return result;
      } catch (...) {
        // Catches everything, so a failed call uses up an attempt just as a bad answer does.
        last_error = std::current_exception();
        spdlog::warn("[templates.v2.llm] request failed label={} provider={} attempt={}/{} duration_ms={:.1f}: {}",
                     request.label, provider.name, attempt, attempts, elapsed_ms(started_at),
                     util::exception_message(last_error));
        // Leaves only the attempt loop, so the next provider still gets its turn, and no repair
        // message is built that nobody would read.
        if (attempt == attempts) break;
        // The conversation grows with each failure: starting from 2 messages, two rejected answers
        // make the third call send 6.
        conversation =
            messages_for_structured_retry(conversation, request.label, output, last_error, invalid_response, schema);
      }
    }
  }
  // This is the last provider's last error with its original type, so callers can still catch by
  // type.
  if (last_error) std::rethrow_exception(last_error);
  throw std::logic_error("the certified JSON loop had no provider to ask");
}

}  // namespace qv::template_creation
