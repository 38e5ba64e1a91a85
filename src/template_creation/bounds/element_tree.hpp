#pragma once
// Walking slide element trees in their JSON form.
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::template_creation {

// The objects in the element's `children` list, then in its `elements` list, then its `child`,
// then its `item`; anything that is not an object is skipped.
std::vector<const Json*> element_children(const Json& element);
std::vector<Json*> element_children(Json& element);

// Every element of the trees in pre-order (an element, then its children's walks).
std::vector<const Json*> walk_element_dicts(const Json& elements);
std::vector<Json*> walk_element_dicts(Json& elements);

}  // namespace qv::template_creation
