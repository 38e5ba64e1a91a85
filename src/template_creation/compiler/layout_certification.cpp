/*
 * Checks a compiled layout from the outside in and throws TemplateGeometryError at the first
 * broken rule, changing nothing. Each component must have elements and a finite position; its
 * element trees are then checked node by node for geometry, limits and the rules of their type.
 * Typed layouts are first converted to their stored JSON, so both entry points apply the same
 * rules. Many rules apply only when their keys are present, which makes the treatment of missing
 * values in the small lookup helpers decisive.
 */
#include "template_creation/compiler/layout_certification.hpp"

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "slides/layout_content_schema.hpp"
#include "slides/stored_form.hpp"
#include "template_creation/bounds/bounds.hpp"
#include "template_creation/bounds/element_tree.hpp"
#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/compiler/editable_elements.hpp"

namespace qv::template_creation {

namespace {

// Treats an explicit null like a missing key, so the rules need not tell the two apart. The
// pointer leads into `object` and must not outlive it.
const Json* present(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A missing limit or dimension counts as 0; one that is not a number fails its rule.
std::optional<double> count_value(const Json& element, std::string_view key) {
  const Json* value = present(element, key);
  if (!value) return 0.0;
  return coerce_number(*value);
}

// Anything that is not an array counts as an empty list.
size_t list_size(const Json& element, std::string_view key) {
  const Json* value = present(element, key);
  return value && value->is_array() ? value->size() : 0;
}

// An element without a size passes, but a size must have both dimensions above 0: a missing width
// counts as 0 and is refused. Finiteness is checked first, so the comparison does not have to deal
// with infinities.
void certify_geometry(const Json& element) {
  const Json* position = present(element, "position");
  if (position) require_finite_numbers(*position, "position");
  const Json* size = present(element, "size");
  if (!size) return;
  require_finite_numbers(*size, "size");
  const double width = coerce_number(size->value("width", Json(0))).value_or(0);
  const double height = coerce_number(size->value("height", Json(0))).value_or(0);
  if (!(width > 0) || !(height > 0)) throw TemplateGeometryError("element sizes must be positive");
}

void certify_limits(const Json& element) {
  for (const auto& pair : SCHEMA_LIMIT_PAIRS) {
    const Json* minimum = present(element, pair.min_name);
    const Json* maximum = present(element, pair.max_name);
    // A pair with only one side present has nothing to be compared with and is skipped.
    if (!minimum || !maximum) continue;
    const auto lo = coerce_number(*minimum);
    const auto hi = coerce_number(*maximum);
    // The comparisons are negated so that NaN, for which each of them is false, fails as well.
    // Limits 4/4 pass; 5/4 and -1/4 throw.
    if (!lo || !hi || !(*lo >= 0) || !(*hi >= 0) || !(*lo <= *hi))
      throw TemplateGeometryError("invalid schema limits " + std::string(pair.min_name) + "/" +
                                  std::string(pair.max_name));
  }
}

// With three declared columns each row must be an array of three cells. Missing columns count as
// none, so then only empty rows pass.
void certify_table(const Json& element) {
  const size_t columns = list_size(element, "columns");
  const Json* rows = present(element, "rows");
  if (!rows || !rows->is_array()) return;
  for (const auto& row : *rows)
    if (!row.is_array() || row.size() != columns)
      throw TemplateGeometryError("table rows must match the declared column count");
}

void certify_chart(const Json& element) {
  const Json* categories = present(element, "categories");
  if (!categories || !categories->is_array()) return;
  const Json* series = present(element, "series");
  if (!series || !series->is_array()) return;
  for (const auto& entry : *series) {
    // A series that is not an object counts as having no values and so passes only when the
    // categories are empty too.
    const size_t values = entry.is_object() ? list_size(entry, "values") : 0;
    if (values != categories->size()) throw TemplateGeometryError("chart series values must match categories");
  }
}

// Missing limits count as 0 here, so a flex or grid with children but no `max_children` is
// refused.
void certify_flexible(const Json& element, bool grid) {
  const double children = static_cast<double>(list_size(element, "children"));
  const auto minimum = count_value(element, "min_children");
  const auto maximum = count_value(element, "max_children");
  if (!minimum || !maximum || !(*minimum <= children) || !(children <= *maximum))
    throw TemplateGeometryError("flexible child count must fit its declared limits");
  if (!grid) return;
  const auto columns = count_value(element, "columns");
  const Json* rows_value = present(element, "rows");
  // Rows are optional, while missing columns count as 0 and fail. When rows are given, the cells
  // must hold the children: 7 children in 3 columns fit 3 rows (9 cells) but not 2 (6 cells).
  const auto rows = rows_value ? coerce_number(*rows_value) : std::optional<double>();
  if (!columns || !(*columns >= 1) || (rows_value && (!rows || !(*rows >= 1))))
    throw TemplateGeometryError("grid dimensions must be positive");
  if (rows_value && children > *columns * *rows)
    throw TemplateGeometryError("grid dimensions cannot contain all children");
}

void certify_element(const Json& element) {
  if (!element.is_object()) return;
  certify_geometry(element);
  certify_limits(element);
  const auto type = element.value("type", Json());
  if (type == "table") certify_table(element);
  if (type == "chart") certify_chart(element);
  if (type == "flex" || type == "grid") certify_flexible(element, type == "grid");
}

// Looks at the flag alone, whatever the element's type, so this is wider than
// is_compiled_editable_element: a group marked as not decorative counts too.
bool holds_non_decorative_element(const Json& elements) {
  for (const Json* element : walk_element_dicts(elements)) {
    auto decorative = element->find("decorative");
    if (decorative != element->end() && decorative->is_boolean() && !decorative->get<bool>()) return true;
  }
  return false;
}

// A missing or non-string id gives an empty string, so the error messages can still be built.
std::string id_of(const Json& component) {
  auto id = component.find("id");
  return id != component.end() && id->is_string() ? id->get<std::string>() : std::string();
}

void certify_component(const Json& component) {
  const std::string id = id_of(component);
  const Json* elements = present(component, "elements");
  if (!elements || !elements->is_array() || elements->empty())
    throw TemplateGeometryError("component " + id + " is empty");
  const Json* position = present(component, "position");
  // Unlike an element, a component must have a position, with both coordinates numeric and finite.
  for (const char* axis : {"x", "y"}) {
    const auto value = position && position->is_object() ? coerce_number(position->value(axis, Json())) : std::nullopt;
    if (!value || !std::isfinite(*value)) throw TemplateGeometryError("component " + id + " has non-finite position");
  }
  for (const auto& element : *elements) certify_element_tree(element);
  // Runs after the trees have passed, so the schema is built from elements already checked. A null
  // schema would leave the editable elements with no content to fill them.
  if (holds_non_decorative_element(*elements) && slides::get_component_schema(component).is_null())
    throw TemplateGeometryError("component " + id + " has editable elements but no content schema");
}

}  // namespace

// Checks a parent before its children, so with several faults the outermost on a branch is the one
// reported. A value that is not an object ends the descent without an error.
void certify_element_tree(const Json& element) {
  certify_element(element);
  if (!element.is_object()) return;
  for (const Json* child : element_children(element)) certify_element_tree(*child);
}

void certify_compiled_layout(const Json& layout) {
  // A layout that is not an object is handled like one without components and gets the same error.
  const Json* components = layout.is_object() ? present(layout, "components") : nullptr;
  if (!components || !components->is_array() || components->empty())
    throw TemplateGeometryError("compiled layout must contain at least one component");
  for (const auto& component : *components) certify_component(component);
}

void certify_compiled_layout(const slides::SlideLayout& layout) {
  certify_compiled_layout(slides::to_stored_json(layout));
}

}  // namespace qv::template_creation
