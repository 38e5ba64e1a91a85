#pragma once
// Which children of a fixed (non-repeating) row or column give up their fixed size so that the
// flow can hand them the free space. Text boxes never do: their size is what their limits were
// measured for.
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "template_creation/bounds/bounds.hpp"

namespace qv::template_creation {

// A flow child's main size may differ from the others' by this factor and still count as equal.
inline constexpr double EQUAL_MAIN_SIZE_RATIO = 1.1;

// `children` and `may_take_free_space` are in item order, `item_bounds` the ordered item boxes;
// `mode` is "row" or "column", `alignment` the column's cross-axis alignment, `cross_size` the
// node's width (column) or height (row). When every child may take free space and their main
// sizes are about equal, all are flexible; otherwise only the eligible child with the largest
// main size (the first of equals). In a "flex-start" column a flexible non-text child with a
// size is widened to the cross size; in a row a flexible non-text child loses its size.
void apply_fixed_flow_child_sizing(Json& children, const std::vector<bool>& may_take_free_space,
                                   const std::vector<Bounds>& item_bounds, const std::string& mode,
                                   const std::string& alignment, double cross_size);

}  // namespace qv::template_creation
