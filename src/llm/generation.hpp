#pragma once
// One model call: what it asks for, what a blocking call returns, and the events of a stream.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "llm/messages.hpp"
#include "llm/reasoning.hpp"
#include "llm/response_format.hpp"
#include "llm/tools.hpp"

namespace qv::llm {

struct GenerateRequest {
  std::string model;
  std::vector<Message> messages;
  std::optional<int> max_tokens;  // absent: the client's generation defaults
  std::vector<Tool> tools;
  std::optional<ToolChoice> tool_choice;
  std::optional<JsonSchemaFormat> response_format;
  std::optional<Reasoning> reasoning;  // fields set here win over the client's defaults
  Json extra_body;  // null, or an object whose keys are set on the provider request last
};

struct GenerationResult {
  Content content;
  std::vector<ToolCall> tool_calls;
  // The request's conversation followed by the assistant turn of this answer.
  std::optional<std::vector<Message>> messages;
  Json usage;  // the provider's token counts as it gave them; null when it gave none
  std::optional<std::string> finish_reason;
};

struct ContentEvent {
  std::string chunk;
};

struct ThinkingEvent {
  std::string chunk;
};

// Always the last event of a stream that was not closed or failed.
struct CompletionEvent {
  Content content;  // the content chunks joined
  std::vector<ToolCall> tool_calls;
  Json usage;
  std::optional<std::string> finish_reason;  // "length" when the output limit cut the answer
  double duration_seconds = 0;
};

using StreamEvent = std::variant<ContentEvent, ThinkingEvent, CompletionEvent>;

// "content", "thinking" or "completion".
std::string_view event_type(const StreamEvent& event);

}  // namespace qv::llm
