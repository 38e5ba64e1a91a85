#pragma once
// Reading chat-completions answers: the whole answer of a blocking call, and the chunks of a
// streamed one.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "llm/generation.hpp"
#include "llm/json_scan.hpp"
#include "llm/text_buffer.hpp"

namespace qv::llm::openai_chat {

// The first choice of a completion. Throws LlmError (502) when the answer has no choice.
GenerationResult parse_chat_completion(const Json& answer);

// Gathers a stream: each chunk gives its thinking and content deltas as events at once, while
// tool-call fragments are joined by their index and given with the completion.
// The text of an event that is nothing but a text delta, read without building a JSON tree;
// none for every other event (which is then read whole). A chunk whose one choice has only content (and a role) in its delta, with no finish reason, usage or error.
// `text_at`, when given, is set to where the text's literal lies in `data`.
std::optional<std::string> text_delta_of(std::string_view data, json_scan::Span* text_at = nullptr);

class ChatStreamAccumulator {
 public:
  // A finish reason came (the protocol has no closing event that must come).
  bool finished() const { return finish_reason_.has_value(); }
  // Takes a text delta found by text_delta_of() (its event is pushed by the caller).
  void add_text(std::string_view text) {
    content_.append(text);
    has_content_ = true;
  }
  // The events one chunk carries, thinking before content. Throws LlmError for an error object.
  std::vector<StreamEvent> add(const Json& chunk);
  CompletionEvent completion(double duration_seconds) const;

 private:
  TextBuffer content_;
  bool has_content_ = false;
  std::map<long long, ToolCall> tool_calls_;  // by the provider's index, so in its order
  Json usage_;
  std::optional<std::string> finish_reason_;
};

}  // namespace qv::llm::openai_chat
