/*
 * Splits a component into one-element components by first working out a stage box for each piece
 * and then wrapping a copy of the piece at that box. The component's own box supplies the origin
 * and the default size. Pieces are either the component's elements or, when there is exactly one
 * element, that element's children. The input is only read; `used_ids` grows by one id per new
 * component.
 */
#include "chat/elements/component_ungroup.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "chat/elements/component_ids.hpp"
#include "chat/elements/json_values.hpp"
#include "chat/elements/ungroup_geometry.hpp"
#include "chat/model_facing_error.hpp"

namespace qv::chat {

namespace {

std::string id_base(const Json& component, size_t component_index) {
  for (const char* key : {"id", "name", "description"}) {
    const Json* v = member(component, key);
    // An unusable id falls through to the name, then the description, and finally the 1-based
    // position, so index 0 gives "component_1".
    if (!is_truthy(v)) continue;
    if (auto text = plain_text(*v)) return normalize_component_id(*text);
  }
  return normalize_component_id("component_" + std::to_string(component_index + 1));
}

Json position_json(Px x, Px y) { return {{"x", x.to_json()}, {"y", y.to_json()}}; }

// A vector's points are moved so that its own box starts at (0, 0); the component carries the
// offset. Points without numeric coordinates are kept as they are.
void translate_vector_points(Json& element, const Box& box) {
  Json* points = member(element, "points");
  if (!points || !points->is_array()) return;
  for (auto& point : *points) {
    auto x = px_number(member(point, "x"));
    auto y = px_number(member(point, "y"));
    if (!x || !y) continue;
    // With a box at (30, 40), a point at (50, 60) becomes (20, 20).
    point["x"] = (*x - box.x).to_json();
    point["y"] = (*y - box.y).to_json();
  }
}

Json normalize_ungrouped_element_frame(const Json& element, const Box& stage_box) {
  Json copy = element;
  // A vector gets its extent from its points, so they are rebased and the size is removed; other
  // elements receive the stage size explicitly, because the parent layout that may have sized them
  // is gone.
  if (auto own = vector_box(copy)) {
    translate_vector_points(copy, *own);
    copy.erase("size");
    copy["position"] = position_json(Px{}, Px{});
    return copy;
  }
  copy["position"] = position_json(Px{}, Px{});
  copy["size"] = {{"width", stage_box.width.to_json()}, {"height", stage_box.height.to_json()}};
  return copy;
}

}  // namespace

Json ungrouped_components_from_component(const Json& component, size_t component_index,
                                         std::set<std::string>& used_ids) {
  const auto box = component_box(component);
  if (!box) refuse("Cannot safely ungroup component without position and elements.");
  const std::string base = id_base(component, component_index);
  // Stands in for an element without a box of its own: it then fills the whole component from its
  // origin.
  const Box content_default{Px{}, Px{}, box->width, box->height};

  std::vector<const Json*> elements;
  if (const Json* stored = member(component, "elements"); stored && stored->is_array())
    for (const auto& entry : *stored)
      if (entry.is_object()) elements.push_back(&entry);

  std::vector<const Json*> entries;
  std::vector<Box> stage_boxes;
  if (elements.size() == 1) {
    const Json& parent = *elements.front();
    const Box parent_box = box_or_default(parent, content_default);
    entries = child_items(parent);
    // Leaves before any id is reserved, so `used_ids` stays unchanged when there is nothing to
    // split.
    if (entries.empty()) return Json::array();
    for (const Box& child : layout_child_boxes(parent, parent_box, entries))
      stage_boxes.push_back(
          {box->x + parent_box.x + child.x, box->y + parent_box.y + child.y, child.width, child.height});
  } else {
    entries = elements;
    for (const Json* element : elements) {
      const Box own = box_or_default(*element, content_default);
      stage_boxes.push_back({box->x + own.x, box->y + own.y, own.width, own.height});
    }
  }

  Json out = Json::array();
  for (size_t k = 0; k < entries.size(); ++k) {
    // Entries and boxes are paired by index, so both branches above must fill them in the same
    // order and to the same length.
    const Box& stage = stage_boxes[k];
    out.push_back({{"id", unique_component_id(base + "_part_" + std::to_string(k + 1), used_ids)},
                   {"description", UNGROUPED_COMPONENT_DESCRIPTION},
                   {"position", position_json(stage.x, stage.y)},
                   {"elements", Json::array({normalize_ungrouped_element_frame(*entries[k], stage)})}});
  }
  return out;
}

}  // namespace qv::chat
