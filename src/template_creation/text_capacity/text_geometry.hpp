#pragma once
// How much text an editable text box holds, estimated without font metrics: a character is a
// fixed share of the font size wide, a line is the box's line height tall.
#include <string>

#include "json/json_fwd.hpp"

namespace qv::template_creation {

// Share of the estimated character room that a box's `max_length` may take.
inline constexpr double TEXT_CAPACITY_SAFETY_FACTOR = 0.85;
inline constexpr long long TEXT_CAPACITY_MAX_LINES = 12;
inline constexpr double TEXT_DEFAULT_FONT_SIZE = 18;
inline constexpr double TEXT_DEFAULT_LINE_HEIGHT_FACTOR = 1.2;
inline constexpr double TEXT_CHARACTER_WIDTH_FACTOR = 0.58;
inline constexpr double TEXT_BOLD_CHARACTER_WIDTH_FACTOR = 0.62;
// Rotations within this many degrees either way count as upright.
inline constexpr double TEXT_ROTATION_TOLERANCE_DEGREES = 0.1;

// Whether `element` has an object under `key` (a position or size to read geometry from).
bool has_object(const Json& element, const char* key);

struct TextCapacityGeometry {
  double width = 1, height = 1;  // from `size`, at least 1 (missing or zero counts as 1)
  double font_size = TEXT_DEFAULT_FONT_SIZE;
  double line_height = TEXT_DEFAULT_FONT_SIZE * TEXT_DEFAULT_LINE_HEIGHT_FACTOR;
};

// Font size: the largest positive size of the element's font and its runs' fonts (18 when
// none). Line height from the element's `font.line_height` only: above 2 it is pixels, above 0
// a factor of the font size, else 1.2 times the font size.
TextCapacityGeometry text_capacity_geometry(const Json& element);

// The widest character estimate among the element's font and its runs' fonts.
double estimated_text_character_width(const Json& element, double font_size);

// Characters per line times lines, for at most `max_lines` lines; at least 1 of each.
long long estimated_text_capacity_units(const Json& element, long long max_lines);

// The `max_length` the box supports: 85% of the capacity units, but never below the length
// of its present text.
long long estimated_text_capacity(const Json& element, long long max_lines);

// Whole lines the present box holds, between 1 and 12.
long long existing_text_box_line_capacity(const Json& element);

// The text of the box: each run's `text`, or its `latex` when the text is empty or missing.
std::string present_text_of(const Json& element);
size_t present_text_length(const Json& element);

// `rotation` (0 when missing or not a number) is within 0.1 degrees of upright.
bool text_rotation_is_upright(const Json& element);

}  // namespace qv::template_creation
