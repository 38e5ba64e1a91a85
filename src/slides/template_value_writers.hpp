#pragma once
// Writers of generated content, one per element type: each returns a new element with the
// value written in (text runs, list items, table cells, chart data, image source, infographic
// data, formula). A value a writer cannot use leaves the element as the template has it.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::slides {

inline constexpr std::array<std::string_view, 7> GENERATED_VALUE_ELEMENT_TYPES{
    "math", "text", "chart", "image", "table", "infographic", "text-list"};

// Styles of table cells that the template does not style itself.
extern const Json GENERATED_TABLE_TEXT_FONT;    // family "Sniglet", size 12, color "#082314"
extern const Json GENERATED_TABLE_HEADER_FONT;  // the same, bold
extern const Json GENERATED_TABLE_CELL_FILL;    // color "#F8F4E9", opacity 1
extern const Json GENERATED_TABLE_CELL_STROKE;  // color "#D8D3C4", opacity 1, width 1

// The chart types a generated value may pick, and its data label positions.
inline constexpr std::array<std::string_view, 12> TEMPLATE_CHART_TYPES{
    "bar",     "pie",     "area",       "line",        "donut",          "radar",
    "bubble",  "scatter", "polar_area", "stacked_bar", "horizontal_bar", "horizontal_stacked_bar"};
inline constexpr std::array<std::string_view, 4> TEMPLATE_DATA_LABEL_POSITIONS{"mid", "top", "base", "outside"};

// The text a value stands for: a string; a number (not a boolean) as text, integers without a
// decimal point; an object's `text` when that is a string or number; otherwise none.
std::optional<std::string> template_value_text(const Json& value);

// The element with `value` written in by the writer of its `type`; elements of other types are
// copied unchanged.
Json apply_template_content_value(const Json& element, const Json& value);

}  // namespace qv::slides
