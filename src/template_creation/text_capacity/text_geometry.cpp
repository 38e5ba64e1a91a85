/*
 * Estimates from an element's JSON how many characters its box can hold. `text_capacity_geometry`
 * reads size and fonts, with defaults for missing values; character width and line height then
 * divide the box into characters per line and lines. The result is scaled down by the safety
 * factor and held at or above the length of the present text.
 */
#include "template_creation/text_capacity/text_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/bounds.hpp"
#include "util/utf8.hpp"

namespace qv::template_creation {

namespace {

const Json* object_member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

// Accepts a null object, so the result of `object_member` can be passed straight in.
std::optional<double> number_member(const Json* object, const char* key) {
  if (!object) return std::nullopt;
  auto it = object->find(key);
  if (it == object->end()) return std::nullopt;
  return coerce_number(*it);
}

std::optional<double> positive_member(const Json* object, const char* key) {
  auto v = number_member(object, key);
  if (v && *v > 0) return v;
  return std::nullopt;
}

// The element's font followed by the fonts of its runs, as far as they are objects.
std::vector<const Json*> text_fonts(const Json& element) {
  std::vector<const Json*> fonts;
  if (const Json* font = object_member(element, "font")) fonts.push_back(font);
  if (element.is_object()) {
    auto runs = element.find("runs");
    if (runs != element.end() && runs->is_array())
      for (const auto& run : *runs)
        if (const Json* font = object_member(run, "font")) fonts.push_back(font);
  }
  return fonts;
}

double size_dimension(const Json& element, const char* key) {
  auto v = number_member(object_member(element, "size"), key);
  if (!v || *v == 0) return 1;
  return std::max(1.0, *v);
}

// Whole counts from box arithmetic; absurd sizes saturate instead of overflowing.
long long whole_count(double value) {
  // Converting a double outside the integer's range is undefined, hence the limits before the
  // cast. The negated comparisons also catch NaN, which ends at the lower limit.
  constexpr double limit = 1e15;
  if (!(value > -limit)) return static_cast<long long>(-limit);
  if (!(value < limit)) return static_cast<long long>(limit);
  return static_cast<long long>(value);
}

}  // namespace

TextCapacityGeometry text_capacity_geometry(const Json& element) {
  TextCapacityGeometry g;
  g.width = size_dimension(element, "width");
  g.height = size_dimension(element, "height");
  std::optional<double> largest;
  for (const Json* font : text_fonts(element))
    if (auto size = positive_member(font, "size")) largest = largest ? std::max(*largest, *size) : *size;
  g.font_size = largest.value_or(TEXT_DEFAULT_FONT_SIZE);
  const auto line_height = number_member(object_member(element, "font"), "line_height");
  // With a font size of 20, a line height of 28 means 28 pixels, 1.5 means 30, and exactly 2 is
  // still a factor, giving 40.
  if (line_height && *line_height > 2) g.line_height = *line_height;
  else if (line_height && *line_height > 0) g.line_height = *line_height * g.font_size;
  else g.line_height = TEXT_DEFAULT_LINE_HEIGHT_FACTOR * g.font_size;
  return g;
}

// Taking the widest font means mixed runs are counted with the fewest characters per line.
// Example: regular 20 gives 11.6, bold 18 with letter spacing 1 gives 18 * 0.62 + 1 = 12.16, so
// 12.16 is returned. `font_size` stands in for fonts without a positive size.
double estimated_text_character_width(const Json& element, double font_size) {
  std::vector<const Json*> fonts = text_fonts(element);
  const Json no_settings = Json::object();
  // Without fonts, an empty settings object makes the loop run once on the defaults; otherwise the
  // width would be 0 and could not be divided by.
  if (fonts.empty()) fonts.push_back(&no_settings);
  double widest = 0;
  for (const Json* font : fonts) {
    const double size = positive_member(font, "size").value_or(font_size);
    auto bold = font->find("bold");
    const bool is_bold = bold != font->end() && bold->is_boolean() && bold->get<bool>();
    double width = size * (is_bold ? TEXT_BOLD_CHARACTER_WIDTH_FACTOR : TEXT_CHARACTER_WIDTH_FACTOR);
    if (auto spacing = positive_member(font, "letter_spacing")) width += *spacing;
    widest = std::max(widest, width);
  }
  return widest;
}

long long estimated_text_capacity_units(const Json& element, long long max_lines) {
  const TextCapacityGeometry g = text_capacity_geometry(element);
  const double character_width = estimated_text_character_width(element, g.font_size);
  const auto per_line = std::max(1LL, whole_count(std::floor(g.width / character_width)));
  // Rounds up, so a partly fitting line counts unless `max_lines` is lower. Example: a 300 by 50
  // box with the default font gives 300 / 10.44 = 28 characters and 50 / 21.6 = 3 lines; with
  // `max_lines` 2 that makes 56 units.
  const auto fitting_lines = whole_count(std::ceil(g.height / g.line_height));
  const auto lines = std::max(1LL, std::min(max_lines, fitting_lines));
  return per_line * lines;
}

long long estimated_text_capacity(const Json& element, long long max_lines) {
  const auto units = estimated_text_capacity_units(element, max_lines);
  // 56 units become 47 characters, but a box already holding 60 keeps 60.
  const auto room = whole_count(std::floor(static_cast<double>(units) * TEXT_CAPACITY_SAFETY_FACTOR));
  return std::max(static_cast<long long>(present_text_length(element)), room);
}

long long existing_text_box_line_capacity(const Json& element) {
  const TextCapacityGeometry g = text_capacity_geometry(element);
  // Rounds down, unlike the units estimate: 50 / 21.6 gives 2 lines. A box lower than one line
  // still counts as 1.
  const auto lines = whole_count(std::floor(g.height / g.line_height));
  return std::clamp(lines, 1LL, TEXT_CAPACITY_MAX_LINES);
}

std::string present_text_of(const Json& element) {
  std::string text;
  if (!element.is_object()) return text;
  auto runs = element.find("runs");
  if (runs == element.end() || !runs->is_array()) return text;
  for (const auto& run : *runs) {
    if (!run.is_object()) continue;
    auto t = run.find("text");
    if (t != run.end() && t->is_string() && !t->get_ref<const std::string&>().empty()) {
      text += t->get_ref<const std::string&>();
      continue;
    }
    auto latex = run.find("latex");
    if (latex != run.end() && latex->is_string()) text += latex->get_ref<const std::string&>();
  }
  return text;
}

// Counts code points, not bytes, so a letter stored in two bytes counts once.
size_t present_text_length(const Json& element) { return util::utf8::code_point_count(present_text_of(element)); }

bool text_rotation_is_upright(const Json& element) {
  if (!element.is_object()) return true;
  auto it = element.find("rotation");
  if (it == element.end()) return true;
  const double rotation = coerce_number(*it).value_or(0);
  return std::abs(rotation) <= TEXT_ROTATION_TOLERANCE_DEGREES;
}

bool has_object(const Json& element, const char* key) {
  auto it = element.find(key);
  return it != element.end() && it->is_object();
}

}  // namespace qv::template_creation
