/*
 * Decides from the JSON alone whether an element counts as editable and gathers pointers to the
 * matches in one walk. A single template serves the mutable and the const overload, so both give
 * the same order. The pointers lead into the caller's tree and hold only while its arrays are not
 * resized.
 */
#include "template_creation/compiler/editable_elements.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "slides/editable_element.hpp"

namespace qv::template_creation {

namespace {

template <class J, class Out>
void collect(J& element, Out& out) {
  if (!element.is_object()) return;
  if (is_compiled_editable_element(element)) out.push_back(&element);
  if (auto child = element.find("child"); child != element.end()) collect(*child, out);
  if (auto children = element.find("children"); children != element.end() && children->is_array())
    for (auto& c : *children) collect(c, out);
}

}  // namespace

bool is_compiled_editable_element(const Json& element) {
  if (!element.is_object()) return false;
  auto type = element.find("type");
  if (type == element.end() || !type->is_string()) return false;
  const auto& types = slides::EDITABLE_ELEMENT_TYPES;
  if (std::find(types.begin(), types.end(), type->get_ref<const std::string&>()) == types.end()) return false;
  // The flag must be a real boolean: {"type": "text"} without it, or with null or 0, is not
  // editable.
  auto decorative = element.find("decorative");
  return decorative != element.end() && decorative->is_boolean() && !decorative->get<bool>();
}

std::vector<Json*> editable_element_dicts(Json& root) {
  std::vector<Json*> out;
  collect(root, out);
  return out;
}

std::vector<const Json*> editable_element_dicts(const Json& root) {
  std::vector<const Json*> out;
  collect(root, out);
  return out;
}

}  // namespace qv::template_creation
