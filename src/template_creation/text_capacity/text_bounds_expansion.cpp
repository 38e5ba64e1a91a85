/*
 * Finds how far a text box can grow by sorting its siblings into surfaces, which hold the whole
 * box, and obstacles, which lie clear of it. The smallest suitable surface may first shrink the
 * boundary. Each requested edge then moves to its nearest limit, the sides before top and bottom,
 * so the vertical checks work on the widened box.
 */
#include "template_creation/text_capacity/text_bounds_expansion.hpp"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/vector_paint.hpp"

namespace qv::template_creation {

namespace {

struct Obstacle {
  Bounds bounds;
  bool decorative = false;
  size_t stacking_index = 0;
};

struct Surface {
  Bounds bounds;
};

bool is_decorative(const Json& element) {
  auto it = element.find("decorative");
  return it != element.end() && it->is_boolean() && it->get<bool>();
}

std::optional<Bounds> intersect(const Bounds& a, const Bounds& b) {
  const double left = std::max(a.x, b.x);
  const double top = std::max(a.y, b.y);
  const double right = std::min(a.right(), b.right());
  const double bottom = std::min(a.bottom(), b.bottom());
  if (right - left <= 0 || bottom - top <= 0) return std::nullopt;
  return Bounds{left, top, right - left, bottom - top};
}

}  // namespace

Bounds expand_text_bounds(const Bounds& bounds, const std::vector<const Json*>& siblings, const Bounds& boundary_in,
                          const GrowthDirections& directions, const Json& target) {
  // The target is found by address, so `target` must be the object that `siblings` points to, not
  // an equal copy. When it is not in the list, the index stays at the list size and every sibling
  // counts as behind it.
  size_t own_index = siblings.size();
  for (size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i] == &target) {
      own_index = i;
      break;
    }

  std::vector<Obstacle> obstacles;
  std::vector<Surface> surfaces;
  const MaybeBounds target_bounds = bounds;
  for (size_t i = 0; i < siblings.size(); ++i) {
    const Json* sibling = siblings[i];
    if (sibling == &target || !sibling->is_object()) continue;
    const MaybeBounds sibling_bounds = element_bounds(*sibling);
    if (!sibling_bounds) continue;
    // Both vector tests come before the containment test, so a sibling they drop can become
    // neither a card nor an obstacle.
    if (vector_is_text_bounds_twin(*sibling, target, target_bounds, sibling_bounds)) continue;
    if (!vector_has_visible_paint(*sibling)) continue;
    if (bounds_contains(*sibling_bounds, bounds)) {
      surfaces.push_back({*sibling_bounds});
      continue;
    }
    if (bounds_overlap(bounds, *sibling_bounds)) continue;
    obstacles.push_back({*sibling_bounds, is_decorative(*sibling), i});
  }

  Bounds boundary = boundary_in;
  const Surface* local = nullptr;
  // Example: in a 1280 by 720 boundary the limit is 0.95 * 921600 = 875520, so a 1200 by 700 card
  // (840000) can confine the text and a 1280 by 700 one (896000) cannot.
  for (const auto& s : surfaces)
    if (s.bounds.area() < LOCAL_SURFACE_MAX_BOUNDARY_SHARE * boundary.area() &&
        (!local || s.bounds.area() < local->bounds.area()))
      local = &s;
  if (local) {
    const Bounds inset{local->bounds.x + TEXT_GROWTH_MARGIN, local->bounds.y + TEXT_GROWTH_MARGIN,
                       local->bounds.width - 2 * TEXT_GROWTH_MARGIN, local->bounds.height - 2 * TEXT_GROWTH_MARGIN};
    // A card 12 or less wide or high has no interior left after the margins, and the boundary then
    // stays as it was.
    if (inset.width > 0 && inset.height > 0) {
      if (auto interior = intersect(inset, boundary)) {
        boundary = *interior;
        // Decorative pictures behind the card's text but outside the card belong to the slide
        // background, not to the card's content.
        std::erase_if(obstacles, [&](const Obstacle& o) {
          return o.decorative && o.stacking_index < own_index && !bounds_contains(local->bounds, o.bounds);
        });
      }
    }
  }

  double left = bounds.x, top = bounds.y, right = bounds.right(), bottom = bounds.bottom();
  if (directions.left) {
    double limit = boundary.x;
    for (const auto& o : obstacles)
      if (ranges_overlap(o.bounds.y, o.bounds.bottom(), top, bottom) && o.bounds.right() <= left)
        limit = std::max(limit, o.bounds.right() + TEXT_GROWTH_MARGIN);
    // A neighbour ending at 97 puts the limit at 103 for a left edge at 100; the min keeps the
    // edge at 100 instead of moving it inwards.
    left = std::min(left, limit);
  }
  if (directions.right) {
    double limit = boundary.right();
    for (const auto& o : obstacles)
      if (ranges_overlap(o.bounds.y, o.bounds.bottom(), top, bottom) && o.bounds.x >= right)
        limit = std::min(limit, o.bounds.x - TEXT_GROWTH_MARGIN);
    right = std::max(right, limit);
  }
  // Example: a box from x 100 to 200 that has widened to 294 must now also stop short of a
  // neighbour at x 250 to 280, which its old width would have missed.
  if (directions.top) {
    double limit = boundary.y;
    for (const auto& o : obstacles)
      if (ranges_overlap(o.bounds.x, o.bounds.right(), left, right) && o.bounds.bottom() <= top)
        limit = std::max(limit, o.bounds.bottom() + TEXT_GROWTH_MARGIN);
    top = std::min(top, limit);
  }
  if (directions.bottom) {
    double limit = boundary.bottom();
    for (const auto& o : obstacles)
      if (ranges_overlap(o.bounds.x, o.bounds.right(), left, right) && o.bounds.y >= bottom)
        limit = std::min(limit, o.bounds.y - TEXT_GROWTH_MARGIN);
    bottom = std::max(bottom, limit);
  }
  return Bounds{round_to_2_decimals(left), round_to_2_decimals(top),
                round_to_2_decimals(std::max(bounds.width, right - left)),
                round_to_2_decimals(std::max(bounds.height, bottom - top))};
}

}  // namespace qv::template_creation
