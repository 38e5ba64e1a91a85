/*
 * Turns Gemini answer chunks into stream events and one gathered answer. A raw event can first be
 * tried with text_delta_of, whose text goes to the accumulator's add_text; otherwise the parsed
 * chunk goes to add, which returns its events and updates the same content along with tool calls,
 * usage and finish reason. Once the chunks are in, result or completion copies that state out
 * without resetting it, so one accumulator serves one answer.
 */
#include "llm/gemini/gemini_response.hpp"

#include "json/writers.hpp"
#include "llm/json_fields.hpp"
#include "llm/json_scan.hpp"
#include "llm/provider_errors.hpp"

namespace qv::llm::gemini {

namespace {

// STOP alone does not tell whether the model wants tools run, so the calls gathered so far decide
// between "tool_calls" and "stop". A reason not listed passes through in lower case: "OTHER"
// becomes "other".
std::string finish_reason_of(const std::string& reason, bool has_tool_calls) {
  if (reason == "STOP") return has_tool_calls ? "tool_calls" : "stop";
  if (reason == "MAX_TOKENS") return "length";
  if (reason == "SAFETY" || reason == "RECITATION" || reason == "BLOCKLIST" || reason == "PROHIBITED_CONTENT" ||
      reason == "SPII" || reason == "IMAGE_SAFETY")
    return "content_filter";
  std::string lower = reason;
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The neutral names the metrics read; output counts what is billed as output, thoughts too.
Json usage_of(const Json& metadata) {
  Json usage = Json::object();
  // A count that is missing or not an integer stays absent, which keeps "not reported" apart from
  // zero.
  auto count = [&](const char* key) -> std::optional<long long> {
    auto it = metadata.find(key);
    if (it == metadata.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<long long>();
  };
  const auto prompt = count("promptTokenCount"), candidates = count("candidatesTokenCount"),
             thoughts = count("thoughtsTokenCount"), total = count("totalTokenCount");
  if (prompt) usage["input_tokens"] = *prompt;
  // With 20 candidate tokens and 30 thought tokens this gives 50, and thinking_tokens below is 30:
  // a share of the output, not an addition to it.
  if (candidates || thoughts) usage["output_tokens"] = candidates.value_or(0) + thoughts.value_or(0);
  if (total) usage["total_tokens"] = *total;
  if (thoughts) usage["thinking_tokens"] = *thoughts;
  return usage;
}

}  // namespace

// Nested callbacks, one per level, accept only the keys a plain delta may have. "finishReason",
// "usageMetadata" or a part's "thought" are answered with false, which leaves the event to add,
// where their contents are recorded.
std::optional<std::string> text_delta_of(std::string_view data, json_scan::Span* text_at) {
  std::optional<std::string> text;
  int candidates = 0, parts = 0;
  using json_scan::Cursor;
  const auto read_part = [&](Cursor& part) {
    ++parts;
    return part.object([&](std::string_view k, Cursor& v) { return k == "text" && (text = v.string(text_at)).has_value(); });
  };
  const auto read_content = [&](Cursor& content) {
    return content.object([&](std::string_view k, Cursor& v) {
      if (k == "parts") return v.array(read_part);
      return k == "role";
    });
  };
  const auto read_candidate = [&](Cursor& candidate) {
    ++candidates;
    return candidate.object([&](std::string_view k, Cursor& v) {
      if (k == "content") return read_content(v);
      return k == "index";
    });
  };
  Cursor cursor(data);
  const bool read = cursor.object([&](std::string_view key, Cursor& value) {
    if (key == "candidates") return value.array(read_candidate);
    return key == "modelVersion" || key == "responseId" || key == "createTime";
  });
  // The counts matter because `text` holds only the last part read: with two parts the first would
  // be lost.
  if (!read || !cursor.at_end() || candidates != 1 || parts != 1) return std::nullopt;
  return text;
}

std::vector<StreamEvent> GeminiAccumulator::add(const Json& chunk) {
  if (!chunk.is_object()) throw unreadable_answer("an answer chunk is not a JSON object");
  // Checked before anything is stored, so an error chunk leaves the gathered state as it was.
  if (chunk.contains("error")) throw error_from_payload(chunk);
  std::vector<StreamEvent> events;
  // Later counts replace earlier ones and are not summed, so the last usageMetadata object wins.
  if (auto meta = chunk.find("usageMetadata"); meta != chunk.end() && meta->is_object()) usage_ = usage_of(*meta);

  auto candidates = chunk.find("candidates");
  if (candidates == chunk.end() || !candidates->is_array() || candidates->empty()) {
    // A blocked prompt has no candidate at all, only the reason.
    if (auto feedback = chunk.find("promptFeedback"); feedback != chunk.end() && string_at(*feedback, "blockReason"))
      finish_reason_ = "content_filter";
    return events;
  }
  const Json& candidate = (*candidates)[0];
  if (auto content = candidate.find("content"); content != candidate.end() && content->is_object()) {
    for (const auto& part : content->value("parts", Json::array())) {
      if (!part.is_object()) continue;
      if (const auto* text = string_at(part, "text")) {
        // Empty text gives no event and leaves has_content_ alone, so here it cannot turn an
        // answer without content into one with empty content.
        if (text->empty()) continue;
        if (part.value("thought", false)) {
          // Thoughts leave only as events; they are not stored, so result() and completion() do
          // not hold them.
          events.push_back(ThinkingEvent{*text});
        } else {
          content_.append(*text);
          has_content_ = true;
          events.push_back(ContentEvent{*text});
        }
      } else if (auto call = part.find("functionCall"); call != part.end() && call->is_object()) {
        ToolCall tool_call;
        const auto* id = string_at(*call, "id");
        // Numbered by position in tool_calls_, which grows across chunks: if neither call has an
        // id, the first becomes "call_0" and one in a later chunk "call_1".
        tool_call.id = id && !id->empty() ? *id : "call_" + std::to_string(tool_calls_.size());
        if (const auto* name = string_at(*call, "name")) tool_call.name = *name;
        tool_call.arguments = json::dumps_compact(call->value("args", Json::object()), false);
        if (const auto* signature = string_at(part, "thoughtSignature")) tool_call.signature = *signature;
        tool_calls_.push_back(std::move(tool_call));
      }
    }
  }
  // Read after the parts, so that a function call in this same chunk already turns STOP into
  // "tool_calls".
  if (const auto* reason = string_at(candidate, "finishReason")) finish_reason_ = finish_reason_of(*reason, !tool_calls_.empty());
  return events;
}

GenerationResult GeminiAccumulator::result() const {
  GenerationResult result;
  if (has_content_) result.content = content_.str();
  result.tool_calls = tool_calls_;
  if (usage_.is_object() && !usage_.empty()) result.usage = usage_;
  result.finish_reason = finish_reason_;
  return result;
}

CompletionEvent GeminiAccumulator::completion(double duration_seconds) const {
  CompletionEvent done;
  if (has_content_) done.content = content_.str();
  done.tool_calls = tool_calls_;
  if (usage_.is_object() && !usage_.empty()) done.usage = usage_;
  done.finish_reason = finish_reason_;
  done.duration_seconds = duration_seconds;
  return done;
}

}  // namespace qv::llm::gemini
