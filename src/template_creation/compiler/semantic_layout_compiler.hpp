#pragma once
// The layout compiler: one converted source slide and the plans the vision model wrote for it
// become one certified template layout. The plans only decide (components, names, flows, text
// growth); every coordinate, size and content limit is computed here from the source elements.
#include "slides/slide_layout.hpp"
#include "template_creation/plan/flexible_slide_plan.hpp"
#include "template_creation/plan/semantic_manifest.hpp"
#include "template_creation/plan/text_capacity_plan.hpp"

namespace qv::template_creation {

// One component per manifest component, in ascending order of its first source index, placed
// at the top-left corner of its elements with the elements relative to it. The inputs are not
// changed. Raises on any failure: TemplateGeometryError with the geometry, flow, text-growth,
// reflow or certification message, or records::ValidationError from building a component or
// the layout.
slides::SlideLayout compile_semantic_layout(const slides::RawSlideLayout& source, const SemanticSlideManifest& manifest,
                                            const FlexibleSlidePlan& flexible_plan,
                                            const TextCapacityPlan& text_capacity_plan);

}  // namespace qv::template_creation
