#pragma once
// Which of the content arguments of an element update counts as a content request for an
// element of a given type.
#include <array>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr std::array<std::string_view, 4> TEXT_STYLE_ELEMENT_TYPES{"math", "text", "table", "text-list"};
inline constexpr std::array<std::string_view, 17> CHART_UPDATE_KEYS{
    "title",       "colors",      "legend",      "series",       "x_axis",       "y_axis",
    "axis_color",  "categories",  "chart_type",  "grid_color",   "data_labels",  "title_color",
    "x_axis_grid", "y_axis_grid", "legend_color", "x_axis_title", "y_axis_title"};

// The content arguments of one element update; nullptr (or a JSON null) means not given.
struct ElementContentArgs {
  const Json* text = nullptr;
  const Json* items = nullptr;
  const Json* table_cell = nullptr;
  const Json* table = nullptr;
  const Json* chart = nullptr;
  const Json* vector = nullptr;
  const Json* infographic = nullptr;
};

bool content_update_requested_for_type(std::string_view element_type, const ElementContentArgs& args);

}  // namespace qv::chat
