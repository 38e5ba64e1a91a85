#pragma once
// Correction rules that repair messages add for the plans models most often get wrong.
#include <string>
#include <string_view>
#include <vector>

namespace qv::template_creation {

// The rules for the record of that name ("FlexibleSlidePlan", "TextCapacityPlan",
// "SemanticSlideManifest"); none for any other record.
std::vector<std::string> structured_output_repair_rules(std::string_view record_name);

}  // namespace qv::template_creation
