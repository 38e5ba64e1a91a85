#pragma once
// The two prompts of the outline call: a system prompt that fixes the rules every outline obeys
// (slide count and language win over the user's words, content voice, no production brief) and
// a user prompt that carries the generation settings and the user's material.
#include <optional>
#include <string>
#include <vector>

#include "llm/messages.hpp"

namespace qv::generation {

struct OutlinePromptInput {
  std::string content;
  std::optional<int> n_slides;        // none: the model chooses, at most 50
  std::optional<std::string> language;  // none, blank, "auto" or "auto-detect": detected
  std::string additional_context;     // document text and web research; "" for none
  std::optional<std::string> tone;
  std::optional<std::string> verbosity;
  std::optional<std::string> instructions;
  bool include_title_slide = true;
  bool include_table_of_contents = false;
};

std::string outline_system_prompt(const std::optional<std::string>& verbosity, bool include_title_slide,
                                  bool include_table_of_contents);
std::string outline_user_prompt(const OutlinePromptInput& input);
// The system prompt as a system message, then the user prompt as a user message.
std::vector<llm::Message> outline_messages(const OutlinePromptInput& input);

// "auto-detect" for an absent, blank, "auto" or "auto-detect" language (any case); else the
// language trimmed.
std::string outline_language_line(const std::optional<std::string>& language);

// Today's date on the server's local clock as YYYY-MM-DD.
std::string today_iso_date();

}  // namespace qv::generation
