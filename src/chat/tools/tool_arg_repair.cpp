/*
 * Mends a tool call's arguments from what the turn already knows and notes each change.
 * `repair_tool_args` works on a copy in four steps: JSON text, charts, tables, images. The last
 * three share `repair_insert_field`, which opens the insert field, lets a visitor fill nodes that
 * lack data and writes the field back as text. Charts and tables are filled from the user message,
 * images from the assets generated in the turn. No notes means the arguments are unchanged.
 */
#include "chat/tools/tool_arg_repair.hpp"

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "chat/elements/chart_normalize.hpp"
#include "chat/elements/element_validation.hpp"
#include "chat/tools/tool_json_reading.hpp"
#include "chat/tools/user_message_data.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

// No entry for the tool gives nullopt, which the repair steps take as a sign to leave the call
// alone.
template <class Map>
std::optional<std::string_view> field_of(const Map& map, std::string_view tool) {
  for (const auto& [name, field] : map)
    if (name == tool) return field;
  return std::nullopt;
}

// A null value counts as not given.
bool is_given(const Json& arguments, std::string_view field) {
  auto it = arguments.find(field);
  return it != arguments.end() && !it->is_null();
}

// Calls `visit` for every object below `node` (itself included) whose `type` is `type`; true
// when any call changed its node.
bool visit_typed_nodes(Json& node, std::string_view type, const std::function<bool(Json&)>& visit) {
  // The type must match exactly: "Chart" or " chart" is not visited here, although the
  // reusable-block rule would accept both.
  bool changed = false;
  if (node.is_object()) {
    auto t = node.find("type");
    // The call stands to the left of `||` on purpose. With `changed` first, the short circuit
    // would skip the remaining nodes once one had changed, and a second empty chart would stay
    // empty.
    if (t != node.end() && t->is_string() && t->get<std::string>() == type) changed = visit(node) || changed;
    for (auto& [key, child] : node.items()) changed = visit_typed_nodes(child, type, visit) || changed;
  } else if (node.is_array()) {
    for (auto& child : node) changed = visit_typed_nodes(child, type, visit) || changed;
  }
  return changed;
}

// Converts whichever type the row holds to the matching JSON type.
Json row_value(const MessageChartRow& row) {
  return std::visit([](auto v) { return Json(v); }, row.value);
}

void repair_json_text_field(Json& arguments, std::string_view tool, std::vector<std::string>& notes) {
  auto field = json_object_string_field(tool);
  if (!field || !is_given(arguments, *field)) return;
  Json& value = arguments[std::string(*field)];
  if (value.is_object()) {
    value = canonical_json_text(value);
    notes.push_back("Converted " + std::string(*field) + " from object to JSON string.");
  } else if (value.is_string()) {
    // Text is read leniently and rewritten in canonical form. If no object can be read from it, it
    // stays as it is and the handler gets to report it.
    auto object = loads_jsonish_object(value.get<std::string>());
    if (!object) return;
    std::string canonical = canonical_json_text(*object);
    // Text already in canonical form leaves no note, so it does not pass for a repair. Valid text
    // written differently is rewritten and noted.
    if (canonical == value.get<std::string>()) return;
    value = std::move(canonical);
    notes.push_back("Repaired JSON string field " + std::string(*field) + ".");
  }
}

// Reads the insert field as an object, lets `fill` change it and writes it back as JSON text
// when anything changed.
void repair_insert_field(Json& arguments, std::string_view tool, const std::function<bool(Json&)>& fill,
                         const char* note, std::vector<std::string>& notes) {
  auto field = chart_insert_tool_field(tool);
  if (!field || !arguments.contains(*field)) return;
  // The field may be unreadable or need no filling; in both cases it keeps its present form and no
  // note is added.
  auto object = parse_json_object_field(arguments[std::string(*field)]);
  if (!object) return;
  if (!fill(*object)) return;
  arguments[std::string(*field)] = canonical_json_text(*object);
  notes.emplace_back(note);
}

void repair_chart_data(Json& arguments, std::string_view tool, const ToolTurnState& turn,
                       std::vector<std::string>& notes) {
  // Checked ahead of the message so that its text is not searched for tools that have no insert
  // field.
  if (!chart_insert_tool_field(tool) || !arguments.contains(*chart_insert_tool_field(tool))) return;
  const auto rows = chart_rows_from_message(turn.user_message);
  // A single row is not taken as chart data, so one stray label and number in the message does not
  // fill a chart.
  if (rows.size() < 2) return;
  const std::string title = chart_title_from_message(turn.user_message);
  repair_insert_field(
      arguments, tool,
      [&](Json& object) {
        return visit_typed_nodes(object, "chart", [&](Json& chart) {
          // Data the model supplied is left alone, and so are its chart type and title when it
          // gave them.
          if (chart_element_has_explicit_data(chart)) return false;
          if (!chart.contains("chart_type")) chart["chart_type"] = "bar";
          if (!chart.contains("title")) chart["title"] = title;
          // The same rows are written in two forms. North 10 and South 20 become categories
          // ["North", "South"] with one series of values [10, 20], and data [{label: North, value:
          // 10}, {label: South, value: 20}]. The series is named after the message's title even if
          // the chart has its own.
          Json categories = Json::array(), values = Json::array(), data = Json::array();
          for (const auto& row : rows) {
            categories.push_back(row.label);
            values.push_back(row_value(row));
            data.push_back(Json{{"label", row.label}, {"value", row_value(row)}});
          }
          chart["categories"] = std::move(categories);
          chart["series"] = Json::array({Json{{"name", title}, {"values", std::move(values)}}});
          chart["data"] = std::move(data);
          return true;
        });
      },
      "Filled missing chart categories and series.values from the latest user message.", notes);
}

void repair_table_data(Json& arguments, std::string_view tool, const ToolTurnState& turn,
                       std::vector<std::string>& notes) {
  if (!chart_insert_tool_field(tool) || !arguments.contains(*chart_insert_tool_field(tool))) return;
  const auto table = table_from_message(turn.user_message);
  if (!table) return;
  repair_insert_field(
      arguments, tool,
      [&](Json& object) {
        return visit_typed_nodes(object, "table", [&](Json& node) {
          // A table with its own data is skipped; the others receive the same headers and rows
          // from the message.
          if (table_element_has_explicit_data(node)) return false;
          node["columns"] = table->headers;
          node["rows"] = table->rows;
          // Limits the model gave are kept. Otherwise three headers and four rows allow 1 to 3
          // columns and 1 to 4 rows. The floor of 1 keeps a maximum from falling below its minimum
          // when the message has headers but no rows.
          if (!node.contains("min_columns")) node["min_columns"] = 1;
          if (!node.contains("max_columns")) node["max_columns"] = std::max<size_t>(1, table->headers.size());
          if (!node.contains("min_rows")) node["min_rows"] = 1;
          if (!node.contains("max_rows")) node["max_rows"] = std::max<size_t>(1, table->rows.size());
          return true;
        });
      },
      "Filled missing table headers/columns and rows from the latest user message.", notes);
}

// Searches from the end, so the latest asset of the wanted kind wins. With icon A, image B and
// image C, an icon request gives A and an image request gives C. If the kind is absent, the latest
// asset of the other kind is used. The pointer leads into the vector and holds only while that is
// unchanged.
const GeneratedAsset* newest_asset(const std::vector<GeneratedAsset>& assets, bool icon) {
  const std::string_view preferred = icon ? "icon" : "image";
  for (auto it = assets.rbegin(); it != assets.rend(); ++it)
    if (it->kind == preferred) return &*it;
  return assets.empty() ? nullptr : &assets.back();
}

void repair_image_data(Json& arguments, std::string_view tool, const ToolTurnState& turn,
                       std::vector<std::string>& notes) {
  repair_insert_field(
      arguments, tool,
      [&](Json& object) {
        // The choice is made afresh for each node but assets are not used up, so two empty images
        // of the same kind receive the same URL.
        return visit_typed_nodes(object, "image", [&](Json& image) {
          if (image_element_has_explicit_data(image)) return false;
          auto is_icon = image.find("is_icon");
          // A missing or non-boolean is_icon is read as a wish for an image.
          const bool wants_icon = is_icon != image.end() && is_icon->is_boolean() && is_icon->get<bool>();
          const GeneratedAsset* asset = newest_asset(turn.generated_assets, wants_icon);
          if (!asset) return false;
          image["data"] = asset->url;
          // A flag the model set is kept, even if the fallback chose an asset of the other kind. A
          // blank prompt is not written.
          if (!image.contains("is_icon")) image["is_icon"] = asset->kind == "icon";
          const std::string prompt = util::utf8::strip(asset->prompt);
          if (!image.contains("prompt") && !prompt.empty()) image["prompt"] = prompt;
          return true;
        });
      },
      "Filled missing image data from the generated asset URL in this turn.", notes);
}

}  // namespace

std::optional<std::string_view> json_object_string_field(std::string_view tool) {
  return field_of(JSON_OBJECT_STRING_FIELDS, tool);
}

std::optional<std::string_view> chart_insert_tool_field(std::string_view tool) {
  return field_of(CHART_INSERT_TOOL_FIELDS, tool);
}

ToolArgRepair repair_tool_args(std::string_view tool, const Json& arguments, const ToolTurnState& turn,
                               const std::optional<std::string>&) {
  ToolArgRepair out{arguments, {}};
  // Arguments that are not an object come back untouched and without notes, since the steps below
  // look up fields by name.
  if (!out.arguments.is_object()) return out;
  // Runs first so that the fill steps find the field as mended JSON text. Each later step reads
  // what the one before it wrote, so one payload can have its chart, table and image filled in a
  // single pass.
  repair_json_text_field(out.arguments, tool, out.notes);
  repair_chart_data(out.arguments, tool, turn, out.notes);
  repair_table_data(out.arguments, tool, turn, out.notes);
  repair_image_data(out.arguments, tool, turn, out.notes);
  return out;
}

}  // namespace qv::chat
