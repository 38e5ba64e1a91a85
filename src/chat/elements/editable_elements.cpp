/*
 * Flattens a slide UI tree into JSON descriptions of its elements. collect_editable_elements walks
 * the loose elements and then those of each component; visit_element adds an entry for each
 * qualifying element and recurses into nested ones, filling the entry from element_content,
 * element_style and element_limits. Those three can also be called on a single element.
 * compact_components is a separate, shallower summary that does not descend into children. The
 * tree is only read, and the entries hold copies of its values.
 */
#include "chat/elements/editable_elements.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "chat/elements/json_values.hpp"
#include "chat/elements/table_updates.hpp"
#include "slides/text_runs.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

// Each of these keys appears in a chart's content, with null where the element has none, so the
// reader sees a fixed shape.
constexpr std::array<std::string_view, 17> kChartContentKeys{
    "chart_type", "title",  "title_color", "legend_color", "categories",   "series",       "colors",
    "axis_color", "grid_color", "x_axis",   "y_axis",       "x_axis_grid",  "y_axis_grid",  "x_axis_title",
    "y_axis_title", "data_labels", "legend"};
// Both border_radius and borderRadius are listed, and a stored value is reported under the
// spelling it was found in.
constexpr std::array<std::string_view, 15> kStyleKeys{
    "font",    "alignment", "fill", "stroke", "color",   "opacity", "shadow",    "border_radius",
    "borderRadius", "padding", "marker", "fit",  "focus_x", "focus_y", "crop_scale"};
constexpr std::array<std::string_view, 14> kLimitKeys{
    "max_length", "min_length", "max_items",  "min_items", "max_item_length", "min_item_length", "max_columns",
    "min_columns", "max_rows",  "min_rows",   "max_children", "min_children",  "max_value",       "min_value"};

// A missing key and a stored null look the same in the result. Style and limits do not use this
// helper and leave missing keys out instead.
Json stored_or_null(const Json& element, std::string_view key) {
  const Json* v = member(element, key);
  return v ? *v : Json(nullptr);
}

std::string runs_text(const Json* runs) { return runs ? slides::text_runs_to_tagged_text(*runs) : std::string(); }

// Runs without an object font are passed over, so the result may come from a later run. The
// pointer is borrowed from the element and must not outlive it.
const Json* first_run_font(const Json* runs) {
  if (!runs || !runs->is_array()) return nullptr;
  for (const auto& run : *runs)
    if (const Json* font = member(run, "font"); font && font->is_object()) return font;
  return nullptr;
}

// A font set on the cell itself wins over the fonts of its runs. List items in object form are
// read by the same rule.
const Json* table_cell_font(const Json& cell) {
  if (const Json* font = member(cell, "font"); font && font->is_object()) return font;
  return first_run_font(member(cell, "runs"));
}

// Stands for the whole element's text font: the first one found in reading order, with table
// header cells searched before body rows. Types without text runs give nullptr.
const Json* first_text_font(const Json& element, const std::string& type) {
  if (type == "text") return first_run_font(member(element, "runs"));
  if (type == "text-list") {
    const Json* items = member(element, "items");
    if (!items || !items->is_array()) return nullptr;
    for (const auto& item : *items) {
      const Json* font = nullptr;
      // A list item is either a bare array of runs or an object that may carry its own font beside
      // its runs.
      if (item.is_array()) font = first_run_font(&item);
      else if (item.is_object()) font = table_cell_font(item);
      if (font) return font;
    }
    return nullptr;
  }
  if (type == "table") {
    if (const Json* columns = member(element, "columns"); columns && columns->is_array())
      for (const auto& cell : *columns)
        if (const Json* font = table_cell_font(cell)) return font;
    if (const Json* rows = member(element, "rows"); rows && rows->is_array())
      for (const auto& row : *rows)
        if (row.is_array())
          for (const auto& cell : row)
            if (const Json* font = table_cell_font(cell)) return font;
  }
  return nullptr;
}

// A missing or non-text type becomes "", which matches none of the type branches, so such an
// element gets null content.
std::string element_type_text(const Json& element) {
  const Json* type = member(element, "type");
  if (!type) return {};
  return plain_text(*type).value_or("");
}

std::string id_text(const Json& component) {
  const Json* id = member(component, "id");
  return id ? plain_text(*id).value_or("") : std::string();
}

// Appends to `out` in depth-first order, parent before children. The path records each step from
// the root, for example "components[0].elements[2].children[1]", and `component_id` is handed down
// unchanged to nested elements.
void visit_element(const Json& element, const std::string& path, const std::string& component_id,
                   bool include_visual, Json& out) {
  const std::string type = element_type_text(element);
  const bool content_editable = one_of(CONTENT_EDITABLE_ELEMENT_TYPES, type);
  // Content-editable types are listed regardless of the flag; `include_visual` only adds the other
  // visible types.
  if (content_editable || (include_visual && one_of(VISIBLE_ELEMENT_TYPES, type))) {
    out.push_back({{"path", path},
                   {"component_id", component_id},
                   {"type", type},
                   {"name", stored_or_null(element, "name")},
                   {"decorative", stored_or_null(element, "decorative")},
                   {"content_editable", content_editable},
                   {"geometry_editable", true},
                   {"content", element_content(element)},
                   {"style", element_style(element)},
                   {"limits", element_limits(element)}});
  }
  // Recursion does not depend on the element itself being listed, so text inside an unlisted
  // container is still found. An element holding both `child` and `children` has both followed.
  if (const Json* child = member(element, "child"); child && child->is_object())
    visit_element(*child, path + ".child", component_id, include_visual, out);
  if (const Json* children = member(element, "children"); children && children->is_array())
    for (size_t k = 0; k < children->size(); ++k)
      if ((*children)[k].is_object())
        visit_element((*children)[k], path + ".children[" + std::to_string(k) + "]", component_id, include_visual,
                      out);
}

}  // namespace

// The shape of the result depends on the type, and types without a branch give null. Text is
// returned in tagged form, so run formatting travels within the string.
Json element_content(const Json& element) {
  const std::string type = element_type_text(element);
  if (type == "text") return {{"text", runs_text(member(element, "runs"))}};
  if (type == "math") {
    const Json* display = member(element, "display_mode");
    // A missing display mode reads as true, whereas a stored value, even null, is passed on as it
    // is.
    return {{"latex", stored_or_null(element, "latex")}, {"display_mode", display ? *display : Json(true)}};
  }
  if (type == "text-list") {
    Json items = Json::array();
    if (const Json* stored = member(element, "items"); stored && stored->is_array())
      for (const auto& item : *stored) items.push_back(item.is_array() ? slides::text_runs_to_tagged_text(item) : "");
    return {{"items", std::move(items)}};
  }
  if (type == "table") {
    const Json* headers = member(element, "columns");
    // `headers` is consulted only when `columns` is missing, not an array or empty. If it is no
    // array either, the column list comes out empty.
    if (!headers || !headers->is_array() || headers->empty()) {
      const Json* fallback = member(element, "headers");
      if (fallback && fallback->is_array()) headers = fallback;
    }
    Json columns = Json::array();
    if (headers && headers->is_array())
      for (const auto& cell : *headers) columns.push_back(table_value_text(cell));
    Json rows = Json::array();
    if (const Json* stored = member(element, "rows"); stored && stored->is_array())
      for (const auto& row : *stored) {
        if (!row.is_array()) continue;
        Json texts = Json::array();
        for (const auto& cell : row) texts.push_back(table_value_text(cell));
        rows.push_back(std::move(texts));
      }
    return {{"columns", std::move(columns)}, {"rows", std::move(rows)}};
  }
  if (type == "chart") {
    Json out = Json::object();
    for (auto key : kChartContentKeys) out[std::string(key)] = stored_or_null(element, key);
    return out;
  }
  if (type == "image") return {{"data", stored_or_null(element, "data")}, {"is_icon", stored_or_null(element, "is_icon")}};
  if (type == "vector") {
    const Json* shape = member(element, "shape");
    return {{"shape", is_truthy(shape) ? *shape : Json("polygon")},
            {"points", stored_or_null(element, "points")},
            {"closed", stored_or_null(element, "closed")},
            {"curve", stored_or_null(element, "curve")},
            {"corner_radii", stored_or_null(element, "corner_radii")}};
  }
  if (type == "infographic") return {{"data", stored_or_null(element, "data")}, {"colors", stored_or_null(element, "colors")}};
  if (type == "svg") {
    const Json* svg = member(element, "svg");
    // Only the size of the markup is reported, counted in code points and not bytes; a missing or
    // non-string value gives 0.
    const size_t length = svg && svg->is_string() ? util::utf8::code_point_count(svg->get_ref<const std::string&>()) : 0;
    return {{"svg_length", length}};
  }
  return nullptr;
}

// Copies the style keys that are present, then replaces `font` with a merged one when the element
// or its text has an object font.
Json element_style(const Json& element) {
  Json style = Json::object();
  for (auto key : kStyleKeys)
    if (const Json* v = member(element, key)) style[std::string(key)] = *v;
  const Json* own = member(element, "font");
  const Json* text_font = first_text_font(element, element_type_text(element));
  if ((own && own->is_object()) || text_font) {
    Json font = own && own->is_object() ? *own : Json::object();
    if (text_font)
      for (const auto& [key, value] : text_font->items()) font[key] = value;
    style["font"] = std::move(font);
  }
  return style;
}

// Only limits stored on the element appear, so a missing key means that no such limit was set
// there.
Json element_limits(const Json& element) {
  Json limits = Json::object();
  for (auto key : kLimitKeys)
    if (const Json* v = member(element, key)) limits[std::string(key)] = *v;
  return limits;
}

Json collect_editable_elements(const Json& tree, bool include_visual_elements) {
  Json out = Json::array();
  if (const Json* elements = member(tree, "elements"); elements && elements->is_array())
    for (size_t i = 0; i < elements->size(); ++i)
      if ((*elements)[i].is_object())
        visit_element((*elements)[i], "elements[" + std::to_string(i) + "]", "", include_visual_elements, out);
  if (const Json* components = member(tree, "components"); components && components->is_array())
    for (size_t c = 0; c < components->size(); ++c) {
      const Json& component = (*components)[c];
      if (!component.is_object()) continue;
      const Json* elements = member(component, "elements");
      if (!elements || !elements->is_array()) continue;
      const std::string component_id = id_text(component);
      for (size_t e = 0; e < elements->size(); ++e)
        if ((*elements)[e].is_object())
          visit_element((*elements)[e], "components[" + std::to_string(c) + "].elements[" + std::to_string(e) + "]",
                        component_id, include_visual_elements, out);
    }
  return out;
}

// Lists each component object, including one without an elements array, which shows a count of 0
// and no types. Types are those of the direct elements only.
Json compact_components(const Json& tree) {
  Json out = Json::array();
  const Json* components = member(tree, "components");
  if (!components || !components->is_array()) return out;
  for (const auto& component : *components) {
    if (!component.is_object()) continue;
    const Json* elements = member(component, "elements");
    Json types = Json::array();
    if (elements && elements->is_array())
      for (const auto& element : *elements)
        if (element.is_object()) types.push_back(stored_or_null(element, "type"));
    out.push_back({{"component_id", stored_or_null(component, "id")},
                   {"description", stored_or_null(component, "description")},
                   {"element_count", elements && elements->is_array() ? elements->size() : 0},
                   {"element_types", std::move(types)}});
  }
  return out;
}

}  // namespace qv::chat
