/*
 * Turns Responses-protocol JSON into the library's own results. parse_response() reads a finished
 * answer by walking its output items. For a stream, text_delta_of() recognises the frequent text
 * event in the raw data, and add() handles parsed events, gathering text, tool calls and the
 * closing state until completion() copies them out. Both ways share the helpers that derive the
 * finish reason, raise a failed response as an exception and read a function call.
 */
#include "llm/openai_responses/responses_response.hpp"

#include "llm/json_fields.hpp"
#include "llm/json_scan.hpp"
#include "llm/provider_errors.hpp"

namespace qv::llm::openai_responses {

namespace {

// "completed" gives "stop" (or "tool_calls"); "incomplete" names why it stopped.
std::optional<std::string> finish_reason_of(const Json& response, bool has_tool_calls) {
  // No status gives no reason. An incomplete response stopped by "max_output_tokens" gives
  // "length"; an unknown reason is passed on by its own name, and a missing one becomes
  // "incomplete". Statuses other than these two are returned unchanged.
  const auto* status = string_at(response, "status");
  if (!status) return std::nullopt;
  if (*status == "incomplete") {
    const Json details = response.value("incomplete_details", Json::object());
    const std::string reason = text_or_empty(details, "reason");
    if (reason == "max_output_tokens") return "length";
    if (reason == "content_filter") return "content_filter";
    return reason.empty() ? "incomplete" : reason;
  }
  if (*status == "completed") return has_tool_calls ? "tool_calls" : "stop";
  return *status;
}

// Returns quietly unless the status is "failed". An error that is missing or null is replaced by
// an empty object, so something is thrown even when the provider gave no details.
void raise_if_failed(const Json& response) {
  if (text_or_empty(response, "status") != "failed") return;
  const Json error = response.value("error", Json::object());
  throw error_from_stream_error(error.is_object() ? Json{{"error", error}} : Json::object());
}

ToolCall function_call_of(const Json& item) {
  return ToolCall{text_or_empty(item, "call_id"), text_or_empty(item, "name"), text_or_empty(item, "arguments")};
}

}  // namespace

// Reads through all members before deciding, because "delta" may come before "type". An event of
// another type may also have a "delta", such as a piece of tool arguments, so the value counts
// only once the type has matched.
std::optional<std::string> text_delta_of(std::string_view data, json_scan::Span* text_at) {
  bool is_delta = false;
  std::optional<std::string> delta;
  json_scan::Cursor cursor(data);
  const bool read = cursor.object([&](std::string_view key, json_scan::Cursor& value) {
    if (key == "type") {
      const auto type = value.raw();
      // The raw text still has its quotes, hence the quotes in the literal. A type spelled with
      // escapes would not match and simply goes the slow way.
      is_delta = type == "\"response.output_text.delta\"";
      return type.has_value();
    }
    if (key == "delta") delta = value.string(text_at);
    return true;
  });
  if (!read || !cursor.at_end() || !is_delta) return std::nullopt;
  return delta;
}

GenerationResult parse_response(const Json& response) {
  if (!response.is_object()) throw unreadable_answer("the response is not a JSON object");
  // Only an object counts as an error, as successful answers may carry "error": null. It is
  // wrapped with a "failed" status because raise_if_failed() acts on the status alone.
  if (response.contains("error") && response["error"].is_object()) {
    raise_if_failed(Json{{"status", "failed"}, {"error", response["error"]}});
  }
  raise_if_failed(response);
  auto output = response.find("output");
  if (output == response.end() || !output->is_array()) throw unreadable_answer("no output");

  GenerationResult result;
  std::string text;
  // Tells an answer with an empty text part from one with no text part at all, where the content
  // keeps its default.
  bool has_text = false;
  for (const auto& item : *output) {
    const std::string type = text_or_empty(item, "type");
    if (type == "message") {
      for (const auto& part : item.value("content", Json::array()))
        if (text_or_empty(part, "type") == "output_text") {
          text += text_or_empty(part, "text");
          has_text = true;
        }
    } else if (type == "function_call") {
      result.tool_calls.push_back(function_call_of(item));
    }
  }
  if (has_text) result.content = text;
  if (auto usage = response.find("usage"); usage != response.end() && usage->is_object()) result.usage = *usage;
  result.finish_reason = finish_reason_of(response, !result.tool_calls.empty());
  return result;
}

// Finds the call an event belongs to, creating it on first use. An event without an index
// continues the last call: with calls at 0 and 2 it goes to 2, and with none it starts 0. The chat
// accumulator opens a new call in that case.
ToolCall& ResponsesStreamAccumulator::call_at(const Json& event) {
  long long index = event.contains("output_index") && event["output_index"].is_number_integer()
                        ? event["output_index"].get<long long>()
                        : (tool_calls_.empty() ? 0 : tool_calls_.rbegin()->first);
  return tool_calls_[index];
}

// Takes one parsed event. Text and thinking come back at once, tool-call events only change stored
// state, and failures throw. Event types not named here are ignored.
std::vector<StreamEvent> ResponsesStreamAccumulator::add(const Json& event) {
  if (!event.is_object()) throw unreadable_answer("a stream event is not a JSON object");
  const std::string type = text_or_empty(event, "type");
  std::vector<StreamEvent> events;

  if (type == "response.output_text.delta") {
    const std::string delta = text_or_empty(event, "delta");
    if (!delta.empty()) {
      content_.append(delta);
      has_content_ = true;
      events.push_back(ContentEvent{delta});
    }
  } else if (type == "response.reasoning_summary_text.delta" || type == "response.reasoning_text.delta") {
    if (const std::string delta = text_or_empty(event, "delta"); !delta.empty()) events.push_back(ThinkingEvent{delta});
  } else if (type == "response.output_item.added" || type == "response.output_item.done") {
    const Json item = event.value("item", Json::object());
    if (text_or_empty(item, "type") == "function_call") {
      ToolCall& call = call_at(event);
      ToolCall given = function_call_of(item);
      // Empty fields don't overwrite, so an id or name from the added item survives a finished
      // item that lacks it.
      if (!given.id.empty()) call.id = given.id;
      if (!given.name.empty()) call.name = given.name;
      // The finished item carries the whole arguments; the added one usually none yet.
      if (type == "response.output_item.done" || call.arguments.empty()) call.arguments = given.arguments;
    }
  } else if (type == "response.function_call_arguments.delta") {
    // The pieces are appended as they arrive; the "done" events then replace the sum with the full
    // text instead of adding to it, which would double the arguments.
    call_at(event).arguments += text_or_empty(event, "delta");
  } else if (type == "response.function_call_arguments.done") {
    if (const auto* arguments = string_at(event, "arguments")) call_at(event).arguments = *arguments;
  } else if (type == "response.completed" || type == "response.incomplete") {
    const Json response = event.value("response", Json::object());
    if (auto usage = response.find("usage"); usage != response.end() && usage->is_object()) usage_ = *usage;
    // Depends on the calls gathered so far: a completed response gives "tool_calls" if there is
    // one, else "stop".
    finish_reason_ = finish_reason_of(response, !tool_calls_.empty());
    finished_ = true;
  } else if (type == "response.failed") {
    raise_if_failed(event.value("response", Json{{"status", "failed"}}));
    throw LlmError(502, "The model provider reported a failed response");
  } else if (type == "error") {
    throw error_from_stream_error(event);
  }
  return events;
}

CompletionEvent ResponsesStreamAccumulator::completion(double duration_seconds) const {
  CompletionEvent done;
  if (has_content_) done.content = content_.str();
  // The map is ordered by output index, so calls come out in the provider's order even if their
  // events were interleaved.
  for (const auto& [index, call] : tool_calls_) done.tool_calls.push_back(call);
  done.usage = usage_;
  done.finish_reason = finish_reason_;
  done.duration_seconds = duration_seconds;
  return done;
}

}  // namespace qv::llm::openai_responses
