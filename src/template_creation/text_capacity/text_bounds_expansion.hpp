#pragma once
// Growing a text box into free space: as far as its boundary in the requested directions,
// stopping a margin short of every visible neighbour on its line or column. Neighbours that it
// already overlaps, surfaces behind it and paint-less vectors do not stop it.
#include <vector>

#include "json/json_fwd.hpp"
#include "template_creation/bounds/bounds.hpp"

namespace qv::template_creation {

inline constexpr double TEXT_GROWTH_MARGIN = 6;
// An enclosing surface smaller than this share of the boundary is a local card that keeps the
// growth inside itself.
inline constexpr double LOCAL_SURFACE_MAX_BOUNDARY_SHARE = 0.95;

struct GrowthDirections {
  bool left = false, right = false, top = false, bottom = false;
  bool any() const { return left || right || top || bottom; }
};

// The largest safe rectangle for the text box `target` (with box `bounds`) among `siblings`
// (its own list, in stacking order) within `boundary`. Edges never move inwards; values are
// rounded to two decimals.
Bounds expand_text_bounds(const Bounds& bounds, const std::vector<const Json*>& siblings, const Bounds& boundary,
                          const GrowthDirections& directions, const Json& target);

}  // namespace qv::template_creation
