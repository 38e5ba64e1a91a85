#pragma once
// The model calls of a slide edit by prompt: which layout of the deck the slide should use (the
// current one unless the prompt needs another), the slide's new content with a speaker note, and
// for Smart slides the edited HTML. Every failure reaches the caller as the HTTP failure of the
// model-error mapping.
#include <optional>
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "llm/messages.hpp"
#include "slides/layout_catalog.hpp"

namespace qv::generation {

struct SlideEditContext {
  std::string prompt;
  Json current_content;
  std::string memory_context;  // "" when the deck memory has nothing
  std::optional<std::string> language, tone, verbosity, instructions;
};

// {"index": integer}, the model's answer in the layout choice.
Json slide_layout_index_schema();

std::vector<llm::Message> slide_layout_messages(const slides::PresentationLayoutModel& layouts,
                                                const SlideEditContext& edit, size_t current_index);
// The chosen layout's position. 404 "Slide layout {id} not found" when the current layout is not
// in the list; a failed call or an index outside the list fails through the error mapping.
size_t get_slide_layout_from_prompt(const slides::PresentationLayoutModel& layouts, const std::string& current_layout,
                                    const SlideEditContext& edit);

// The content schema of the edit for a layout content schema (asset URL keys removed, a
// required speaker note of 100 to 500 characters, array items ensured).
Json slide_edit_content_schema(const Json& layout_schema);
std::vector<llm::Message> slide_content_edit_messages(const SlideEditContext& edit);
// The edited content object (speaker note included).
Json get_edited_slide_content(const slides::SlideLayoutModel& layout, const SlideEditContext& edit);

// `feedback` (smart_retry_feedback), when not empty, ends the user message: why the last answer
// was not kept as written.
std::vector<llm::Message> slide_html_edit_messages(const std::string& html, const SlideEditContext& edit,
                                                   const std::string& feedback = "");
// The answer's text from its first "<" to its last ">", or `html` when it has no such span;
// 400 "LLM did not return any content" for an answer without text.
std::string get_edited_slide_html(const std::string& html, const SlideEditContext& edit,
                                  const std::string& feedback = "");

// The span of `text` from its first "<" to its last ">", or none.
std::optional<std::string> html_span(const std::string& text);

}  // namespace qv::generation
