#pragma once
// Reading Responses answers: the response object of a blocking call, and the `response.*`
// events of a streamed one.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "llm/generation.hpp"
#include "llm/json_scan.hpp"
#include "llm/text_buffer.hpp"

namespace qv::llm::openai_responses {

// Output texts joined, function calls in order, usage, and the finish reason ("length" when
// the output limit cut the answer). Throws LlmError for a failed response.
GenerationResult parse_response(const Json& response);

// The text of an event that is nothing but a text delta, read without building a JSON tree;
// none for every other event (which is then read whole). {"type": "response.output_text.delta", "delta": "..."}
// `text_at`, when given, is set to where the text's literal lies in `data`.
std::optional<std::string> text_delta_of(std::string_view data, json_scan::Span* text_at = nullptr);

class ResponsesStreamAccumulator {
 public:
  // Takes a text delta found by text_delta_of() (its event is pushed by the caller).
  void add_text(std::string_view text) {
    content_.append(text);
    has_content_ = true;
  }
  // The events one stream event carries. Throws LlmError for an error or failed event. Event
  // types it does not know are skipped.
  std::vector<StreamEvent> add(const Json& event);
  // True once response.completed or response.incomplete came.
  bool finished() const { return finished_; }
  CompletionEvent completion(double duration_seconds) const;

 private:
  ToolCall& call_at(const Json& event);
  TextBuffer content_;
  bool has_content_ = false;
  std::map<long long, ToolCall> tool_calls_;  // by output index, so in the response's order
  Json usage_;
  std::optional<std::string> finish_reason_;
  bool finished_ = false;
};

}  // namespace qv::llm::openai_responses
