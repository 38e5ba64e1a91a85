/*
 * Chooses the flexible children by their measured main size, then edits the `size` in their JSON.
 * Children, permissions and boxes are matched by index, so the three must be in the same order.
 */
#include "template_creation/compiler/fixed_flow_child_sizing.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace qv::template_creation {

namespace {

bool is_text_like(const Json& child) {
  const auto type = child.value("type", Json());
  return type == "text" || type == "text-list";
}

}  // namespace

void apply_fixed_flow_child_sizing(Json& children, const std::vector<bool>& may_take_free_space,
                                   const std::vector<Bounds>& item_bounds, const std::string& mode,
                                   const std::string& alignment, double cross_size) {
  if (!children.is_array() || children.empty()) return;
  const size_t count = std::min({children.size(), may_take_free_space.size(), item_bounds.size()});
  const bool row = mode == "row";
  auto main_size = [&](size_t i) { return row ? item_bounds[i].width : item_bounds[i].height; };

  std::vector<size_t> eligible;
  for (size_t i = 0; i < count; ++i)
    if (may_take_free_space[i]) eligible.push_back(i);
  if (eligible.empty()) return;

  std::vector<size_t> flexible;
  double smallest = main_size(0), largest = main_size(0);
  for (size_t i = 0; i < count; ++i) {
    smallest = std::min(smallest, main_size(i));
    largest = std::max(largest, main_size(i));
  }
  // Main sizes 100, 104 and 109 count as equal, since 109 is within 1.1 times 100, and all become
  // flexible; with 120 in place of 109 only that child does. A single child that may not take free
  // space also leads to the one-child choice.
  if (eligible.size() == children.size() && largest <= EQUAL_MAIN_SIZE_RATIO * smallest) {
    flexible = eligible;
  } else {
    size_t widest = eligible.front();
    for (size_t i : eligible)
      if (main_size(i) > main_size(widest)) widest = i;
    flexible = {widest};
  }

  for (size_t i : flexible) {
    Json& child = children[i];
    // A chosen text box is left as it is, and its role does not pass to another child.
    if (!child.is_object() || is_text_like(child)) continue;
    if (row) {
      child.erase("size");
      continue;
    }
    if (alignment != "flex-start") continue;
    auto size = child.find("size");
    if (size == child.end() || !size->is_object()) continue;
    const double width = coerce_number(size->value("width", Json())).value_or(0);
    // Widens only: with a cross size of 300, a width of 200 becomes 300 while 320 stays.
    if (cross_size > width) (*size)["width"] = cross_size;
  }
}

}  // namespace qv::template_creation
