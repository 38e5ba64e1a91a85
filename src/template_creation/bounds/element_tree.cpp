/*
 * Lists the objects nested in slide element JSON as pointers into the tree, either one level down
 * or for whole trees. The templates are written once for const and mutable JSON, so both overloads
 * visit in the same order. The pointers hold only while the tree lives and its lists are not
 * resized.
 */
#include "template_creation/bounds/element_tree.hpp"

#include <nlohmann/json.hpp>

namespace qv::template_creation {

namespace {

template <class J, class Out>
void collect_children(J& element, Out& out) {
  if (!element.is_object()) return;
  for (const char* list_key : {"children", "elements"}) {
    auto it = element.find(list_key);
    if (it == element.end() || !it->is_array()) continue;
    for (auto& child : *it)
      if (child.is_object()) out.push_back(&child);
  }
  for (const char* single_key : {"child", "item"}) {
    auto it = element.find(single_key);
    if (it != element.end() && it->is_object()) out.push_back(&*it);
  }
}

template <class J, class Out>
void walk(J& element, Out& out) {
  if (!element.is_object()) return;
  // The element goes in before its children are walked: A with children B and C, where B has item
  // D, gives A, B, D, C.
  out.push_back(&element);
  Out children;
  collect_children(element, children);
  for (auto* child : children) walk(*child, out);
}

template <class J, class Out>
void walk_list(J& elements, Out& out) {
  if (!elements.is_array()) return;
  for (auto& element : elements) walk(element, out);
}

}  // namespace

std::vector<const Json*> element_children(const Json& element) {
  std::vector<const Json*> out;
  collect_children(element, out);
  return out;
}

std::vector<Json*> element_children(Json& element) {
  std::vector<Json*> out;
  collect_children(element, out);
  return out;
}

std::vector<const Json*> walk_element_dicts(const Json& elements) {
  std::vector<const Json*> out;
  walk_list(elements, out);
  return out;
}

std::vector<Json*> walk_element_dicts(Json& elements) {
  std::vector<Json*> out;
  walk_list(elements, out);
  return out;
}

}  // namespace qv::template_creation
