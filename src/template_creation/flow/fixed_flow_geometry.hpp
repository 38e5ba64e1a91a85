#pragma once
// For flow items that differ from one another: whether they form an aligned row or column,
// and along which edge (or centre) they line up across the flow.
#include <optional>
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "template_creation/bounds/bounds.hpp"
#include "template_creation/flow/flow_items.hpp"

namespace qv::template_creation {

enum class FlowAxis { x, y };

struct FixedFlowGeometry {
  std::string mode;       // "row" or "column"
  std::string alignment;  // "flex-start", "center" or "flex-end"
};

// Fails (TemplateGeometryError) with "fixed flow items must have positive bounds" or "fixed
// flow items do not form an aligned row or column". When both fit, the axis along which the
// item centres spread more wins (the row on a tie).
FixedFlowGeometry infer_fixed_flow_geometry(const std::vector<SourceIndices>& items, const Json& elements);

// Sorted by start along the axis, each item starts no earlier than the previous one ends,
// less max(2, 5% of the smaller of the two sizes).
bool items_do_not_overlap(const std::vector<Bounds>& bounds, FlowAxis axis);

// "flex-start", "center" or "flex-end": the first of the item starts, centres and ends along
// the axis that spread by at most max(4, 5% of the smallest item size); nullopt when none do.
std::optional<std::string> cross_axis_alignment(const std::vector<Bounds>& bounds, FlowAxis axis);

// The mean gap between consecutive items along the axis (pairs overlapping by more than 1 px
// left out), at least 0 and rounded to two decimals; 0 when no pair qualifies.
double axis_gap(const std::vector<Bounds>& bounds, FlowAxis axis);

}  // namespace qv::template_creation
