#pragma once
// Reading Converse answers: the output message of a blocking call, and the events of a
// ConverseStream. Under a JSON-schema response format the forced tool's input is the content
// (as JSON text).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "llm/bedrock/event_stream.hpp"
#include "llm/generation.hpp"
#include "llm/json_scan.hpp"
#include "llm/text_buffer.hpp"

namespace qv::llm::bedrock {

// `json_tool`: the name of the tool that carries a JSON-schema answer, empty when none.
GenerationResult parse_converse(const Json& answer, const std::string& json_tool);

// The text of a contentBlockDelta event's payload that is nothing but a text delta, read
// without building a JSON tree; none for every other payload (which is then read whole).
// `text_at`, when given, is set to where the text's literal lies in `payload`.
std::optional<std::string> text_delta_of(std::string_view payload, json_scan::Span* text_at = nullptr);

class ConverseStreamAccumulator {
 public:
  explicit ConverseStreamAccumulator(std::string json_tool) : json_tool_(std::move(json_tool)) {}
  // The events one stream message carries. Throws LlmError for an exception or error message
  // and for an event whose payload is not a JSON object; event types it does not know are
  // skipped.
  std::vector<StreamEvent> add(const EventMessageView& message);
  // Takes a text delta found by text_delta_of() in a contentBlockDelta event (its event is
  // pushed by the caller).
  void add_text(std::string_view text) {
    content_.append(text);
    has_content_ = true;
  }
  bool finished() const { return finished_; }  // messageStop came
  CompletionEvent completion(double duration_seconds) const;

 private:
  struct Block {
    ToolCall call;
    bool is_tool = false;
    bool is_json_answer = false;
  };
  std::vector<StreamEvent> add_event(const std::string& type, const Json& event);
  std::string json_tool_;
  std::map<long long, Block> blocks_;  // by contentBlockIndex, so in the answer's order
  TextBuffer content_;
  bool has_content_ = false;
  Json usage_;
  std::optional<std::string> finish_reason_;
  bool finished_ = false;
};

}  // namespace qv::llm::bedrock
