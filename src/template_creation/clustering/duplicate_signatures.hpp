#pragma once
// Structural signatures of components: two variants with one signature are the same card (the
// same elements, styles and relative geometry), whatever their text, names or content limits.
// Geometry counts relative to the component's content size, snapped to a coarse grid, so the
// same card placed elsewhere or a pixel off still matches.
#include <optional>
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "slides/slide_layout.hpp"

namespace qv::template_creation {

inline constexpr double DUPLICATE_POSITION_GRID_UNITS = 5;  // per mille of the content size

struct ContentSize {
  double width = 0, height = 0;
};

// From the component's origin to the right and bottom edges of its elements' merged bounds
// (each at least 1); none when no element has bounds.
std::optional<ContentSize> component_content_size(const Json& component);

// round(width / height * 100), halves to even; null without a size or with a height of 0.
Json aspect_signature(const std::optional<ContentSize>& size);

// A number as per mille of a positive axis size snapped to the grid, else rounded to 1 decimal;
// anything else normalised.
Json axis_signature(const Json& value, std::optional<double> axis_size);

// Numbers as floats rounded to 2 decimals, texts trimmed, objects as sorted (key, value)
// pairs, lists item by item; booleans and null unchanged.
Json normalize_signature_value(const Json& value);

// Every `runs` key removed, at any depth.
Json strip_table_text(const Json& value);

Json element_duplicate_signature(const Json& element, const std::optional<ContentSize>& size);
Json component_duplicate_signature(const slides::Component& component);

// The distinct signatures of the variants, in variant order, as comparable texts.
std::vector<std::string> merged_component_variant_signatures(const slides::MergedComponent& merged);

}  // namespace qv::template_creation
