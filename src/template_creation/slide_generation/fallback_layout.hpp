#pragma once
// The layout of a slide the model could not explain: every source element, in stacking order,
// in one component, texts and structured data editable, images editable exactly when the
// importer marked them so, and no flows or text growth. Made without any model call.
#include "slides/slide_layout.hpp"
#include "template_creation/plan/semantic_manifest.hpp"

namespace qv::template_creation {

inline constexpr std::string_view FALLBACK_LAYOUT_DESCRIPTION =
    "Faithful reusable slide layout preserving all source elements.";
inline constexpr std::string_view FALLBACK_COMPONENT_ID = "slide_content";
inline constexpr std::string_view FALLBACK_COMPONENT_DESCRIPTION =
    "Complete source slide preserved as one safe reusable component.";

SemanticSlideManifest fallback_semantic_manifest(const slides::RawSlideLayout& source_layout);

// The compiled and certified fallback (without placeholder images); raises when even that
// cannot be compiled.
slides::SlideLayout fallback_slide_layout(const slides::RawSlideLayout& source_layout);

}  // namespace qv::template_creation
