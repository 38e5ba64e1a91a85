/*
 * Reduces a component to a JSON value that can be compared as text, so that equal structure gives
 * equal text. The content size is worked out first, and it then scales the positions and sizes
 * throughout the element tree. Each element becomes a sorted list of key and value pairs, from
 * which names, content limits and replaceable content are left out, while other values are
 * normalised. The component signature joins the aspect ratio with the element signatures, and its
 * dumped text is what the merging pass compares.
 */
#include "template_creation/clustering/duplicate_signatures.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "records/record.hpp"
#include "template_creation/bounds/bounds.hpp"
#include "util/utf8.hpp"

namespace qv::template_creation {

namespace {

// Skipped only as direct keys of an element, at each level of child and children. The same key
// inside another value, such as a style object, still counts, because normalize_signature_value
// keeps every key.
const std::set<std::string>& ignored_duplicate_schema_keys() {
  static const std::set<std::string> keys{"name",        "max_rows",     "min_rows",        "max_items",
                                          "min_items",   "max_length",   "min_length",      "max_columns",
                                          "min_columns", "max_children", "min_children",    "max_item_length",
                                          "min_item_length"};
  return keys;
}

// The content of a replaceable element: left out, so that different texts still match.
const std::set<std::string>& content_value_keys(const std::string& type) {
  static const std::map<std::string, std::set<std::string>> keys{
      {"chart", {"title", "series", "source", "categories", "title_color", "x_axis_title", "y_axis_title"}},
      {"image", {"data", "prompt"}},
      {"infographic", {"data"}},
      {"text", {"runs"}},
      {"text-list", {"items"}},
  };
  // Static, because the function returns a reference that must outlive the call; a type without an
  // entry has no content keys.
  static const std::set<std::string> none;
  const auto found = keys.find(type);
  return found == keys.end() ? none : found->second;
}

bool is_number(const Json& value) { return value.is_number(); }

// Python's round(): to the nearest integer, halves to even.
double round_half_even(double value) { return std::nearbyint(value); }

// The first key is scaled by the content width and the second by its height, so callers must pass
// the horizontal key first. A missing member is signed as null, and a value that is not an object
// gives null for the whole pair.
Json position_or_size_signature(const Json& value, const char* first, const char* second,
                                const std::optional<ContentSize>& size) {
  if (!value.is_object()) return nullptr;
  const auto member = [&](const char* key) { return value.contains(key) ? value[key] : Json(nullptr); };
  const std::optional<double> width = size ? std::optional<double>(size->width) : std::nullopt;
  const std::optional<double> height = size ? std::optional<double>(size->height) : std::nullopt;
  return Json::array({axis_signature(member(first), width), axis_signature(member(second), height)});
}

}  // namespace

std::optional<ContentSize> component_content_size(const Json& component) {
  std::vector<MaybeBounds> boxes;
  if (const auto elements = component.find("elements"); elements != component.end() && elements->is_array())
    for (const auto& element : *elements) boxes.push_back(element_bounds(element));
  const MaybeBounds merged = merge_bounds(boxes);
  if (!merged) return std::nullopt;
  // Measured from the component's origin, not from the leftmost element: bounds with x 20 and
  // width 300 give a width of 320. The minimum of 1 keeps the later divisions away from zero.
  return ContentSize{std::max(1.0, merged->x + merged->width), std::max(1.0, merged->y + merged->height)};
}

Json aspect_signature(const std::optional<ContentSize>& size) {
  if (!size || size->height <= 0) return nullptr;
  // A content size of 320 by 180 gives 177.78, which becomes 178.
  return static_cast<long long>(round_half_even(size->width / size->height * 100));
}

Json axis_signature(const Json& value, std::optional<double> axis_size) {
  if (!is_number(value)) return normalize_signature_value(value);
  const double number = value.get<double>();
  if (axis_size && *axis_size > 0) {
    const double per_mille = number / *axis_size * 1000;
    // On an axis of 800, the values 100 and 101 are 125 and 126.25 per mille; divided by 5 they
    // round to 25, so both give 125.
    return static_cast<long long>(round_half_even(per_mille / DUPLICATE_POSITION_GRID_UNITS) *
                                  DUPLICATE_POSITION_GRID_UNITS);
  }
  // Without an axis size the absolute value is kept to one decimal: 12.34 becomes 12.3.
  return round_half_even(number * 10) / 10;
}

Json normalize_signature_value(const Json& value) {
  // Integers and floats take the same path, so 12 and 12.0 give the same text.
  if (value.is_number()) return round_to_2_decimals(value.get<double>());
  if (value.is_string()) return util::utf8::strip(value.get<std::string>());
  if (value.is_object()) {
    // Sorted pairs make the result independent of key order: {"b": true, "a": " x "} becomes
    // [["a", "x"], ["b", true]].
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.items()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    Json pairs = Json::array();
    for (const auto& key : keys) pairs.push_back(Json::array({key, normalize_signature_value(value[key])}));
    return pairs;
  }
  if (value.is_array()) {
    Json items = Json::array();
    for (const auto& item : value) items.push_back(normalize_signature_value(item));
    return items;
  }
  return value;
}

// Only the text runs go; the number of rows and cells and their other settings remain, so tables
// of different shape keep different signatures.
Json strip_table_text(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, member] : value.items())
      if (key != "runs") out[key] = strip_table_text(member);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(strip_table_text(item));
    return out;
  }
  return value;
}

// Recurses through child and children with the component's size, not the parent element's, so
// nested geometry is scaled by the same two numbers. The order of the branches matters: ignored
// keys are dropped first, and geometry and nesting are handled before the content keys are
// considered.
Json element_duplicate_signature(const Json& element, const std::optional<ContentSize>& size) {
  if (!element.is_object()) return normalize_signature_value(element);
  const std::string type = element.value("type", std::string());
  const auto decorative_flag = element.find("decorative");
  // Content in a decorative element is part of the look, so it stays in the signature: two
  // decorative images with different data do not match. The flag is read from each element itself
  // and is not passed down to its children.
  const bool decorative =
      decorative_flag != element.end() && decorative_flag->is_boolean() && decorative_flag->get<bool>();
  std::vector<std::string> keys;
  for (const auto& [key, member] : element.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());

  Json signature = Json::array();
  for (const auto& key : keys) {
    if (ignored_duplicate_schema_keys().count(key)) continue;
    const Json& value = element[key];
    Json part;
    if (key == "position") {
      part = position_or_size_signature(value, "x", "y", size);
    } else if (key == "size") {
      part = position_or_size_signature(value, "width", "height", size);
    } else if (key == "child") {
      part = value.is_object() ? element_duplicate_signature(value, size) : Json(nullptr);
    } else if (key == "children") {
      part = Json::array();
      if (value.is_array())
        for (const auto& child : value)
          if (child.is_object()) part.push_back(element_duplicate_signature(child, size));
    } else if (!decorative && content_value_keys(type).count(key)) {
      continue;
    } else if (!decorative && type == "table" && (key == "rows" || key == "columns")) {
      part = normalize_signature_value(strip_table_text(value));
    } else {
      part = normalize_signature_value(value);
    }
    // The key is stored with its value, so an element that has an extra key differs from one
    // without it.
    signature.push_back(Json::array({key, std::move(part)}));
  }
  return signature;
}

// The component's id, description and own position do not enter the signature. Only the ratio of
// its content size does, so 200 by 100 and 400 by 200 both start with 200.
Json component_duplicate_signature(const slides::Component& component) {
  records::DumpOptions options;
  options.exclude_none = true;
  const Json json = records::dump(component, options);
  const std::optional<ContentSize> size = component_content_size(json);
  Json elements = Json::array();
  for (const auto& element : json["elements"]) elements.push_back(element_duplicate_signature(element, size));
  return Json::array({aspect_signature(size), std::move(elements)});
}

std::vector<std::string> merged_component_variant_signatures(const slides::MergedComponent& merged) {
  std::vector<std::string> signatures;
  for (const auto& variant : merged.variants) {
    std::string signature = component_duplicate_signature(variant).dump();
    // A linear search instead of a set keeps the signatures in variant order.
    if (std::find(signatures.begin(), signatures.end(), signature) == signatures.end())
      signatures.push_back(std::move(signature));
  }
  return signatures;
}

}  // namespace qv::template_creation
