#pragma once
// The regular arrangement that equivalent repeated items actually form, decided from their
// boxes alone: a row, a column or a grid filled in row-major order.
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "template_creation/bounds/bounds.hpp"
#include "template_creation/flow/flow_items.hpp"

namespace qv::template_creation {

// Repeated items may differ in size by at most this factor on each axis.
inline constexpr double REPEAT_ITEM_MAX_SIZE_RATIO = 1.35;

struct RepeatGeometry {
  std::string mode;  // "row", "column" or "grid"
  long long columns = 1;
};

// Fails (TemplateGeometryError) with "flexible items must have positive bounds", "flexible
// items have incompatible sizes", "repeated items do not form a regular row, column, or grid"
// or one of the regularity messages.
RepeatGeometry infer_repeat_geometry(const std::vector<SourceIndices>& items, const Json& elements);

// The means of the clusters of `values`, ascending: walking the sorted values, a value starts
// a new cluster when it lies more than `tolerance` from the current cluster's mean.
std::vector<double> coordinate_clusters(std::vector<double> values, double tolerance);

// Rows and columns keep their items apart along the flow axis (1 px of overlap allowed); a
// grid has regular column and row spacing and fills its cells in row-major order.
void validate_regular_repeat_geometry(const std::string& mode, const std::vector<Bounds>& bounds,
                                      const std::vector<double>& x_clusters, const std::vector<double>& y_clusters);

// Fails with "{label} must be visually regular" when the distances spread more than
// max(8, 25% of their mean); fewer than two distances always pass.
void require_regular_distances(const std::vector<double>& values, const std::string& label);

}  // namespace qv::template_creation
