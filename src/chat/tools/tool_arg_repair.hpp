#pragma once
// Repairs of nearly right tool arguments, run before a tool call and once more after it fails:
// an object where the schema asks for JSON text, JSON text in a fence or in another spacing, a
// chart or table inserted without the data the user typed, an image without the URL that
// generateAssets just returned. Each change adds a note that the result envelope reports.
// Repairs never fail: what cannot be read is left for the handler's own validation to report.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chat/tools/tool_turn_state.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat {

using ToolFieldMap = std::array<std::pair<std::string_view, std::string_view>, 8>;

// The fields that carry a JSON-serialized object, per tool.
inline constexpr ToolFieldMap JSON_OBJECT_STRING_FIELDS{{
    {"addNewSlideLayout", "content"},
    {"saveSlide", "content"},
    {"updateSlide", "content"},
    {"addElement", "element"},
    {"updateElement", "element"},
    {"addComponent", "component"},
    {"createComponent", "component"},
    {"updateComponent", "component"},
}};

// The fields whose charts, tables and images may be filled in, per tool.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> CHART_INSERT_TOOL_FIELDS{{
    {"addElement", "element"},
    {"addComponent", "component"},
    {"createComponent", "component"},
    {"updateComponent", "component"},
}};

// The field a map names for the tool.
std::optional<std::string_view> json_object_string_field(std::string_view tool);
std::optional<std::string_view> chart_insert_tool_field(std::string_view tool);

struct ToolArgRepair {
  Json arguments;                  // the repaired copy
  std::vector<std::string> notes;  // one per change, in the order made
};

// The repaired copy of `arguments` (an object) and its notes. `failure` is the text of the
// failure that led to this repair; no repair depends on it, so repairing after a failure changes
// only what the first repair could not.
ToolArgRepair repair_tool_args(std::string_view tool, const Json& arguments, const ToolTurnState& turn,
                               const std::optional<std::string>& failure = std::nullopt);

}  // namespace qv::chat
