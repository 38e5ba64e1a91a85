#pragma once
// Content limits shared by repeated items. The model fills every item of a repeat from one
// array schema, so corresponding fields must agree on their limits; the tightest maximum wins,
// since a longer text would overflow the smallest box.
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::template_creation {

// For sibling items whose editable fields (sorted_editable_fields) form the same (type, base
// name) sequence, at least two of them: for every set of corresponding fields and every limit
// pair whose values are all integers, the shared maximum is the smallest maximum and the
// shared minimum the smaller of the smallest minimum and that maximum. Otherwise nothing
// changes. Changes the items in place.
void normalize_repeatable_field_limits(const std::vector<Json*>& items);

// Applies the above to the children of every flex or grid in the element trees (through
// `children` and `child`) that may hold a varying number of children (integer `min_children`
// below `max_children`).
void normalize_dynamic_region_field_limits(Json& elements);

}  // namespace qv::template_creation
