#pragma once
// Repeat detection: the children of a flex, grid or group (or a component's top-level groups)
// form a repeat when each child's content has the same shape once the name tokens that number
// the children ("feature_1_name", "feature_2_name") are taken out. A repeat becomes one array
// field whose items have that shape, so the model may write as many items as the bounds allow.
#include <optional>
#include <string>
#include <vector>

#include "slides/content_schema_nodes.hpp"

namespace qv::slides {

struct FoundRepeat {
  Json item_schema;   // the first child's item schema
  std::string token;  // the first child's name token under the strategy that matched ("" for none)
};

// `sets` holds one node set per child, in child order. `flow_element` is the flex or grid
// whose `max_children` lets a single child repeat; null for groups and top-level groups.
std::optional<FoundRepeat> find_repeat(const std::vector<ContentNodes>& sets, const Json* flow_element);

// {"type": "array", "minItems", "maxItems", "items"}: a flex or grid gives its
// `min_children`/`max_children`; groups give half their child count (rounded down) and the count.
Json repeat_array_schema(Json item_schema, size_t child_count, const Json* flow_element);

}  // namespace qv::slides
