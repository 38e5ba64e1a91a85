#pragma once
// The compiler's private copy of a source slide's elements, with the semantic pass's
// decisions (names, decorative flags, icon facts) written onto them.
#include "json/json_fwd.hpp"
#include "slides/slide_layout.hpp"
#include "template_creation/plan/semantic_manifest.hpp"

namespace qv::template_creation {

// The source elements in their stored JSON form (absent values omitted), as a new array.
Json working_elements_of(const slides::RawSlideLayout& source);

// An infographic whose data is not an object or names no known infographic kind cannot be
// filled, so it stays as drawn: its `decorative` flag becomes true. Walks the whole trees.
void mark_unsupported_infographics_decorative(Json& elements);

// For each annotation, the element at its path takes the annotation's `name` and
// `decorative`; an image with a known `is_icon` takes that too, and an icon its non-null
// `color` and `icon_type`. Fails (TemplateGeometryError) for a path that names no element.
void apply_semantic_annotations(Json& elements, const SemanticSlideManifest& manifest);

}  // namespace qv::template_creation
