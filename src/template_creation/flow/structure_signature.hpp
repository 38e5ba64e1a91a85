#pragma once
// Whether the items of a flow are copies of one another: the same editable fields (by type
// and base name), or, for purely decorative items, the same kinds of layers. Straight
// divider lines between items never count.
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "template_creation/flow/flow_items.hpp"

namespace qv::template_creation {

// A vector that is an open straight horizontal or vertical line of two points.
bool is_straight_divider_vector(const Json& element);

// Sorted "{type}:{base name}" of the item's editable elements, or, when it has none, sorted
// "{type}:True:" of its decorative layers other than straight dividers.
std::vector<std::string> repeat_item_structure_signature(const SourceIndices& indices, const Json& elements);

// At least one item, and every item has the first one's signature.
bool region_items_are_structurally_equivalent(const std::vector<SourceIndices>& items, const Json& elements);

}  // namespace qv::template_creation
