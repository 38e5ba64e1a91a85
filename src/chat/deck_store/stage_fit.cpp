/*
 * Makes inserted components readable and keeps them on the slide. One function gives undersized
 * charts or tables a default box; the other derives the component's box from its contents, shrinks
 * those contents if they are too large and then clamps the position. The size is settled before
 * the position, because the allowed range of x and y depends on it.
 */
#include "chat/deck_store/stage_fit.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "chat/deck_store/component_geometry.hpp"
#include "chat/elements/json_values.hpp"

namespace qv::chat {

namespace {

// The stage edges as integers, so that a component that needs no clamping keeps integer
// coordinates.
const Px kStageWidth{SLIDE_STAGE_WIDTH, true};
const Px kStageHeight{SLIDE_STAGE_HEIGHT, true};
const Px kZero{0, true};
const Px kOne{1, true};

Px clamp(Px value, Px low, Px high) { return px_min(px_max(value, low), high); }

bool has_type(const Json& element, std::string_view type) {
  const Json* t = member(element, "type");
  return t && t->is_string() && t->get_ref<const std::string&>() == type;
}

bool size_below(const Json& element, const InsertBox& box) {
  const Json* size = member(element, "size");
  // A missing size counts as too small, so the element gets the default box.
  if (!size || !size->is_object()) return true;
  auto w = finite_number(member(*size, "width"));
  auto h = finite_number(member(*size, "height"));
  return !w || !h || *w < box.min_width || *h < box.min_height;
}

}  // namespace

void fit_component_to_stage(Json& component) {
  const Json* position = member(component, "position");
  if (!position || !position->is_object()) return;
  const auto box = ui_component_box(component);
  if (!box) return;
  // At least one pixel each way, so the divisions below never meet a zero size.
  Px w = px_max(kOne, box->width);
  Px h = px_max(kOne, box->height);
  // The smaller ratio keeps the proportions, and 1.0 rules out growth: contents of 2560 x 720 give
  // min(0.5, 1, 1) = 0.5.
  const double scale = std::min({kStageWidth.value / w.value, kStageHeight.value / h.value, 1.0});
  if (scale < 1) {
    scale_component_contents_for_resize(component, Json{{"width", w.value * scale}, {"height", h.value * scale}});
    // The box is derived again because the scaled contents, not the requested size, decide it.
    const auto scaled = ui_component_box(component);
    if (!scaled) return;
    w = clamp(scaled->width, kOne, kStageWidth);
    h = clamp(scaled->height, kOne, kStageHeight);
  }
  // With w at most the stage width the upper bound is never negative. For example, x = 1000 with w
  // = 400 moves to 880.
  const Px x = px_min(px_max(kZero, box->x), kStageWidth - w);
  const Px y = px_min(px_max(kZero, box->y), kStageHeight - h);
  component["position"] = Json{{"x", x.to_json()}, {"y", y.to_json()}};
}

void normalize_added_visual_block(Json& component) {
  Json* elements = member(component, "elements");
  if (!elements || !elements->is_array()) return;
  const InsertBox* kind = nullptr;
  // The table order is the priority: in a component with both kinds only its charts are treated.
  for (const auto& box : DEFAULT_INSERT_BOXES) {
    for (const auto& element : *elements)
      if (has_type(element, box.kind)) kind = &box;
    if (kind) break;
  }
  if (!kind) return;
  for (auto& element : *elements) {
    if (!has_type(element, kind->kind) || !size_below(element, *kind)) continue;
    element["position"] = Json{{"x", 0}, {"y", 0}};
    element["size"] = Json{{"width", kind->width}, {"height", kind->height}};
    component["position"] = Json{{"x", kind->x}, {"y", kind->y}};
  }
}

}  // namespace qv::chat
