/*
 * Measures slide elements and components from their JSON and rescales what a component holds.
 * element_local_box gives one element's box and is handed to the shared extent and box helpers,
 * which derive a whole component's size and box from it. A resize divides the target by that
 * measured size and walks the element tree with the two factors, editing the JSON in place.
 */
#include "chat/deck_store/component_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "chat/elements/json_values.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

constexpr double kMinFontSize = 1;
constexpr double kMaxFontSize = 512;

// A missing or non-string type reads as empty, which matches no element type. Case is ignored, so
// "Vector" counts as a vector.
std::string lower_type(const Json& element) {
  const Json* type = member(element, "type");
  return type && type->is_string() ? util::utf8::ascii_lower(type->get_ref<const std::string&>()) : std::string();
}

bool scales_fonts(const std::string& type) {
  return type == "math" || type == "text" || type == "table" || type == "text-list";
}

// Rounding to two decimals as the stored numbers expect: correctly rounded, ties to even on the exact
// binary value, which is what printf's %.2f gives.
double round2(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return std::strtod(text, nullptr);
}

void scale_font(Json& font, double scale) {
  // Rounded first, then clamped, so 0.4 ends as 1. The letter spacing below is rounded but not
  // clamped, so it can stay zero or negative.
  if (auto size = finite_number(member(font, "size")))
    font["size"] = std::clamp(round2(*size * scale), kMinFontSize, kMaxFontSize);
  for (const char* key : {"letter_spacing", "letterSpacing"})
    if (auto spacing = finite_number(member(font, key))) font[key] = round2(*spacing * scale);
}

// Every font object in the node and what hangs off it (runs, list items, table cells and
// their runs), but not below nested elements, which scale on their own.
void scale_fonts_below(Json& node, double scale) {
  if (node.is_array()) {
    for (auto& item : node) scale_fonts_below(item, scale);
    return;
  }
  if (!node.is_object()) return;
  for (auto it = node.begin(); it != node.end(); ++it) {
    const std::string& key = it.key();
    if (key == "font") {
      if (it->is_object()) scale_font(*it, scale);
    } else if (key != "child" && key != "children" && key != "elements") {
      scale_fonts_below(*it, scale);
    }
  }
}

void scale_element(Json& element, double sx, double sy, double font_scale) {
  if (Json* position = member(element, "position")) {
    auto x = finite_number(member(*position, "x"));
    auto y = finite_number(member(*position, "y"));
    // Both coordinates must be numeric, or the position stays as it is. The object is replaced
    // whole, so keys other than x and y are dropped; the size below works the same way.
    if (x && y) *position = Json{{"x", *x * sx}, {"y", *y * sy}};
  }
  if (Json* size = member(element, "size")) {
    auto w = finite_number(member(*size, "width"));
    auto h = finite_number(member(*size, "height"));
    // The floor of 1 keeps a shrunk element measurable, because element_local_box gives no box for
    // a zero width or height.
    if (w && h) *size = Json{{"width", std::max(1.0, *w * sx)}, {"height", std::max(1.0, *h * sy)}};
  }
  const std::string type = lower_type(element);
  // Points are edited one coordinate at a time, so other keys on a point survive. A point without
  // two numbers is skipped.
  if (type == "vector") {
    if (Json* points = member(element, "points"); points && points->is_array()) {
      for (auto& point : *points) {
        auto x = finite_number(member(point, "x"));
        auto y = finite_number(member(point, "y"));
        if (!x || !y) continue;
        point["x"] = *x * sx;
        point["y"] = *y * sy;
      }
    }
  }
  // scale_fonts_below stops at nested elements because the recursion that follows reaches them;
  // otherwise nested text would be scaled twice.
  if (scales_fonts(type)) scale_fonts_below(element, font_scale);
  for (const char* key : {"children", "elements"})
    if (Json* list = member(element, key); list && list->is_array())
      for (auto& child : *list)
        if (child.is_object()) scale_element(child, sx, sy, font_scale);
  if (Json* child = member(element, "child"); child && child->is_object()) scale_element(*child, sx, sy, font_scale);
}

}  // namespace

std::optional<Box> element_local_box(const Json& element) {
  if (lower_type(element) == "vector") return vector_box(element);
  const Json* size = member(element, "size");
  if (!size || !size->is_object()) return std::nullopt;
  auto w = px_number(member(*size, "width"));
  auto h = px_number(member(*size, "height"));
  if (!w || !h || w->value <= 0 || h->value <= 0) return std::nullopt;
  Px x{0, true}, y{0, true};
  if (const Json* position = member(element, "position"); position && position->is_object()) {
    auto px = px_number(member(*position, "x"));
    auto py = px_number(member(*position, "y"));
    if (!px || !py) return std::nullopt;
    x = *px;
    y = *py;
  }
  return Box{x, y, *w, *h};
}

std::optional<std::pair<Px, Px>> ui_component_content_size(const Json& component) {
  return elements_extent(component, element_local_box);
}

std::optional<Box> ui_component_box(const Json& component) { return component_box_under(component, element_local_box); }

Json box_json(const Box& box) {
  return Json{{"x", box.x.to_json()}, {"y", box.y.to_json()}, {"width", box.width.to_json()},
              {"height", box.height.to_json()}};
}

bool scale_component_contents_for_resize(Json& component, const Json& target_size) {
  const auto content = ui_component_content_size(component);
  if (!content) return false;
  const auto width = finite_number(member(target_size, "width"));
  const auto height = finite_number(member(target_size, "height"));
  // A zero or negative target would fold the contents onto themselves or mirror them.
  if (!width || !height || *width <= 0 || *height <= 0) return false;
  // Contents are measured from the component's origin, so leading space counts: a 300 wide element
  // at x 100 measures 400, and a target width of 600 gives sx = 1.5.
  const double sx = *width / content->first.value;
  const double sy = *height / content->second.value;
  if (std::fabs(sx - 1) < 0.001 && std::fabs(sy - 1) < 0.001) return false;
  // A font has one size for both directions, so it takes the geometric mean. Factors 1.5 and 1
  // give about 1.22, which turns size 18 into 22.05; factors 2 and 0.5 leave fonts as they were.
  const double font_scale = std::sqrt(sx * sy);
  if (Json* elements = member(component, "elements"); elements && elements->is_array())
    for (auto& element : *elements)
      if (element.is_object()) scale_element(element, sx, sy, font_scale);
  return true;
}

}  // namespace qv::chat
