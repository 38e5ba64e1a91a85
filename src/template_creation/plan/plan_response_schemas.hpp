#pragma once
// The response formats sent with each template-certification pass, and the names they are
// sent under. Every function returns a new, independent schema object.
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::template_creation {

inline constexpr std::string_view VISUAL_DATA_REPLACEMENT_PLAN_RESPONSE = "VisualDataReplacementPlanResponse";
inline constexpr std::string_view SEMANTIC_SLIDE_MANIFEST_RESPONSE = "SemanticSlideManifestResponse";
inline constexpr std::string_view FLEXIBLE_SLIDE_PLAN_RESPONSE = "FlexibleSlidePlanResponse";
inline constexpr std::string_view TEXT_CAPACITY_PLAN_RESPONSE = "TextCapacityPlanResponse";
inline constexpr std::string_view SIMILAR_COMPONENTS_RESPONSE = "SimilarComponentsResponse";
inline constexpr std::string_view PROMPTED_TEMPLATE_LAYOUT_RESPONSE = "PromptedTemplateLayoutResponse";

// The record's own schema.
Json semantic_slide_manifest_llm_json_schema();
Json text_capacity_plan_llm_json_schema();

// The plan's schema with every flow item sending both `indices` and `flow_id`, exactly one of
// them null, so that a model following the schema cannot send an ambiguous item.
Json flexible_slide_plan_llm_json_schema();

// For models that cannot follow deeply nested unions: tables and infographics travel as one
// JSON text (`data_json`) beside their geometry, while charts and text lists keep their schemas.
Json visual_data_replacement_plan_llm_json_schema();

// Drops every "$defs" entry that nothing outside "$defs" references, directly or through other
// kept definitions; the kept entries stay in their order. Nothing happens without "$defs".
void prune_unused_schema_definitions(Json& schema);

}  // namespace qv::template_creation
