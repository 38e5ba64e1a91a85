#pragma once
// Reading Messages answers: the message of a blocking call and the events of a streamed one.
// Under a JSON-schema response format the forced tool's input is the content (as JSON text).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "llm/generation.hpp"
#include "llm/json_scan.hpp"
#include "llm/text_buffer.hpp"

namespace qv::llm::anthropic {

// `json_tool`: the name of the tool that carries a JSON-schema answer, empty when none.
GenerationResult parse_message(const Json& message, const std::string& json_tool);

// The text of an event that is nothing but a text delta, read without building a JSON tree;
// none for every other event (which is then read whole). {"type": "content_block_delta", "delta": {"type": "text_delta", "text": "..."}}
// `text_at`, when given, is set to where the text's literal lies in `data`.
std::optional<std::string> text_delta_of(std::string_view data, json_scan::Span* text_at = nullptr);

class MessagesStreamAccumulator {
 public:
  // Takes a text delta found by text_delta_of() (its event is pushed by the caller).
  void add_text(std::string_view text) {
    content_.append(text);
    has_content_ = true;
  }
  explicit MessagesStreamAccumulator(std::string json_tool) : json_tool_(std::move(json_tool)) {}
  // The events one stream event carries. Throws LlmError for an error event; others unknown
  // to it (ping, signature and citation deltas, server tool blocks) are skipped.
  std::vector<StreamEvent> add(const Json& event);
  bool finished() const { return finished_; }  // message_stop came
  CompletionEvent completion(double duration_seconds) const;

 private:
  struct Block {
    std::string type;  // text, thinking, tool_use, server_tool_use, ...
    ToolCall call;
    bool is_json_answer = false;
  };
  std::string json_tool_;
  std::map<long long, Block> blocks_;  // by the provider's index, so in its order
  TextBuffer content_;
  bool has_content_ = false;
  Json usage_ = Json::object();
  std::optional<std::string> finish_reason_;
  bool finished_ = false;
};

}  // namespace qv::llm::anthropic
