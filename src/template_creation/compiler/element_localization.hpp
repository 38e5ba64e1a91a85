#pragma once
// Moving a source element from stage coordinates into the coordinates of the box that will
// hold it (a component, a flow item, a group node).
#include "json/json_fwd.hpp"

namespace qv::template_creation {

// A deep copy whose `position` x and y (a missing coordinate counts as 0) are reduced by the
// offsets; a vector without `position` has every point moved instead; any other element
// without `position` is copied unchanged.
Json localize_top_level_element(const Json& element, double dx, double dy);

}  // namespace qv::template_creation
