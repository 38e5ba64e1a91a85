#pragma once
// Compiling a slide with fewer optional decisions when the full set fails. The flexible and
// text-capacity plans are optional: a layout without flows or without text growth is still a
// faithful template layout, so each is dropped in turn before the slide falls back to one
// component holding every source element.
#include <functional>
#include <string>
#include <vector>

#include "slides/slide_layout.hpp"
#include "template_creation/plan/flexible_slide_plan.hpp"
#include "template_creation/plan/semantic_manifest.hpp"
#include "template_creation/plan/text_capacity_plan.hpp"

namespace qv::template_creation {

struct PlanCombination {
  FlexibleSlidePlan flexible_plan;
  TextCapacityPlan text_capacity_plan;
};

// The JSON text of the pair with every field and sorted keys: two combinations with one
// signature compile alike.
std::string plan_combination_signature(const FlexibleSlidePlan& flexible_plan,
                                       const TextCapacityPlan& text_capacity_plan);

// The combinations in the order they are tried, each signature once: (both plans), (flows,
// no text growth), (no flows, text growth), (neither).
std::vector<PlanCombination> compile_plan_combinations(const FlexibleSlidePlan& flexible_plan,
                                                       const TextCapacityPlan& text_capacity_plan);

// Builds the slide's fidelity-preserving fallback layout (compiled and certified itself).
using FallbackLayoutBuilder = std::function<slides::SlideLayout()>;

// The first combination that compiles and certifies, with its editable images set to
// placeholders. Each failure is logged and the next combination follows; when all fail the
// fallback layout is built, given placeholders and returned. A failure of the fallback itself
// reaches the caller. `slide_index` counts from 0.
slides::SlideLayout compile_layout_with_fallbacks(const slides::RawSlideLayout& source,
                                                  const SemanticSlideManifest& manifest,
                                                  const FlexibleSlidePlan& flexible_plan,
                                                  const TextCapacityPlan& text_capacity_plan, long long slide_index,
                                                  const FallbackLayoutBuilder& fallback_layout);

}  // namespace qv::template_creation
