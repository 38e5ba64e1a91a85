/*
 * Reads Messages answers in two ways that lead to the same kind of result. parse_message() takes a
 * whole message, while MessagesStreamAccumulator collects a streamed one: add() updates usage,
 * blocks, content and finish reason event by event, and completion() assembles them at the end.
 * Both turn the forced tool's input into content and keep it out of the tool calls.
 * text_delta_of() is a shortcut past add(), so a caller using it must hand the text to add_text(),
 * or the completion will lack it.
 */
#include "llm/anthropic/messages_response.hpp"

#include "json/writers.hpp"
#include "llm/json_fields.hpp"
#include "llm/json_scan.hpp"
#include "llm/provider_errors.hpp"

namespace qv::llm::anthropic {

namespace {

// The provider-neutral names; the JSON answer's forced tool call is an ordinary stop.
std::optional<std::string> finish_reason_of(const std::string& stop_reason, bool json_answer) {
  // No reason given stays distinct from a reason with a name.
  if (stop_reason.empty()) return std::nullopt;
  if (stop_reason == "max_tokens") return "length";
  if (stop_reason == "end_turn" || stop_reason == "stop_sequence") return "stop";
  if (stop_reason == "tool_use") return json_answer ? "stop" : "tool_calls";
  if (stop_reason == "refusal") return "content_filter";
  // Other reasons, such as "pause_turn", pass through under the provider's name, so callers must
  // cope with values outside the neutral set.
  return stop_reason;
}

// Later counts replace earlier ones and are not added up: {"input_tokens": 10, "output_tokens": 1}
// followed by {"output_tokens": 25} leaves 10 and 25. A null keeps the value already there.
void merge_usage(Json& into, const Json& usage) {
  if (!usage.is_object()) return;
  for (const auto& [key, value] : usage.items())
    if (!value.is_null()) into[key] = value;
}

}  // namespace

std::optional<std::string> text_delta_of(std::string_view data, json_scan::Span* text_at) {
  bool is_delta = false;
  std::optional<std::string> text;
  json_scan::Cursor cursor(data);
  const bool read = cursor.object([&](std::string_view key, json_scan::Cursor& value) {
    if (key == "type") {
      const auto type = value.raw();
      // Compared in raw form, quotes included, which spares decoding the string. A type spelled
      // with escapes does not match and leaves the event to the full reader.
      is_delta = type == "\"content_block_delta\"";
      return type.has_value();
    }
    if (key != "delta") return true;
    bool is_text = false;
    const bool delta_read = value.object([&](std::string_view k, json_scan::Cursor& v) {
      if (k == "type") {
        const auto type = v.raw();
        is_text = type == "\"text_delta\"";
        return type.has_value();
      }
      if (k == "text") text = v.string(text_at);
      return true;
    });
    return delta_read && is_text;
  });
  // The type is judged only after the whole object was read, since "type" may come after "delta".
  // Anything left behind the object also gives none.
  if (!read || !cursor.at_end() || !is_delta) return std::nullopt;
  return text;
}

// Text blocks are joined in order without a separator, and block types other than text and
// tool_use are passed over. An error object or a message without a content array throws instead of
// giving an empty result.
GenerationResult parse_message(const Json& message, const std::string& json_tool) {
  if (!message.is_object()) throw unreadable_answer("the message is not a JSON object");
  if (text_or_empty(message, "type") == "error") throw error_from_stream_error(message);
  auto content = message.find("content");
  if (content == message.end() || !content->is_array()) throw unreadable_answer("no content");

  GenerationResult result;
  std::string text;
  bool has_text = false, json_answer = false;
  for (const auto& block : *content) {
    const std::string type = text_or_empty(block, "type");
    if (type == "text") {
      text += text_or_empty(block, "text");
      has_text = true;
    } else if (type == "tool_use") {
      // A call without input becomes "{}", the same text completion() gives for a streamed call
      // without arguments.
      const std::string input = json::dumps_compact(block.value("input", Json::object()), false);
      if (!json_tool.empty() && text_or_empty(block, "name") == json_tool) {
        text = input;  // the answer itself; any preamble the model wrote is not part of it
        has_text = json_answer = true;
      } else {
        result.tool_calls.push_back(ToolCall{text_or_empty(block, "id"), text_or_empty(block, "name"), input});
      }
    }
  }
  // Content stays unset when no block supplied it, so an answer of tool calls alone differs from
  // one with empty text.
  if (has_text) result.content = text;
  if (auto usage = message.find("usage"); usage != message.end() && usage->is_object()) result.usage = *usage;
  result.finish_reason = finish_reason_of(text_or_empty(message, "stop_reason"), json_answer);
  return result;
}

std::vector<StreamEvent> MessagesStreamAccumulator::add(const Json& event) {
  if (!event.is_object()) throw unreadable_answer("a stream event is not a JSON object");
  const std::string type = text_or_empty(event, "type");
  // -1 stands for an event without an integer index.
  const long long index = event.contains("index") && event["index"].is_number_integer() ? event["index"].get<long long>() : -1;
  std::vector<StreamEvent> events;

  // Stores the chunk and emits it together, so the final content equals the sum of the content
  // events. Empty chunks do neither and leave has_content_ as it was.
  auto content_chunk = [&](const std::string& chunk) {
    if (chunk.empty()) return;
    content_.append(chunk);
    has_content_ = true;
    events.push_back(ContentEvent{chunk});
  };

  if (type == "message_start") {
    merge_usage(usage_, event.value("message", Json::object()).value("usage", Json::object()));
  } else if (type == "content_block_start") {
    const Json start = event.value("content_block", Json::object());
    // Creates the entry that later deltas look up by index. Other block types are recorded too,
    // but completion() passes over them.
    Block& block = blocks_[index];
    block.type = text_or_empty(start, "type");
    if (block.type == "tool_use") {
      block.call.id = text_or_empty(start, "id");
      block.call.name = text_or_empty(start, "name");
      block.is_json_answer = !json_tool_.empty() && block.call.name == json_tool_;
    } else if (block.type == "text") {
      content_chunk(text_or_empty(start, "text"));
    }
  } else if (type == "content_block_delta") {
    const Json delta = event.value("delta", Json::object());
    const std::string kind = text_or_empty(delta, "type");
    auto it = blocks_.find(index);
    // Text needs no block entry, just as add_text() needs none. Argument fragments do, because the
    // block tells which call they belong to.
    if (kind == "text_delta") {
      content_chunk(text_or_empty(delta, "text"));
    } else if (kind == "thinking_delta") {
      if (const std::string t = text_or_empty(delta, "thinking"); !t.empty()) events.push_back(ThinkingEvent{t});
    } else if (kind == "input_json_delta" && it != blocks_.end() && it->second.type == "tool_use") {
      const std::string partial = text_or_empty(delta, "partial_json");
      // Fragments of the JSON answer stream out as content at once: "{\"a\":" and "1}" add up to
      // {"a":1}. Those of other calls are gathered silently until completion(), as a partial
      // argument text is not yet usable.
      if (it->second.is_json_answer) content_chunk(partial);
      else it->second.call.arguments += partial;
    }
  } else if (type == "message_delta") {
    const Json delta = event.value("delta", Json::object());
    bool json_answer = false;
    // The blocks seen so far decide whether "tool_use" is reported as "stop" or "tool_calls",
    // which works because block starts come before the message_delta.
    for (const auto& [i, block] : blocks_) json_answer = json_answer || block.is_json_answer;
    if (const auto* reason = string_at(delta, "stop_reason")) finish_reason_ = finish_reason_of(*reason, json_answer);
    merge_usage(usage_, event.value("usage", Json::object()));
  } else if (type == "message_stop") {
    finished_ = true;
  } else if (type == "error") {
    throw error_from_stream_error(event);
  }
  return events;
}

// Leaves the state untouched and does not check finished(), so the caller must do that first.
// Calls come out by ascending index, whatever order their deltas arrived in.
CompletionEvent MessagesStreamAccumulator::completion(double duration_seconds) const {
  CompletionEvent done;
  if (has_content_) done.content = content_.str();
  for (const auto& [index, block] : blocks_) {
    if (block.type != "tool_use" || block.is_json_answer) continue;
    ToolCall call = block.call;
    if (call.arguments.empty()) call.arguments = "{}";  // a call without arguments streams no delta
    done.tool_calls.push_back(std::move(call));
  }
  if (!usage_.empty()) done.usage = usage_;
  done.finish_reason = finish_reason_;
  done.duration_seconds = duration_seconds;
  return done;
}

}  // namespace qv::llm::anthropic
