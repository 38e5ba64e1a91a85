#pragma once
// Reading the values that writers put into chart elements: numbers typed as text ("$1,200"),
// colours in several spellings, chart types and data-label positions. Unusable values are never
// an error here; they read as absent and the normaliser falls back to its defaults.
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr std::array<std::string_view, 12> SUPPORTED_CHART_TYPES{
    "bar",     "pie",    "area",       "line",        "donut",          "radar",
    "bubble",  "scatter", "polar_area", "stacked_bar", "horizontal_bar", "horizontal_stacked_bar"};
inline constexpr std::array<std::string_view, 4> DATA_LABEL_POSITIONS{"mid", "top", "base", "outside"};
inline constexpr std::array<std::string_view, 10> THEME_GRAPH_COLOR_KEYS{
    "graph_0", "graph_1", "graph_2", "graph_3", "graph_4", "graph_5", "graph_6", "graph_7", "graph_8", "graph_9"};

inline constexpr std::string_view DEFAULT_CHART_COLOR = "#7F22FE";
inline constexpr std::string_view DEFAULT_CHART_AXIS_COLOR = "#475467";
inline constexpr std::string_view DEFAULT_CHART_GRID_COLOR = "#D0D5DD";

// A chart value as a JSON number: finite numbers (integral values as integers) and the first
// number written in a text ("$1,200" gives 1200); booleans and everything else give nullopt.
std::optional<Json> chart_number(const Json& value);
// The first of `keys` in the object whose value is a chart number.
std::optional<Json> first_chart_number(const Json& object, std::initializer_list<std::string_view> keys);
// The first of `keys` in the object whose value has a non-blank text form, trimmed.
std::optional<std::string> first_chart_label(const Json& object, std::initializer_list<std::string_view> keys);

// "#RRGGBB" for three or six hex digits (with or without "#"); any other non-blank text as it
// stands, trimmed (rgb() forms, colour names); nullopt for blank or non-text values.
std::optional<std::string> normalize_chart_color(const Json& value);
// The valid colours of an array, in order; empty for anything else.
std::vector<std::string> read_chart_colors(const Json* value);

// The stored type trimmed and lower-cased when supported, else "bar".
std::string normalize_chart_type(const Json* value);
// true gives "top"; a known position (any case, trimmed) gives itself; everything else null.
Json normalize_chart_data_labels(const Json* value);

// The colour object of a deck theme: `data.colors`, else `colors`; nullptr when neither is an
// object.
const Json* theme_colors(const Json& theme);
// The theme's graph colours; when none is valid, its primary, card, stroke and text colours.
std::vector<std::string> theme_chart_palette(const Json& theme);

}  // namespace qv::chat
