/*
 * Refuses elements that may not enter a slide tree, stopping at the first problem found. The tree
 * walk serves new content: it runs the per-element check on each object, then asks charts, tables
 * and images for their data. The per-element check can also be used alone; it rejects retired
 * types and hands vectors and infographics to their own checks. The infographic check also writes,
 * replacing `data`, which is why the callers above it take a mutable element.
 */
#include "chat/elements/element_validation.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "chat/elements/chart_normalize.hpp"
#include "chat/elements/image_assets.hpp"
#include "chat/elements/json_values.hpp"
#include "chat/model_facing_error.hpp"
#include "slides/infographic_catalog.hpp"
#include "slides/infographic_normalize.hpp"

namespace qv::chat {

namespace {

bool non_empty_array(const Json* value) { return value && value->is_array() && !value->empty(); }

// Built from the catalogue, so the message follows it when a type is added there.
std::string infographic_type_list() {
  std::string out;
  for (const auto& entry : slides::INFOGRAPHIC_CATALOG) {
    if (!out.empty()) out += ", ";
    out += entry.type;
  }
  return out;
}

// An absent or null marker passes. `field` serves both as the key to read and as the name shown in
// the message.
void check_marker(const Json& element, const char* field) {
  const Json* marker = member(element, field);
  if (!marker || marker->is_null()) return;
  if (!marker->is_string() || !one_of(VECTOR_MARKERS, marker->get_ref<const std::string&>()))
    refuse(std::string("vector.") + field + " must be a supported line endpoint marker.");
}

}  // namespace

void validate_vector_element(const Json& element) {
  const Json* points = member(element, "points");
  if (!points || !points->is_array() || points->size() < 2) refuse("Vector elements require at least two numeric points.");
  // The test is whether a number was found, not its value, so a coordinate of 0 passes. A point
  // that is not an object yields no member and is refused with the same message.
  for (const auto& point : *points)
    if (!finite_number(member(point, "x")) || !finite_number(member(point, "y")))
      refuse("Each vector point must contain numeric x and y values.");
  if (const Json* shape = member(element, "shape"); shape && !shape->is_null())
    if (!shape->is_string() || (*shape != "polygon" && *shape != "ellipse"))
      refuse("vector.shape must be 'polygon' or 'ellipse'.");
  // A curve given as a plain text such as "smooth" is refused: member() finds no `type` in
  // anything but an object.
  if (const Json* curve = member(element, "curve"); curve && !curve->is_null()) {
    const Json* type = member(*curve, "type");
    if (!type || !type->is_string() || *type != "smooth") refuse("vector.curve supports only type='smooth'.");
  }
  // Radii pair with points by position, so four points with a list of three radii are refused.
  if (const Json* radii = member(element, "corner_radii"); radii && radii->is_array() && radii->size() != points->size())
    refuse("vector.corner_radii must match the number of points.");
  check_marker(element, "start_marker");
  check_marker(element, "end_marker");
}

void validate_infographic_element(Json& element) {
  Json* data = member(element, "data");
  if (!data || !data->is_object()) refuse("Infographic elements require a nested data object.");
  const Json* type = member(*data, "type");
  if (!type || !type->is_string() || !slides::INFOGRAPHIC_BY_TYPE.contains(type->get_ref<const std::string&>()))
    refuse("infographic.data.type must be a supported infographic type: " + infographic_type_list() + ".");
  // Built as a separate value because `type` and the input both live inside `data`. Once `data` is
  // replaced, `type` points at a destroyed value and must not be read again.
  Json normalized = slides::normalize_infographic_data(type->get<std::string>(), *data);
  *data = std::move(normalized);
  if (const Json* colors = member(element, "colors"); colors && !colors->is_null()) {
    // Leaving `colors` out or null is allowed, but an empty list, or a single blank or non-text
    // entry in it, is not.
    bool ok = colors->is_array() && !colors->empty();
    if (ok)
      for (const auto& c : *colors) ok = ok && is_non_blank_text(&c);
    if (!ok) refuse("infographic.colors must be a non-empty string array.");
  }
}

// Objects without a text `type` read as "" and pass untouched, which lets the tree walk call this
// on every object it meets, style objects included.
void validate_current_element_model(Json& element) {
  const std::string type = element_type(element);
  if (one_of(REMOVED_GEOMETRY_ELEMENT_TYPES, type))
    refuse("Element type '" + type +
           "' was removed. Use type='vector' with points, shape='ellipse' for circles/ellipses or "
           "shape='polygon' for other shapes, and closed=false for lines.");
  if (type == "vector") validate_vector_element(element);
  else if (type == "infographic") validate_infographic_element(element);
}

// Either name for the heading row will do, but an empty list counts as missing.
bool table_element_has_explicit_data(const Json& element) {
  return (non_empty_array(member(element, "columns")) || non_empty_array(member(element, "headers"))) &&
         non_empty_array(member(element, "rows"));
}

bool image_element_has_explicit_data(const Json& element) {
  // The lookup falls back to any non-blank text, so a description such as "a red car" can come
  // back as the URL; the second test turns it away.
  auto url = template_asset_url(element);
  return url && looks_like_asset_reference(*url);
}

// A parent is checked before its children, so the walk below goes through an infographic's
// normalised data. Nested objects are judged by their `type` whichever key holds them, so a
// retired type name is refused at any depth.
void validate_chart_insert_tree(Json& node) {
  if (node.is_object()) {
    validate_current_element_model(node);
    const std::string type = element_type(node);
    if (type == "chart" && !chart_element_has_explicit_data(node))
      refuse("Chart elements must include numeric data via series.values or data before they can be added.");
    if (type == "table" && !table_element_has_explicit_data(node))
      refuse("Table elements must include headers/columns and rows before they can be added.");
    if (type == "image" && !image_element_has_explicit_data(node))
      refuse("Image elements must include an image/icon URL in data before they can be added.");
    for (auto& [key, value] : node.items()) validate_chart_insert_tree(value);
  } else if (node.is_array()) {
    for (auto& value : node) validate_chart_insert_tree(value);
  }
}

}  // namespace qv::chat
