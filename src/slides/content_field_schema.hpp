#pragma once
// The JSON Schema of the content a model writes for one editable element: a string for a text,
// a prompt or search query for an image or icon, a list of strings for a text list, header and
// body texts for a table, categories and series for a chart, and an infographic's data. Keys
// whose value would be null (a limit the element does not give) are left out at every depth,
// and every object schema forbids additional properties.
#include <array>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::slides {

// The chart types offered to the model: one more ("bubble") than the Chart record knows,
// because the renderers draw bubble charts from the same data.
inline constexpr std::array<std::string_view, 12> CHART_TYPE_VALUES{
    "area", "bar",   "bubble",     "donut", "horizontal_bar", "horizontal_stacked_bar",
    "line", "pie",   "polar_area", "radar", "scatter",        "stacked_bar"};
inline constexpr int CHART_MAX_CATEGORIES = 24;
inline constexpr int CHART_MAX_VALUES = 24;
inline constexpr int CHART_MAX_SERIES = 12;

inline constexpr std::string_view ICON_QUERY_DESCRIPTION = "Search query for the replacement icon.";
inline constexpr std::string_view IMAGE_PROMPT_DESCRIPTION = "Prompt for the replacement image.";

// The field schema of an element (plain JSON) by its `type`, followed by the annotations
// `title` (the field title of `name`), `x-element-type` and `x-element-path` (where the element
// sits in its component, e.g. "elements.2.children.0.child"). A type without content gets an
// empty schema with the annotations.
Json content_field_schema(std::string_view name, std::string_view path, const Json& element);

// A chart's content: a type, a new title only when the template chart shows one, categories and
// series.
Json chart_content_schema(const Json& chart);

}  // namespace qv::slides
