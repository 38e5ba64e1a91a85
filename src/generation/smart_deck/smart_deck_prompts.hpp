#pragma once
// The two messages of one Smart deck attempt: a fixed system message, and a user message with
// the request, the delimiter format, the design and overflow rules, the sources and, once
// slides are accepted, the continuation part that tells the model to write only what is left.
#include <optional>
#include <string>
#include <vector>

#include "generation/smart_slide/smart_slide_validation.hpp"
#include "json/json_fwd.hpp"
#include "llm/messages.hpp"

namespace qv::generation {

inline constexpr size_t SMART_CONTINUATION_TAIL = 3;         // accepted slides repeated in full

struct SmartPromptInput {
  std::string content;
  int n_slides = 0;
  std::optional<std::string> language;
  std::optional<std::string> tone;
  std::optional<std::string> verbosity;
  std::optional<std::string> instructions;
  bool include_title_slide = true;
  bool include_table_of_contents = false;
  std::string source_context;
  std::string community_design_context;
  Json fonts;  // object of font name to URL, or null
};

// {system, user} for an attempt that follows `accepted` slides, with the failure text of the
// attempt before it (none for a first attempt).
std::vector<llm::Message> get_smart_messages(const SmartPromptInput& input, const std::vector<SmartSlide>& accepted,
                                             const std::optional<std::string>& failure_text);

}  // namespace qv::generation
