#pragma once
// The system prompt of the visual-data pass. Everything slide-specific (image, payload) goes
// in the user message.
#include <string>

#include "template_creation/source_slide/sectioned_prompt.hpp"

namespace qv::template_creation {

const SectionedPrompt& detect_visual_data_regions_prompt();
// The rendered prompt (DETECT_VISUAL_DATA_REGIONS_SYSTEM_PROMPT).
const std::string& detect_visual_data_regions_system_prompt();

}  // namespace qv::template_creation
