/*
 * Hands the source material and the finished outline of a deck to the shared deck memory service
 * under the presentation id.
 */
#include "generation/outline/outline_memory.hpp"

#include <nlohmann/json.hpp>

#include "ai/deck_memory/mem0_presentation_memory_service.hpp"
#include "records/record.hpp"

namespace qv::generation {

void remember_outline_generation_context(const std::string& presentation_id, const OutlinePromptInput& input) {
  // The prompts are built again from `input`, so they match those of outline_messages for the same
  // input unless the date has changed in between.
  ai::MEM0_PRESENTATION_MEMORY_SERVICE().store_generation_context(
      presentation_id,
      outline_system_prompt(input.verbosity, input.include_title_slide, input.include_table_of_contents),
      outline_user_prompt(input), input.additional_context, input.content, input.instructions);
}

void remember_source_prompt(const std::string& presentation_id, const std::string& content,
                            const std::optional<std::string>& instructions) {
  // The three empty values take the places of the system prompt, the user prompt and the
  // additional context.
  ai::MEM0_PRESENTATION_MEMORY_SERVICE().store_generation_context(presentation_id, std::nullopt, std::nullopt,
                                                                  std::nullopt, content, instructions);
}

void remember_generated_outline(const std::string& presentation_id, const core::PresentationOutlineModel& outline) {
  // The service takes a pointer, so the JSON is a named local that outlives the call.
  const Json outline_json = records::dump(outline);
  ai::MEM0_PRESENTATION_MEMORY_SERVICE().store_generated_outlines(presentation_id, &outline_json);
}

}  // namespace qv::generation
