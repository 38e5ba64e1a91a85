#pragma once
// What a deck's outline is made from, and the outline itself, written into the deck memory so
// that later edits of the deck (slide edits, the chat) can be given that context. Both roads
// that write outlines call these. Best effort: with memory off or failing nothing is written,
// and nothing here ever throws for a memory failure.
#include <string>

#include "core/records/presentation_records.hpp"
#include "generation/outline/outline_prompts.hpp"

namespace qv::generation {

// The source prompt, the instructions, the two outline prompts built from `input` and its
// additional context (the extracted document text, before any web research).
void remember_outline_generation_context(const std::string& presentation_id, const OutlinePromptInput& input);

// Only the source prompt and the instructions: a deck written as Markdown slides has no
// outline call.
void remember_source_prompt(const std::string& presentation_id, const std::string& content,
                            const std::optional<std::string>& instructions);

// The outline as its JSON form {"slides": [{"content": ...}, ...]}.
void remember_generated_outline(const std::string& presentation_id, const core::PresentationOutlineModel& outline);

}  // namespace qv::generation
