#pragma once
// What the certified JSON loop needs to know about the plan record an answer must satisfy:
// its name, the schema shown to the model, the correction rules its repair messages carry, and
// how an answer is built into the record, checked further and written back as JSON.
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "records/record.hpp"
#include "slides/slide_layout.hpp"
#include "template_creation/certified_loop/structured_repair_rules.hpp"
#include "template_creation/plan/flexible_slide_plan.hpp"
#include "template_creation/plan/plan_response_schemas.hpp"
#include "template_creation/plan/semantic_manifest.hpp"
#include "template_creation/plan/text_capacity_plan.hpp"
#include "template_creation/plan/visual_replacements.hpp"

namespace qv::template_creation {

struct CertifiedOutput {
  std::string record_name;
  Json response_schema;
  std::vector<std::string> repair_rules;
  bool is_slide_layout = false;
  // Visual-data answers have their `data_json` envelopes decoded before the record check.
  bool decodes_visual_data_envelopes = false;
  // Builds the record (records::ValidationError on a broken field or record check), runs the
  // extra validator (which may change the record) and writes the record back with every field.
  std::function<Json(const Json&)> validate_and_dump;
};

// The schema a pass shows the model for its record.
template <records::Record T>
Json llm_output_json_schema() {
  if constexpr (std::is_same_v<T, SemanticSlideManifest>) return semantic_slide_manifest_llm_json_schema();
  else if constexpr (std::is_same_v<T, FlexibleSlidePlan>) return flexible_slide_plan_llm_json_schema();
  else if constexpr (std::is_same_v<T, TextCapacityPlan>) return text_capacity_plan_llm_json_schema();
  else if constexpr (std::is_same_v<T, slides::SlideLayout>) return slides::slide_layout_llm_json_schema();
  else return records::json_schema<T>();
}

template <records::Record T>
CertifiedOutput certified_output(std::function<void(T&)> extra_validator = {}) {
  CertifiedOutput output;
  output.record_name = records::describe_of<T>().name;
  output.response_schema = llm_output_json_schema<T>();
  output.repair_rules = structured_output_repair_rules(output.record_name);
  output.is_slide_layout = std::is_same_v<T, slides::SlideLayout>;
  output.decodes_visual_data_envelopes = std::is_same_v<T, VisualDataReplacementPlan>;
  output.validate_and_dump = [check = std::move(extra_validator)](const Json& parsed) {
    T record = records::parse<T>(parsed);
    if (check) check(record);
    return records::dump(record);
  };
  return output;
}

}  // namespace qv::template_creation
