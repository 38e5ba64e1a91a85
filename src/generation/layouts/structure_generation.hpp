#pragma once
// The layout pick: one index into the template's layout catalogue per outline item, chosen by
// the model with feedback passes for answers that miss the schema. Two prompt forms: one for
// outlines the model wrote, one for slide Markdown the user wrote.
#include <optional>
#include <string>
#include <vector>

#include "ai/calls/disconnect_checker.hpp"
#include "core/records/presentation_records.hpp"
#include "llm/messages.hpp"
#include "slides/layout_catalog.hpp"

namespace qv::generation {

struct StructurePromptInput {
  const slides::PresentationLayoutModel* catalog = nullptr;
  int n_slides = 0;
  std::string outline_text;  // PresentationOutlineModel::to_string()
  std::optional<std::string> instructions;
  std::optional<std::string> source_content;
};

// {"slides": exactly n integers}; the integers themselves are not bounded.
Json structure_response_schema(int n_slides);

std::vector<llm::Message> structure_messages(const StructurePromptInput& input);
std::vector<llm::Message> structure_messages_for_slides_markdown(const StructurePromptInput& input);

// The picks as the model gave them after at most four passes (not normalised: callers bring
// them into the catalogue's range). Model failures and an answer that cannot form a picks
// record are thrown as the mapped HTTP error.
core::PresentationStructureModel generate_presentation_structure(
    const core::PresentationOutlineModel& outline, const slides::PresentationLayoutModel& catalog,
    const std::optional<std::string>& instructions, bool is_slides_markdown,
    const std::optional<std::string>& source_content, const ai::calls::DisconnectChecker& disconnect_checker);

}  // namespace qv::generation
