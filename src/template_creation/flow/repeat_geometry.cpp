/*
 * Decides whether item boxes form a row, column or grid by clustering their centres on each axis.
 * infer_repeat_geometry merges each item's elements into a box, rejects empty or mismatched sizes,
 * clusters the centres and picks a mode from the cluster counts. It then hands the same clusters
 * to the validator, which throws when spacing, overlap or cell filling breaks the pattern. Nothing
 * is kept between calls.
 */
#include "template_creation/flow/repeat_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "template_creation/bounds/geometry_error.hpp"

namespace qv::template_creation {

namespace {

constexpr double MIN_CLUSTER_TOLERANCE = 8;
constexpr double CLUSTER_TOLERANCE_SHARE = 0.25;
// Negative because it is compared with a gap: -0.5 passes, -1.5 counts as an overlap.
constexpr double FLOW_AXIS_OVERLAP_TOLERANCE = -1;

double mean(const std::vector<double>& values) {
  if (values.empty()) return 0;
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// A tie keeps the lower index, since only a strictly smaller distance replaces the best one; an
// empty list also gives 0.
size_t nearest_cluster(const std::vector<double>& clusters, double value) {
  size_t best = 0;
  for (size_t i = 1; i < clusters.size(); ++i)
    if (std::abs(clusters[i] - value) < std::abs(clusters[best] - value)) best = i;
  return best;
}

// n coordinates give n - 1 distances, so a grid needs at least three columns or rows before their
// spacing can be found irregular.
std::vector<double> consecutive_distances(const std::vector<double>& values) {
  std::vector<double> out;
  for (size_t i = 1; i < values.size(); ++i) out.push_back(values[i] - values[i - 1]);
  return out;
}

}  // namespace

std::vector<double> coordinate_clusters(std::vector<double> values, double tolerance) {
  std::sort(values.begin(), values.end());
  std::vector<double> means;
  double sum = 0;
  size_t count = 0;
  for (double v : values) {
    // The mean moves as values join. With tolerance 8, the values 0, 6, 12 first form a cluster of
    // mean 3; 12 lies 9 away and opens another, so the result is 3 and 12.
    if (count > 0 && std::abs(v - sum / static_cast<double>(count)) > tolerance) {
      means.push_back(sum / static_cast<double>(count));
      sum = 0;
      count = 0;
    }
    sum += v;
    ++count;
  }
  if (count > 0) means.push_back(sum / static_cast<double>(count));
  return means;
}

void require_regular_distances(const std::vector<double>& values, const std::string& label) {
  if (values.size() < 2) return;
  // Distances 100 and 120 have mean 110 and tolerance 27.5, so their spread of 20 passes; 100 and
  // 140 allow 30 but spread by 40 and throw.
  const double tolerance = std::max(MIN_CLUSTER_TOLERANCE, CLUSTER_TOLERANCE_SHARE * std::abs(mean(values)));
  const auto [smallest, largest] = std::minmax_element(values.begin(), values.end());
  if (*largest - *smallest > tolerance) throw TemplateGeometryError(label + " must be visually regular");
}

void validate_regular_repeat_geometry(const std::string& mode, const std::vector<Bounds>& bounds,
                                      const std::vector<double>& x_clusters, const std::vector<double>& y_clusters) {
  if (mode == "row" || mode == "column") {
    const bool row = mode == "row";
    std::vector<Bounds> sorted = bounds;
    // Items may arrive in any order, and the overlap test below looks only at neighbours, so they
    // must be sorted along the flow axis first.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [row](const Bounds& a, const Bounds& b) { return row ? a.x < b.x : a.y < b.y; });
    for (size_t i = 1; i < sorted.size(); ++i) {
      const double gap = row ? sorted[i].x - sorted[i - 1].right() : sorted[i].y - sorted[i - 1].bottom();
      if (gap < FLOW_AXIS_OVERLAP_TOLERANCE)
        throw TemplateGeometryError("flexible items cannot overlap along their flow axis");
    }
    return;
  }
  require_regular_distances(consecutive_distances(x_clusters), "grid columns");
  require_regular_distances(consecutive_distances(y_clusters), "grid rows");
  const size_t columns = x_clusters.size();
  // Cells are numbered row * columns + column, so row 1, column 2 of a three-column grid is cell
  // 5. Because a shared cell throws, five items whose largest cell is 4 must occupy exactly cells
  // 0 to 4. This checks which cells are occupied, not the order in which the items are listed.
  std::set<size_t> cells;
  for (const auto& b : bounds) {
    const size_t row = nearest_cluster(y_clusters, b.y + b.height / 2);
    const size_t column = nearest_cluster(x_clusters, b.x + b.width / 2);
    if (!cells.insert(row * columns + column).second)
      throw TemplateGeometryError("grid items must fill cells in regular row-major order");
  }
  // Full rows, then a last row filled from the left: exactly the first n cells.
  if (!cells.empty() && *cells.rbegin() != bounds.size() - 1)
    throw TemplateGeometryError("grid items must fill cells in regular row-major order");
}

RepeatGeometry infer_repeat_geometry(const std::vector<SourceIndices>& items, const Json& elements) {
  std::vector<Bounds> bounds;
  for (const auto& item : items) bounds.push_back(bounds_for_indices(elements, item));
  if (bounds.empty()) throw TemplateGeometryError("repeated items do not form a regular row, column, or grid");
  double min_w = bounds[0].width, max_w = min_w, min_h = bounds[0].height, max_h = min_h;
  for (const auto& b : bounds) {
    // Written as a negated comparison so that a NaN size is rejected as well.
    if (!(b.width > 0) || !(b.height > 0)) throw TemplateGeometryError("flexible items must have positive bounds");
    min_w = std::min(min_w, b.width);
    max_w = std::max(max_w, b.width);
    min_h = std::min(min_h, b.height);
    max_h = std::max(max_h, b.height);
  }
  // Compares the extremes of each axis separately: widths 100 and 130 are accepted, 100 and 140
  // are not, whatever the heights are.
  if (max_w > REPEAT_ITEM_MAX_SIZE_RATIO * min_w || max_h > REPEAT_ITEM_MAX_SIZE_RATIO * min_h)
    throw TemplateGeometryError("flexible items have incompatible sizes");

  std::vector<double> centres_x, centres_y, widths, heights;
  for (const auto& b : bounds) {
    centres_x.push_back(b.x + b.width / 2);
    centres_y.push_back(b.y + b.height / 2);
    widths.push_back(b.width);
    heights.push_back(b.height);
  }
  // The tolerance grows with item size: a mean width of 200 lets centres lie 50 from a cluster's
  // mean, while a mean of 20 would give 5 and is raised to 8.
  const auto x_clusters =
      coordinate_clusters(centres_x, std::max(MIN_CLUSTER_TOLERANCE, CLUSTER_TOLERANCE_SHARE * mean(widths)));
  const auto y_clusters =
      coordinate_clusters(centres_y, std::max(MIN_CLUSTER_TOLERANCE, CLUSTER_TOLERANCE_SHARE * mean(heights)));

  RepeatGeometry geometry;
  // The order of these tests matters for a single item, which has one cluster on both axes and so
  // becomes a row with one column. Two or three items that line up on neither axis are refused,
  // because a grid needs at least four.
  if (y_clusters.size() == 1) {
    geometry = {"row", static_cast<long long>(bounds.size())};
  } else if (x_clusters.size() == 1) {
    geometry = {"column", 1};
  } else if (bounds.size() >= 4) {
    geometry = {"grid", static_cast<long long>(x_clusters.size())};
  } else {
    throw TemplateGeometryError("repeated items do not form a regular row, column, or grid");
  }
  validate_regular_repeat_geometry(geometry.mode, bounds, x_clusters, y_clusters);
  return geometry;
}

}  // namespace qv::template_creation
