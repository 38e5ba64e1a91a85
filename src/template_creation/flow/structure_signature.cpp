/*
 * Reduces each item to a sorted list of strings and compares those lists. One walk over the
 * element trees fills two lists, editable fields and decorative layers, and the layers are used
 * only when no field was found. Sorting makes the comparison independent of nesting and index
 * order, while duplicates still count, so an item with two equal fields differs from one with
 * three.
 */
#include "template_creation/flow/structure_signature.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/bounds.hpp"
#include "template_creation/flow/flow_names.hpp"

namespace qv::template_creation {

namespace {

constexpr double DIVIDER_STRAIGHTNESS = 1;

// A coordinate given as a number or as numeric text.
std::optional<double> readable_number(const Json& value) {
  if (auto n = coerce_number(value)) return n;
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod skips leading blanks and the loop below skips trailing ones, so the text " 12 " reads
  // as 12, while "12px" leaves a remainder and is refused here.
  const double v = std::strtod(text.c_str(), &end);
  while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
  if (!end || *end != '\0' || end == text.c_str()) return std::nullopt;
  return v;
}

std::optional<double> coordinate(const Json& point, const char* key) {
  auto it = point.find(key);
  if (it == point.end()) return std::nullopt;
  return readable_number(*it);
}

// A missing or non-boolean flag counts as decorative; only an explicit false makes an element an
// editable field.
bool decorative_flag(const Json& element) {
  auto it = element.find("decorative");
  if (it == element.end() || !it->is_boolean()) return true;
  return it->get<bool>();
}

void collect_signature(const Json& element, std::vector<std::string>& fields, std::vector<std::string>& layers) {
  if (!element.is_object()) return;
  auto type = element.find("type");
  if (type != element.end() && type->is_string()) {
    const std::string& element_type = type->get_ref<const std::string&>();
    if (!decorative_flag(element)) {
      auto name = element.find("name");
      const std::string raw = name != element.end() && name->is_string() ? name->get<std::string>() : std::string();
      fields.push_back(element_type + ":" + repeatable_base_name(raw));
    } else if (!is_straight_divider_vector(element)) {
      // The name is left out, so decorative layers are matched by type alone.
      layers.push_back(element_type + ":True:");
    }
  }
  // The descent happens whatever the element itself contributed, so fields nested in a decorative
  // or untyped element are still collected.
  if (auto child = element.find("child"); child != element.end()) collect_signature(*child, fields, layers);
  if (auto children = element.find("children"); children != element.end() && children->is_array())
    for (const auto& c : *children) collect_signature(c, fields, layers);
}

}  // namespace

bool is_straight_divider_vector(const Json& element) {
  if (!element.is_object() || element.value("type", Json()) != "vector") return false;
  // Only a literal true closes the line; an absent flag or another value leaves it open.
  if (auto closed = element.find("closed"); closed != element.end() && *closed == true) return false;
  auto points = element.find("points");
  if (points == element.end() || !points->is_array() || points->size() != 2) return false;
  const Json& a = (*points)[0];
  const Json& b = (*points)[1];
  if (!a.is_object() || !b.is_object()) return false;
  auto ax = coordinate(a, "x"), ay = coordinate(a, "y"), bx = coordinate(b, "x"), by = coordinate(b, "y");
  if (!ax || !ay || !bx || !by) return false;
  const double dx = std::abs(*bx - *ax);
  const double dy = std::abs(*by - *ay);
  // One axis must stay within the limit and the other must exceed it. From (10, 20) to (10.5, 200)
  // dx is 0.5 and dy is 180, which qualifies; a diagonal fails, and so does a stub no longer than
  // 1 on both axes.
  return (dx <= DIVIDER_STRAIGHTNESS && DIVIDER_STRAIGHTNESS < dy) ||
         (dy <= DIVIDER_STRAIGHTNESS && DIVIDER_STRAIGHTNESS < dx);
}

std::vector<std::string> repeat_item_structure_signature(const SourceIndices& indices, const Json& elements) {
  std::vector<std::string> fields, layers;
  SourceIndices ordered = indices;
  std::sort(ordered.begin(), ordered.end());
  if (elements.is_array())
    for (long long i : ordered)
      if (i >= 0 && static_cast<size_t>(i) < elements.size())
        collect_signature(elements[static_cast<size_t>(i)], fields, layers);
  // A single editable field is enough to drop every decorative layer from the comparison.
  std::vector<std::string>& signature = fields.empty() ? layers : fields;
  std::sort(signature.begin(), signature.end());
  return signature;
}

// Each item is compared with the first alone, which suffices because equality carries over; a
// single item passes.
bool region_items_are_structurally_equivalent(const std::vector<SourceIndices>& items, const Json& elements) {
  if (items.empty()) return false;
  const auto first = repeat_item_structure_signature(items.front(), elements);
  for (size_t i = 1; i < items.size(); ++i)
    if (repeat_item_structure_signature(items[i], elements) != first) return false;
  return true;
}

}  // namespace qv::template_creation
