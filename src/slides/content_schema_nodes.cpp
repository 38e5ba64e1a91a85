/*
 * Walks an element tree and turns its editable content into named schema nodes. element_nodes
 * handles one element and recurses through containers directly and through flexes, grids and
 * groups by way of flow_nodes, extending the path at each step so that a field can record where
 * its element sits. Nodes travel upwards: a named wrapper replaces its children's nodes with one
 * node, an unnamed one hands them on. element_list_nodes is the top of the walk and first asks
 * whether the list as a whole is a repeat of groups.
 */
#include "slides/content_schema_nodes.hpp"

#include <algorithm>

#include "slides/content_field_schema.hpp"
#include "slides/content_names.hpp"
#include "slides/content_repeat.hpp"
#include "slides/editable_element.hpp"
#include "slides/slide_element.hpp"  // complete, so the Json overload of is_editable_element is chosen
#include "util/utf8.hpp"

namespace qv::slides {

namespace {

std::string element_type(const Json& element) {
  auto t = element.find("type");
  return t != element.end() && t->is_string() ? t->get<std::string>() : std::string();
}

bool is_content_type(std::string_view type) {
  return std::find(EDITABLE_ELEMENT_TYPES.begin(), EDITABLE_ELEMENT_TYPES.end(), type) != EDITABLE_ELEMENT_TYPES.end();
}

void append(ContentNodes& to, ContentNodes from) {
  for (auto& n : from) to.push_back(std::move(n));
}

ContentNodes flow_nodes(const Json& element, const std::string& type, const std::string& path) {
  auto children = element.find("children");
  if (children == element.end() || !children->is_array()) return {};
  std::vector<ContentNodes> sets;
  ContentNodes all;
  for (size_t i = 0; i < children->size(); ++i) {
    // A child without content still adds an empty set; find_repeat then finds no repeat, and a
    // named parent falls back to a plain object.
    sets.push_back(element_nodes((*children)[i], path + ".children." + std::to_string(i)));
    for (const auto& n : sets.back()) all.push_back(n);
  }
  const auto name = element_content_name(element);
  if (!name || all.empty()) return all;
  // Null for a group makes find_repeat demand two or more children and takes the bounds from their
  // number.
  const Json* flow = type == "group" ? nullptr : &element;
  if (auto repeat = find_repeat(sets, flow))
    return {{*name, repeat_array_schema(std::move(repeat->item_schema), sets.size(), flow)}};
  return {{*name, object_schema_of_nodes(all)}};
}

}  // namespace

std::optional<std::string> element_content_name(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  auto n = element.find("name");
  if (n == element.end() || !n->is_string()) return std::nullopt;
  std::string name = util::utf8::strip(n->get_ref<const std::string&>());
  if (name.empty()) return std::nullopt;
  return name;
}

Json object_schema_of_nodes(const ContentNodes& nodes) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const auto& node : nodes) {
    // Suffixes are tested against the keys placed so far: nodes "title", "title_2", "title" give
    // "title", "title_2", "title_3".
    std::string key = node.name;
    if (properties.contains(key)) {
      for (size_t n = 2;; ++n) {
        std::string candidate = node.name + "_" + std::to_string(n);
        if (!properties.contains(candidate)) {
          key = std::move(candidate);
          break;
        }
      }
    }
    properties[key] = node.schema;
    required.push_back(key);
  }
  return Json{{"type", "object"},
              {"additionalProperties", false},
              {"properties", std::move(properties)},
              {"required", std::move(required)}};
}

ContentNodes element_nodes(const Json& element, const std::string& path) {
  if (!element.is_object()) return {};
  const std::string type = element_type(element);
  if (is_content_type(type)) {
    if (!is_editable_element(element)) return {};
    // is_editable_element has accepted the element, which includes a non-blank `name` string, so
    // the optional holds a value.
    const std::string name = *element_content_name(element);
    return {{name, content_field_schema(name, path, element)}};
  }
  if (type == "container") {
    auto child = element.find("child");
    if (child == element.end() || !child->is_object()) return {};
    ContentNodes nodes = element_nodes(*child, path + ".child");
    const auto name = element_content_name(element);
    if (name && !nodes.empty()) return {{*name, object_schema_of_nodes(nodes)}};
    return nodes;
  }
  if (type == "flex" || type == "grid" || type == "group") return flow_nodes(element, type, path);
  return {};
}

std::optional<TopLevelRepeat> top_level_group_repeat(const Json& elements) {
  if (!elements.is_array() || elements.empty()) return std::nullopt;
  std::vector<ContentNodes> sets;
  for (size_t i = 0; i < elements.size(); ++i) {
    const Json& e = elements[i];
    if (!e.is_object() || element_type(e) != "group") return std::nullopt;
    sets.push_back(element_nodes(e, "elements." + std::to_string(i)));
  }
  auto repeat = find_repeat(sets, nullptr);
  if (!repeat || sets.front().empty()) return std::nullopt;
  // The field takes the name of the first group's first node less the token: "feature_1" with "_1"
  // gives "feature".
  return TopLevelRepeat{remove_first(sets.front().front().name, repeat->token),
                        repeat_array_schema(std::move(repeat->item_schema), sets.size(), nullptr)};
}

ContentNodes element_list_nodes(const Json& elements) {
  if (auto repeat = top_level_group_repeat(elements)) return {{repeat->name, std::move(repeat->array_schema)}};
  ContentNodes nodes;
  if (!elements.is_array()) return nodes;
  // Names may still clash in this flat list; they get their suffixes only when
  // object_schema_of_nodes builds an object from it.
  for (size_t i = 0; i < elements.size(); ++i) append(nodes, element_nodes(elements[i], "elements." + std::to_string(i)));
  return nodes;
}

}  // namespace qv::slides
