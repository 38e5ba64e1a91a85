#pragma once
// The content of an element list as named schema nodes. Editable elements give field nodes;
// named containers, flexes, grids and groups wrap their children's nodes in an object (or, for
// a repeat, an array) under their own name; unnamed ones lift their children's nodes to the
// enclosing level, where clashing names get "_2", "_3", ... suffixes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"

namespace qv::slides {

struct ContentNode {
  std::string name;
  Json schema;
};
using ContentNodes = std::vector<ContentNode>;

// {"type": "object", "additionalProperties": false, "properties", "required"}: the nodes as
// properties in order, a clashing name suffixed with the first free "_2", "_3", ...
Json object_schema_of_nodes(const ContentNodes& nodes);

// The nodes of one element at `path` ("elements.2.children.0").
ContentNodes element_nodes(const Json& element, const std::string& path);

// The nodes of a component's element list: the single array node of a top-level repeat of
// groups, else the nodes of each element in order.
ContentNodes element_list_nodes(const Json& elements);

struct TopLevelRepeat {
  std::string name;   // the array field's name
  Json array_schema;  // {"type": "array", "minItems", "maxItems", "items"}
};
// When every element of the list is a group and the groups form one repeat.
std::optional<TopLevelRepeat> top_level_group_repeat(const Json& elements);

// The trimmed `name` of an element when it is a string that is not blank.
std::optional<std::string> element_content_name(const Json& element);

}  // namespace qv::slides
