/*
 * Builds the JSON schema for the content of one template element, choosing the shape by the
 * element's "type". Limits come from the element's own fields or, for table cells, from computed
 * text capacities, and a limit that is absent leaves its keyword out. Text schemas may also carry
 * fit annotations, which say how much more text a smaller type size would hold. Those are measured
 * against maxLength, so the limits have to be written first. The finished schema is then labelled
 * with a title and with the element's type and path.
 */
#include "slides/content_field_schema.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "slides/content_names.hpp"
#include "slides/infographic_content_schema.hpp"
#include "slides/table_text_capacity.hpp"
#include "slides/text_size_fit.hpp"
#include "util/utf8.hpp"

namespace qv::slides {

namespace {

// A limit taken from a template field: a non-negative whole number, else left out (a limit that
// is missing, or that no schema could state, gives no keyword rather than a broken one).
void put_limit(Json& schema, const char* keyword, const Json& element, const char* field) {
  if (!element.is_object()) return;
  auto it = element.find(field);
  if (it == element.end()) return;
  if (it->is_number_integer()) {
    if (it->get<long long>() >= 0) schema[keyword] = it->get<long long>();
  } else if (it->is_number_float()) {
    // A float counts when it is whole: 12.0 gives 12, while 12.5 gives no keyword. The upper bound
    // keeps the cast within long long, and NaN fails the first comparison.
    const double v = it->get<double>();
    if (v >= 0 && std::floor(v) == v && v < 9e15) schema[keyword] = static_cast<long long>(v);
  }
}

void put_limits(Json& schema, const std::optional<TextLengthLimits>& limits) {
  if (!limits) return;
  schema["minLength"] = limits->min_length;
  schema["maxLength"] = limits->max_length;
}

Json string_schema() { return Json{{"type", "string"}}; }

// Makes each given property required and forbids others, so a caller makes a field unavailable by
// not adding it.
Json object_schema(Json properties) {
  Json required = Json::array();
  for (auto& [key, value] : properties.items()) required.push_back(key);
  return Json{{"type", "object"},
              {"additionalProperties", false},
              {"properties", std::move(properties)},
              {"required", std::move(required)}};
}

// What a smaller type size holds beyond the limit, for the fitting before any repair.
void put_fit_annotations(Json& s, const std::optional<TextRoom>& room) {
  // Without a stated maxLength there is nothing to exceed, so no annotation is written. Both
  // values are compared with the room's normal limit: with a limit of 40, a fitted length of 52 is
  // noted but a fitted word of 38 is not.
  if (!room || !s.contains("maxLength")) return;
  if (const size_t n = fitted_max_length(*room); n > room->max_length) s[std::string(FIT_MAX_LENGTH_KEY)] = n;
  if (const size_t n = fitted_max_word(*room); n > room->max_length) s[std::string(FIT_MAX_WORD_KEY)] = n;
}

// A table cell holds more at the table's smallest scale; a single word is held as long as one
// line of that scale (never more than the cell's whole capacity there).
void put_cell_fit_annotations(Json& s, const std::optional<TableSectionRoom>& room, double smallest) {
  // A smallest scale of 1 or more means the table cannot shrink, so its cells gain no room.
  if (!room || !s.contains("maxLength") || !(smallest < 1)) return;
  const long long limit = s["maxLength"].get<long long>();
  const long long held = section_capacity(*room, smallest);
  if (held > limit) s[std::string(FIT_MAX_LENGTH_KEY)] = held;
  // With a limit of 20 and 60 characters held, a line of 24 gives a word limit of 24, and a line
  // of 80 gives 60. As the word never exceeds the held length, this key appears only together with
  // the length key.
  if (const long long word = std::min(held, section_line_length(*room, smallest)); word > limit)
    s[std::string(FIT_MAX_WORD_KEY)] = word;
}

Json text_schema(const Json& element) {
  Json s = string_schema();
  put_limit(s, "minLength", element, "min_length");
  put_limit(s, "maxLength", element, "max_length");
  put_fit_annotations(s, text_room(element));
  return s;
}

Json image_schema(const Json& element) {
  auto is_icon = element.find("is_icon");
  // A missing or non-boolean is_icon counts as false, so the element asks for an image prompt.
  const bool icon = is_icon != element.end() && is_icon->is_boolean() && is_icon->get<bool>();
  Json field = string_schema();
  field["description"] = icon ? ICON_QUERY_DESCRIPTION : IMAGE_PROMPT_DESCRIPTION;
  Json props = Json::object();
  props[icon ? "icon_query" : "image_prompt"] = std::move(field);
  return object_schema(std::move(props));
}

// The length limits and fit annotations belong to each item, the item counts to the array around
// them.
Json text_list_schema(const Json& element) {
  Json item = string_schema();
  put_limit(item, "minLength", element, "min_item_length");
  put_limit(item, "maxLength", element, "max_item_length");
  put_fit_annotations(item, list_item_room(element));
  Json s{{"type", "array"}, {"items", std::move(item)}};
  put_limit(s, "minItems", element, "min_items");
  put_limit(s, "maxItems", element, "max_items");
  return s;
}

Json table_schema(const Json& element) {
  // Cell limits are worked out for the table as a whole, separately for header and body. Where one
  // is absent, its cells get neither length keywords nor fit annotations.
  const TableTextLimits limits = table_text_limits(element);
  const TableRooms rooms = table_rooms(element);
  const double smallest = smallest_table_scale(element);
  Json header_cell = string_schema();
  put_limits(header_cell, limits.header);
  put_cell_fit_annotations(header_cell, rooms.header, smallest);
  Json columns{{"type", "array"}, {"items", std::move(header_cell)}};
  put_limit(columns, "minItems", element, "min_columns");
  put_limit(columns, "maxItems", element, "max_columns");

  Json body_cell = string_schema();
  put_limits(body_cell, limits.body);
  put_cell_fit_annotations(body_cell, rooms.body, smallest);
  Json row{{"type", "array"}, {"items", std::move(body_cell)}};
  // Each body row gets the same column bounds as the header array; the row count is bounded
  // separately on the outer array.
  put_limit(row, "minItems", element, "min_columns");
  put_limit(row, "maxItems", element, "max_columns");
  Json rows{{"type", "array"}, {"items", std::move(row)}};
  put_limit(rows, "minItems", element, "min_rows");
  put_limit(rows, "maxItems", element, "max_rows");

  return object_schema(Json{{"columns", std::move(columns)}, {"rows", std::move(rows)}});
}

}  // namespace

Json chart_content_schema(const Json& chart) {
  Json types = Json::array();
  for (auto t : CHART_TYPE_VALUES) types.push_back(t);
  Json props = Json::object();
  // The model of a chart's type is a closed list, so a value outside CHART_TYPE_VALUES does not
  // validate.
  props["chart_type"] = Json{{"type", "string"}, {"enum", std::move(types)}};
  // Only a chart that shows a title gets a new one.
  if (auto title = chart.find("title");
      title != chart.end() && title->is_string() && !util::utf8::is_blank(title->get_ref<const std::string&>()))
    props["title"] = string_schema();
  props["categories"] = Json{{"type", "array"}, {"items", string_schema()}, {"maxItems", CHART_MAX_CATEGORIES}};
  Json values{{"type", "array"}, {"items", Json{{"type", "number"}}}, {"maxItems", CHART_MAX_VALUES}};
  // Going through object_schema makes both name and values mandatory in each series.
  Json series_item = object_schema(Json{{"name", string_schema()}, {"values", std::move(values)}});
  props["series"] = Json{{"type", "array"}, {"maxItems", CHART_MAX_SERIES}, {"items", std::move(series_item)}};
  return object_schema(std::move(props));
}

Json content_field_schema(std::string_view name, std::string_view path, const Json& element) {
  Json schema = Json::object();
  std::string type;
  // An element that is not an object, or whose type is not a string, leaves the type empty and
  // matches no branch below. Its schema then has no constraints, only the three labels.
  if (element.is_object())
    if (auto t = element.find("type"); t != element.end() && t->is_string()) type = t->get<std::string>();
  if (type == "text") schema = text_schema(element);
  else if (type == "image") schema = image_schema(element);
  else if (type == "text-list") schema = text_list_schema(element);
  else if (type == "table") schema = table_schema(element);
  else if (type == "chart") schema = chart_content_schema(element);
  else if (type == "infographic") schema = infographic_content_schema(element);
  // Set after the branches because each one replaces the whole schema. This title labels the
  // schema itself and is separate from the "title" property a chart may have.
  schema["title"] = content_field_title(name);
  schema["x-element-type"] = type;
  schema["x-element-path"] = std::string(path);
  return schema;
}

}  // namespace qv::slides
