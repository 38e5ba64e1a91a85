#pragma once
// The fixed system prompts of the semantic, flexible-region and text-capacity passes.
// Everything slide-specific (image, payload) goes in the user message.
#include <string>

#include "template_creation/source_slide/sectioned_prompt.hpp"

namespace qv::template_creation {

const SectionedPrompt& generate_slide_layout_prompt();
const SectionedPrompt& generate_flexible_regions_prompt();
const SectionedPrompt& generate_text_capacity_prompt();

// The rendered prompts (GENERATE_SLIDE_LAYOUT_SYSTEM_PROMPT and the others).
const std::string& generate_slide_layout_system_prompt();
const std::string& generate_flexible_regions_system_prompt();
const std::string& generate_text_capacity_system_prompt();

}  // namespace qv::template_creation
