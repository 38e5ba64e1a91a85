/*
 * Turns a planned flow into one flex, grid or group element, calling itself for items that are
 * flows themselves. Each call infers the mode from the snapshot, sorts the items by their working
 * boxes, builds one child per item, and then either unifies the items of a repeat or sizes the
 * children of a fixed flow. Column growth and the node's final height come last, because they
 * depend on the finished children. Lists made after sorting share one index, so they must stay the
 * same length and order.
 */
#include "template_creation/compiler/flow_node_compiler.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/compiler/element_localization.hpp"
#include "template_creation/compiler/field_limits.hpp"
#include "template_creation/compiler/fixed_flow_child_sizing.hpp"
#include "template_creation/compiler/repeated_fields.hpp"
#include "template_creation/flow/fixed_flow_geometry.hpp"
#include "template_creation/flow/flow_names.hpp"
#include "template_creation/flow/repeat_geometry.hpp"
#include "template_creation/flow/structure_signature.hpp"

namespace qv::template_creation {

namespace {

// Grid rows are told apart the way the grid inference clusters them.
constexpr double GRID_ROW_MIN_TOLERANCE = 8;
// Items with a mean height of 100 get a tolerance of 25; at a mean of 20 the share would be 5, so
// the minimum of 8 applies.
constexpr double GRID_ROW_TOLERANCE_SHARE = 0.25;

const Json& source_element(const Json& elements, long long index) {
  if (!elements.is_array() || index < 0 || static_cast<size_t>(index) >= elements.size())
    throw TemplateGeometryError("flow item index " + std::to_string(index) + " is not a source element");
  return elements[static_cast<size_t>(index)];
}

// The tolerant counterpart of source_element: an index outside the snapshot contributes no box
// instead of failing the compile.
MaybeBounds maybe_bounds_for_indices(const Json& elements, const SourceIndices& indices) {
  std::vector<MaybeBounds> boxes;
  if (elements.is_array())
    for (long long i : indices)
      if (i >= 0 && static_cast<size_t>(i) < elements.size())
        boxes.push_back(element_bounds(elements[static_cast<size_t>(i)]));
  return merge_bounds(boxes);
}

// An item at x 140 in a node at x 100 gets x 40.
Json corner_offset(const Bounds& item, const Bounds& node) {
  return Json{{"x", item.x - node.x}, {"y", item.y - node.y}};
}

// Row-major order of grid items: by row, then by x. A row is found by clustering the item
// centres, so items a few pixels out of line stay in their row.
std::vector<size_t> grid_order(const std::vector<Bounds>& bounds) {
  std::vector<double> centres;
  double height_sum = 0;
  for (const auto& b : bounds) {
    centres.push_back(b.y + b.height / 2);
    height_sum += b.height;
  }
  const double mean_height = bounds.empty() ? 0 : height_sum / static_cast<double>(bounds.size());
  const auto rows =
      coordinate_clusters(centres, std::max(GRID_ROW_MIN_TOLERANCE, GRID_ROW_TOLERANCE_SHARE * mean_height));
  // Assigns an item to the row with the nearest centre, the earlier row on a tie. The sort below
  // compares row numbers, so it needs `rows` to run from top to bottom.
  auto row_of = [&](size_t i) {
    size_t best = 0;
    for (size_t r = 1; r < rows.size(); ++r)
      if (std::abs(rows[r] - centres[i]) < std::abs(rows[best] - centres[i])) best = r;
    return best;
  };
  std::vector<size_t> order(bounds.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const size_t ra = row_of(a), rb = row_of(b);
    if (ra != rb) return ra < rb;
    return bounds[a].x < bounds[b].x;
  });
  return order;
}

// A group has no reading order and keeps the order of the plan. The sorts are stable, so items
// that start at the same coordinate keep it too.
std::vector<size_t> item_order(const std::string& mode, const std::vector<Bounds>& bounds) {
  std::vector<size_t> order(bounds.size());
  std::iota(order.begin(), order.end(), size_t{0});
  if (mode == "row")
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return bounds[a].x < bounds[b].x; });
  else if (mode == "column")
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return bounds[a].y < bounds[b].y; });
  else if (mode == "grid")
    order = grid_order(bounds);
  return order;
}

bool has_size(const Json& child) {
  auto size = child.find("size");
  return size != child.end() && size->is_object();
}

// Empty when the child has no size object or its height is missing or not numeric; the caller then
// treats the total height as unknown.
std::optional<double> numeric_height(const Json& child) {
  if (!child.is_object() || !has_size(child)) return std::nullopt;
  auto height = child["size"].find("height");
  if (height == child["size"].end()) return std::nullopt;
  return coerce_number(*height);
}

// Rounds up for counts: 5 by 2 gives 3. A divisor of 0 or less gives 0 instead of dividing.
long long ceil_div(long long a, long long b) { return b <= 0 ? 0 : (a + b - 1) / b; }

}  // namespace

Json compile_flow_node(const FlexibleFlowNodePlan& flow, const FlowsById& flows, const Json& working,
                       const Bounds& node_bounds, const Json& snapshot,
                       const VerticalGrowthLines& vertical_growth_lines) {
  // One entry per flow item in plan order, so the same index also addresses `flow.items`.
  const std::vector<SourceIndices> item_indices = flow_node_item_indices(flow, flows);
  const bool repeatable = region_items_are_structurally_equivalent(item_indices, working);

  // The planned mode only decides between a free group and a laid-out flow; which flow it is
  // comes from the geometry before any text growth.
  std::string mode;
  long long columns = 1;
  std::optional<std::string> alignment;
  if (flow.mode == "group") {
    mode = "group";
  } else if (repeatable) {
    const RepeatGeometry geometry = infer_repeat_geometry(item_indices, snapshot);
    mode = geometry.mode;
    columns = geometry.columns;
  } else {
    const FixedFlowGeometry geometry = infer_fixed_flow_geometry(item_indices, snapshot);
    mode = geometry.mode;
    alignment = geometry.alignment;
  }
  const bool group = mode == "group";
  const bool row = mode == "row";
  const bool column = mode == "column";

  std::vector<Bounds> working_bounds;
  for (const auto& indices : item_indices) working_bounds.push_back(bounds_for_indices(working, indices));
  // Needs the mode first, since the mode decides the sort axis. The boxes sorted here are those
  // after text growth, unlike the ones the mode was inferred from.
  const std::vector<size_t> order = item_order(mode, working_bounds);

  std::vector<Bounds> ordered_bounds;
  std::vector<MaybeBounds> ordered_snapshot_bounds;
  std::vector<FlexibleFlowItemPlan> ordered_plans;
  // Puts boxes, snapshot boxes and plans into reading order together; from here on, index k means
  // the same item in all of them.
  for (size_t i : order) {
    ordered_bounds.push_back(working_bounds[i]);
    ordered_snapshot_bounds.push_back(maybe_bounds_for_indices(snapshot, item_indices[i]));
    ordered_plans.push_back(flow.items[i]);
  }

  Json children = Json::array();
  // Gets one entry with each child pushed below, because the sizing step matches the two by index.
  std::vector<bool> may_take_free_space;
  const std::string wrapper_name = singular_name(flow.name.value) + "_item_";
  for (size_t k = 0; k < order.size(); ++k) {
    const FlexibleFlowItemPlan& item = ordered_plans[k];
    const Bounds& item_bounds = ordered_bounds[k];
    if (!item.is_leaf()) {
      auto nested = item.flow_id ? flows.find(item.flow_id->value) : flows.end();
      if (nested == flows.end() || !nested->second)
        throw TemplateGeometryError("flow item must contain either indices or flow_id");
      // The item's box serves as the bounds of the nested node. Its result arrives positioned at
      // (0, 0): a group needs the real offset instead, while a laid-out flow places its children
      // itself and so takes the position away.
      Json node = compile_flow_node(*nested->second, flows, working, item_bounds, snapshot, vertical_growth_lines);
      if (group)
        node["position"] = corner_offset(item_bounds, node_bounds);
      else
        node.erase("position");
      children.push_back(std::move(node));
      may_take_free_space.push_back(true);
      continue;
    }
    const SourceIndices& indices = *item.indices;
    // A lone element in a group needs no wrapper: it is moved straight into the node's coordinates
    // and keeps its own position.
    if (indices.size() == 1 && group) {
      children.push_back(
          localize_top_level_element(source_element(working, indices.front()), node_bounds.x, node_bounds.y));
      may_take_free_space.push_back(false);
      continue;
    }
    if (indices.size() == 1 && !repeatable) {
      // Moving before erasing `position` is not redundant: a vector without a position has its
      // points shifted here, and they would otherwise stay in stage coordinates.
      Json element = localize_top_level_element(source_element(working, indices.front()), item_bounds.x, item_bounds.y);
      element.erase("position");
      children.push_back(std::move(element));
      may_take_free_space.push_back(true);
      continue;
    }
    // Reached by items of several elements and also by single elements of a repeat, so that the
    // leaf items of a repeat all have the same shape. The wrapper's fixed size keeps the measured
    // box.
    Json wrapper = Json::object();
    wrapper["type"] = "group";
    wrapper["name"] = wrapper_name + std::to_string(k + 1);
    if (group) wrapper["position"] = corner_offset(item_bounds, node_bounds);
    wrapper["size"] = Json{{"width", item_bounds.width}, {"height", item_bounds.height}};
    // The plan may list the indices in another order; sorting restores the order the elements have
    // in the source.
    SourceIndices ascending = indices;
    std::sort(ascending.begin(), ascending.end());
    Json wrapped = Json::array();
    for (long long i : ascending)
      wrapped.push_back(localize_top_level_element(source_element(working, i), item_bounds.x, item_bounds.y));
    wrapper["children"] = std::move(wrapped);
    children.push_back(std::move(wrapper));
    may_take_free_space.push_back(false);
  }

  if (repeatable) {
    // The pointers are taken after the last push_back, since a growing array may move its
    // elements.
    std::vector<Json*> items;
    for (auto& child : children) items.push_back(&child);
    // Names come first: normalize_repeatable_field_limits changes nothing when the base names of
    // corresponding fields differ.
    unify_repeated_item_field_names(items, flow.name.value);
    normalize_repeatable_field_limits(items);
  } else if (!group) {
    apply_fixed_flow_child_sizing(children, may_take_free_space, ordered_bounds, mode, alignment.value_or(""),
                                  column ? node_bounds.width : node_bounds.height);
    // A child without a size (a divider line) is only drawn across the column when stretched.
    if (column && alignment == "flex-start" &&
        std::any_of(children.begin(), children.end(), [](const Json& c) { return !has_size(c); }))
      alignment = "stretch";
  }

  // Measured between the ordered boxes before fixed-column growth is applied to the children, so
  // that growth adds to the height and leaves the gap alone.
  const double gap = row ? axis_gap(ordered_bounds, FlowAxis::x) : column ? axis_gap(ordered_bounds, FlowAxis::y) : 0;

  double height = node_bounds.height;
  if (column && !repeatable) {
    // Must run after the sizing above and before the heights are summed, or the sum would miss the
    // added lines.
    apply_requested_fixed_column_vertical_growth(children, ordered_plans, ordered_snapshot_bounds,
                                                 vertical_growth_lines);
    double total = 0;
    bool all_sized = true;
    for (const auto& child : children) {
      const auto h = numeric_height(child);
      if (!h) {
        // One unknown height makes the stacked total meaningless, so the node then keeps the
        // height of its bounds.
        all_sized = false;
        break;
      }
      total += *h;
    }
    if (all_sized) {
      // Heights 100 and 60 with a gap of 20 stack to 180: a node of 150 grows to 180, one of 200
      // stays at 200.
      const double stacked = total + gap * static_cast<double>(children.empty() ? 0 : children.size() - 1);
      height = std::max(node_bounds.height, stacked);
    }
  }

  // Counted here because `children` is moved into the node a few lines below.
  const auto count = static_cast<long long>(children.size());
  Json node = Json::object();
  node["type"] = row || column ? "flex" : mode == "grid" ? "grid" : "group";
  node["name"] = flow.name.value;
  node["position"] = Json{{"x", 0.0}, {"y", 0.0}};
  node["size"] = Json{{"width", node_bounds.width}, {"height", round_to_2_decimals(height)}};
  node["children"] = std::move(children);
  if (!group) {
    // A repeat of 5 items may shrink to 3 and has a maximum of 5. In a fixed flow both limits
    // equal the count, which also keeps normalize_dynamic_region_field_limits from treating it as
    // a varying region.
    node["min_children"] = repeatable ? std::max(1LL, ceil_div(count, 2)) : count;
    node["max_children"] = count;
  }
  if (row || column) {
    node["direction"] = mode;
    node["gap"] = gap;
    if (alignment) node["align_items"] = *alignment;
    if (repeatable) node["justify_content"] = "center";
  } else if (mode == "grid") {
    node["columns"] = columns;
    // Seven children in 3 columns need 3 rows; rounding up makes the cells cover all children, as
    // the grid check of the layout certification demands.
    node["rows"] = ceil_div(count, columns);
    node["column_gap"] = axis_gap(ordered_bounds, FlowAxis::x);
    node["row_gap"] = axis_gap(ordered_bounds, FlowAxis::y);
  }
  return node;
}

Json compile_flexible_region(const FlexibleRegionPlan& region, const Json& working, const Bounds& component_bounds,
                             const Json& snapshot, const VerticalGrowthLines& vertical_growth_lines) {
  const FlowsById flows = flows_by_id(region);
  auto root = flows.find(region.root_flow_id.value);
  // An entry without a flow is refused in the same way as an unknown id.
  if (root == flows.end() || !root->second) throw TemplateGeometryError("root_flow_id must reference a declared flow");
  return compile_flow_node(*root->second, flows, working, component_bounds, snapshot, vertical_growth_lines);
}

}  // namespace qv::template_creation
