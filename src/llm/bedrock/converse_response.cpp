/*
 * Turns Converse answers, whole or streamed, into the provider-neutral result. parse_converse
 * walks the content blocks of a complete answer. ConverseStreamAccumulator takes stream messages
 * one at a time, returns the events to pass on at once, and keeps text, tool blocks, usage and
 * stop reason until completion() puts them together. A plain text delta can go through
 * text_delta_of and add_text instead, which builds no JSON tree. Whole or streamed, the input of
 * the JSON answer's tool becomes content, not a tool call.
 */
#include "llm/bedrock/converse_response.hpp"

#include <utility>

#include "json/writers.hpp"
#include "llm/json_fields.hpp"
#include "llm/json_scan.hpp"
#include "llm/provider_errors.hpp"
#include "json/parse.hpp"

namespace qv::llm::bedrock {

namespace {

// The provider-neutral names; the JSON answer's forced tool call is an ordinary stop.
std::optional<std::string> finish_reason_of(const std::string& stop_reason, bool json_answer) {
  if (stop_reason.empty()) return std::nullopt;
  if (stop_reason == "max_tokens" || stop_reason == "model_context_window_exceeded") return "length";
  if (stop_reason == "end_turn" || stop_reason == "stop_sequence") return "stop";
  if (stop_reason == "tool_use") return json_answer ? "stop" : "tool_calls";
  if (stop_reason == "guardrail_intervened" || stop_reason == "content_filtered") return "content_filter";
  // An unknown reason is passed on as it came rather than dropped.
  return stop_reason;
}

// The HTTP status each of Bedrock's stream exceptions stands for.
int exception_status(std::string_view type) {
  static constexpr std::pair<std::string_view, int> STATUS_BY_EXCEPTION[] = {
      {"throttlingException", 429},         {"validationException", 400},    {"accessDeniedException", 403},
      {"resourceNotFoundException", 404},   {"serviceQuotaExceededException", 429},
      {"serviceUnavailableException", 503}, {"internalServerException", 500}, {"modelTimeoutException", 504},
      {"modelNotReadyException", 429},      {"modelStreamErrorException", 502},
  };
  for (const auto& [name, status] : STATUS_BY_EXCEPTION)
    if (type == name) return status;
  return 502;
}

}  // namespace

GenerationResult parse_converse(const Json& answer, const std::string& json_tool) {
  if (!answer.is_object()) throw unreadable_answer("the answer is not a JSON object");
  // An absent output or message becomes an empty object here, so both cases end at the same check
  // below.
  const Json message = answer.value("output", Json::object()).value("message", Json::object());
  auto content = message.find("content");
  if (content == message.end() || !content->is_array()) throw unreadable_answer("no output message");

  GenerationResult result;
  std::string text;
  bool has_text = false, json_answer = false;
  for (const auto& block : *content) {
    if (const auto* t = string_at(block, "text")) {
      text += *t;
      has_text = true;
    } else if (auto use = block.find("toolUse"); use != block.end() && use->is_object()) {
      const std::string input = json::dumps_compact(use->value("input", Json::object()), false);
      if (!json_tool.empty() && text_or_empty(*use, "name") == json_tool) {
        text = input;  // the answer itself; any preamble the model wrote is not part of it
        has_text = json_answer = true;
      } else {
        result.tool_calls.push_back(ToolCall{text_or_empty(*use, "toolUseId"), text_or_empty(*use, "name"), input});
      }
    }
  }
  // Content stays unset when no text block came, as in an answer of tool calls alone; an empty
  // text block still sets it.
  if (has_text) result.content = text;
  if (auto usage = answer.find("usage"); usage != answer.end() && usage->is_object()) result.usage = *usage;
  result.finish_reason = finish_reason_of(text_or_empty(answer, "stopReason"), json_answer);
  return result;
}

std::optional<std::string> text_delta_of(std::string_view payload, json_scan::Span* text_at) {
  std::optional<std::string> text;
  using json_scan::Cursor;
  Cursor cursor(payload);
  // "p" is the padding the service adds to hide the length of what it sends.
  const bool read = cursor.object([&](std::string_view key, Cursor& value) {
    // Any key but text makes the callback answer false, and the payload is refused. So
    // {"delta":{"text":"Hi"},"contentBlockIndex":0} gives "Hi", while a toolUse or
    // reasoningContent delta gives none and has to go through add().
    if (key == "delta") return value.object([&](std::string_view k, Cursor& v) { return k == "text" && (text = v.string(text_at)).has_value(); });
    return key == "contentBlockIndex" || key == "p";
  });
  // The text may already be set when a later key is refused, so a failed read must not return it.
  if (!read || !cursor.at_end()) return std::nullopt;
  return text;
}

std::vector<StreamEvent> ConverseStreamAccumulator::add(const EventMessageView& message) {
  const std::string_view kind = message.header(":message-type");
  if (kind == "exception") {
    const std::string_view type = message.header(":exception-type");
    const Json payload = qv::json::parse_or_discarded(message.payload);
    const std::string text = text_or_empty(payload, "message");
    throw LlmError(exception_status(type), text.empty() ? "The model provider reported " + std::string(type) : text);
  }
  // An error carries its details in headers and names no exception type to map, so its status is
  // fixed at 502.
  if (kind == "error") {
    const std::string_view text = message.header(":error-message");
    throw LlmError(502, text.empty() ? "The model provider reported " + std::string(message.header(":error-code")) : std::string(text));
  }
  const Json event = qv::json::parse_or_discarded(message.payload);
  if (!event.is_object()) throw unreadable_answer("a stream event is not a JSON object");
  return add_event(std::string(message.header(":event-type")), event);
}

std::vector<StreamEvent> ConverseStreamAccumulator::add_event(const std::string& type, const Json& event) {
  // Events without a whole-number index share block 0.
  const long long index =
      event.contains("contentBlockIndex") && event["contentBlockIndex"].is_number_integer() ? event["contentBlockIndex"].get<long long>() : 0;
  std::vector<StreamEvent> events;
  auto content_chunk = [&](const std::string& chunk) {
    // An empty chunk leaves has_content_ alone, so a stream that brings nothing else completes
    // without content.
    if (chunk.empty()) return;
    content_.append(chunk);
    has_content_ = true;
    events.push_back(ContentEvent{chunk});
  };

  if (type == "contentBlockStart") {
    const Json use = event.value("start", Json::object()).value("toolUse", Json::object());
    if (!use.empty()) {
      Block& block = blocks_[index];
      block.is_tool = true;
      block.call.id = text_or_empty(use, "toolUseId");
      block.call.name = text_or_empty(use, "name");
      block.is_json_answer = !json_tool_.empty() && block.call.name == json_tool_;
    }
  } else if (type == "contentBlockDelta") {
    const Json delta = event.value("delta", Json::object());
    if (const auto* text = string_at(delta, "text")) {
      content_chunk(*text);
    } else if (auto use = delta.find("toolUse"); use != delta.end()) {
      const std::string partial = text_or_empty(*use, "input");
      // Input arrives as pieces of JSON text, such as {"ci and then ty":"Rome"}, valid only once
      // joined, so they are appended unparsed. A piece whose block had no start creates one with
      // is_tool false, which completion() passes over.
      Block& block = blocks_[index];
      if (block.is_json_answer) content_chunk(partial);
      else block.call.arguments += partial;
    } else if (auto reasoning = delta.find("reasoningContent"); reasoning != delta.end()) {
      // Thinking is only streamed; completion() does not repeat it.
      if (const std::string t = text_or_empty(*reasoning, "text"); !t.empty()) events.push_back(ThinkingEvent{t});
    }
  } else if (type == "messageStop") {
    bool json_answer = false;
    // Relies on contentBlockStart having marked the JSON answer's block; that mark turns a
    // tool_use stop into "stop".
    for (const auto& [i, block] : blocks_) json_answer = json_answer || block.is_json_answer;
    finish_reason_ = finish_reason_of(text_or_empty(event, "stopReason"), json_answer);
    // Later events are still taken in: a metadata event that follows messageStop sets the usage,
    // which a caller that stops reading at finished() would lose.
    finished_ = true;
  } else if (type == "metadata") {
    if (auto usage = event.find("usage"); usage != event.end() && usage->is_object()) usage_ = *usage;
  }
  return events;
}

CompletionEvent ConverseStreamAccumulator::completion(double duration_seconds) const {
  CompletionEvent done;
  if (has_content_) done.content = content_.str();
  for (const auto& [index, block] : blocks_) {
    // The JSON answer already went into content_ piece by piece, so listing it here would report
    // it twice.
    if (!block.is_tool || block.is_json_answer) continue;
    ToolCall call = block.call;
    if (call.arguments.empty()) call.arguments = "{}";  // a call without arguments streams no delta
    done.tool_calls.push_back(std::move(call));
  }
  done.usage = usage_;
  done.finish_reason = finish_reason_;
  done.duration_seconds = duration_seconds;
  return done;
}

}  // namespace qv::llm::bedrock
