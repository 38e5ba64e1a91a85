/*
 * Decides from bounds alone whether items form a row or a column. A direction fits when the items
 * line up across it and do not overlap along it; if both fit, the one in which the centres spread
 * further is taken. The helpers measure along the axis they are given, so the alignment test gets
 * the axis across the flow and the overlap test the axis along it. The gap is measured separately
 * and plays no part in the choice.
 */
#include "template_creation/flow/fixed_flow_geometry.hpp"

#include <algorithm>

#include "template_creation/bounds/geometry_error.hpp"

namespace qv::template_creation {

namespace {

constexpr double MIN_ALIGNMENT_TOLERANCE = 4;
constexpr double ALIGNMENT_TOLERANCE_SHARE = 0.05;
constexpr double MIN_FIXED_OVERLAP_TOLERANCE = 2;
constexpr double FIXED_OVERLAP_TOLERANCE_SHARE = 0.05;
constexpr double GAP_OVERLAP_TOLERANCE = 1;

double start_of(const Bounds& b, FlowAxis axis) { return axis == FlowAxis::x ? b.x : b.y; }
double size_of(const Bounds& b, FlowAxis axis) { return axis == FlowAxis::x ? b.width : b.height; }
double end_of(const Bounds& b, FlowAxis axis) { return start_of(b, axis) + size_of(b, axis); }

// Works on its own copy, so the caller's order is kept; items with equal starts stay in their
// given order.
std::vector<Bounds> sorted_along(std::vector<Bounds> bounds, FlowAxis axis) {
  std::stable_sort(bounds.begin(), bounds.end(),
                   [axis](const Bounds& a, const Bounds& b) { return start_of(a, axis) < start_of(b, axis); });
  return bounds;
}

double spread(const std::vector<double>& values) {
  if (values.empty()) return 0;
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  return *hi - *lo;
}

}  // namespace

bool items_do_not_overlap(const std::vector<Bounds>& bounds, FlowAxis axis) {
  const auto sorted = sorted_along(bounds, axis);
  for (size_t i = 1; i < sorted.size(); ++i) {
    const double previous_size = size_of(sorted[i - 1], axis);
    // The allowed overlap is 5% of the smaller neighbour, but at least 2. For widths 100 and 60 it
    // is 3, so after an item at 0 to 100 a next start of 98 passes and 96 fails.
    const double tolerance =
        std::max(MIN_FIXED_OVERLAP_TOLERANCE,
                 FIXED_OVERLAP_TOLERANCE_SHARE * std::min(previous_size, size_of(sorted[i], axis)));
    if (start_of(sorted[i], axis) < start_of(sorted[i - 1], axis) + previous_size - tolerance) return false;
  }
  return true;
}

std::optional<std::string> cross_axis_alignment(const std::vector<Bounds>& bounds, FlowAxis axis) {
  if (bounds.empty()) return std::nullopt;
  double smallest = size_of(bounds[0], axis);
  for (const auto& b : bounds) smallest = std::min(smallest, size_of(b, axis));
  // The tolerance follows the smallest item: a smallest size of 40 gives 4 (the minimum, as 5% is
  // only 2), and 200 gives 10.
  const double tolerance = std::max(MIN_ALIGNMENT_TOLERANCE, ALIGNMENT_TOLERANCE_SHARE * smallest);
  std::vector<double> starts, centres, ends;
  for (const auto& b : bounds) {
    starts.push_back(start_of(b, axis));
    centres.push_back(start_of(b, axis) + size_of(b, axis) / 2);
    ends.push_back(end_of(b, axis));
  }
  // The order decides ties: items of equal size have the same spread for starts, centres and ends,
  // so they are reported as "flex-start".
  if (spread(starts) <= tolerance) return "flex-start";
  if (spread(centres) <= tolerance) return "center";
  if (spread(ends) <= tolerance) return "flex-end";
  return std::nullopt;
}

double axis_gap(const std::vector<Bounds>& bounds, FlowAxis axis) {
  const auto sorted = sorted_along(bounds, axis);
  double total = 0;
  size_t pairs = 0;
  for (size_t i = 1; i < sorted.size(); ++i) {
    const double previous_end = end_of(sorted[i - 1], axis);
    const double next_start = start_of(sorted[i], axis);
    // A pair that overlaps by more than 1 is left out of the average instead of lowering it. Spans
    // 0-10, 20-30 and 25-40 give a gap of 10 from the first pair alone.
    if (next_start < previous_end - GAP_OVERLAP_TOLERANCE) continue;
    total += next_start - previous_end;
    ++pairs;
  }
  if (pairs == 0) return 0;
  // Overlaps of up to 1 count as negative gaps, so the average can fall below 0 and is raised to
  // it.
  return round_to_2_decimals(std::max(0.0, total / static_cast<double>(pairs)));
}

FixedFlowGeometry infer_fixed_flow_geometry(const std::vector<SourceIndices>& items, const Json& elements) {
  std::vector<Bounds> bounds;
  for (const auto& item : items) bounds.push_back(bounds_for_indices(elements, item));
  // Written as a negated comparison so that a NaN size is refused along with zero and negative
  // ones.
  for (const auto& b : bounds)
    if (!(b.width > 0) || !(b.height > 0)) throw TemplateGeometryError("fixed flow items must have positive bounds");

  std::optional<FixedFlowGeometry> row, column;
  if (auto alignment = cross_axis_alignment(bounds, FlowAxis::y); alignment && items_do_not_overlap(bounds, FlowAxis::x))
    row = FixedFlowGeometry{"row", *alignment};
  if (auto alignment = cross_axis_alignment(bounds, FlowAxis::x); alignment && items_do_not_overlap(bounds, FlowAxis::y))
    column = FixedFlowGeometry{"column", *alignment};
  // An empty item list ends here too, because it has no alignment on either axis.
  if (!row && !column) throw TemplateGeometryError("fixed flow items do not form an aligned row or column");
  if (row && !column) return *row;
  if (column && !row) return *column;

  std::vector<double> centres_x, centres_y;
  for (const auto& b : bounds) {
    centres_x.push_back(b.x + b.width / 2);
    centres_y.push_back(b.y + b.height / 2);
  }
  // A tie goes to the row. A single item fits both directions with a spread of 0 in each, so it
  // becomes a row.
  return spread(centres_x) >= spread(centres_y) ? *row : *column;
}

}  // namespace qv::template_creation
