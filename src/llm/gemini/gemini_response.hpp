#pragma once
// Reading Gemini answers: one GenerateContentResponse, whole or as the chunks of a stream.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "llm/generation.hpp"
#include "llm/json_scan.hpp"
#include "llm/text_buffer.hpp"

namespace qv::llm::gemini {

// Gathers one answer from any number of response chunks (a blocking answer is one chunk).
// Text parts marked as thoughts are thinking; function calls come whole and get an id
// ("call_<n>") when the service gives none.
// The text of an event that is nothing but a text delta, read without building a JSON tree;
// none for every other event (which is then read whole). A chunk of one candidate with one plain text part, no finish reason and no usage.
// `text_at`, when given, is set to where the text's literal lies in `data`.
std::optional<std::string> text_delta_of(std::string_view data, json_scan::Span* text_at = nullptr);

class GeminiAccumulator {
 public:
  // Takes a text delta found by text_delta_of() (its event is pushed by the caller).
  void add_text(std::string_view text) {
    content_.append(text);
    has_content_ = true;
  }
  // The events one chunk carries. Throws LlmError for an error object.
  std::vector<StreamEvent> add(const Json& chunk);
  // True once a candidate named why it finished (the last chunk of a stream does), or the
  // prompt was blocked.
  bool finished() const { return finish_reason_.has_value(); }
  GenerationResult result() const;
  CompletionEvent completion(double duration_seconds) const;

 private:
  TextBuffer content_;
  bool has_content_ = false;
  std::vector<ToolCall> tool_calls_;
  Json usage_;
  std::optional<std::string> finish_reason_;
};

}  // namespace qv::llm::gemini
