#pragma once
// Carrying out the text-capacity plan on a slide's elements: each adjustment grows its box as
// far as is safe, raises its limits and sets its alignment. Text leaves of fixed columns that
// ask for more lines grow by making their column taller instead; those come back as pending.
#include <set>
#include <string>

#include "json/json_fwd.hpp"
#include "template_creation/plan/flexible_slide_plan.hpp"
#include "template_creation/plan/semantic_manifest.hpp"
#include "template_creation/plan/text_capacity_plan.hpp"

namespace qv::template_creation {

using SemanticPathSet = std::set<std::string>;

// `elements.<i>` for every leaf of exactly one index i in a "column" flow whose path is a
// non-decorative annotation and whose top-level element is a text.
SemanticPathSet fixed_column_vertical_reflow_paths(const FlexibleSlidePlan& plan, const SemanticSlideManifest& manifest,
                                                   const Json& elements);

// The adjustment without vertical lines when its path is a reflow path and it asks for lines;
// otherwise the adjustment unchanged.
TextCapacityAdjustment geometry_text_capacity_adjustment(const TextCapacityAdjustment& adjustment,
                                                         const SemanticPathSet& reflow_paths);

// Sets the text's `alignment` for every alignment that is not "preserve".
void apply_text_alignment_adjustment(Json& element, const TextCapacityAdjustment& adjustment);

// Applies the plan in order and returns the pending reflow paths. A refused growth fails the
// whole application (TextCapacityGrowthNotApplicable), except for reflow requests; bad paths
// fail with TemplateGeometryError. Changes `elements` in place, so callers hand it a copy.
SemanticPathSet apply_text_capacity_plan(Json& elements, const TextCapacityPlan& plan,
                                         const SemanticPathSet& reflow_paths);

}  // namespace qv::template_creation
