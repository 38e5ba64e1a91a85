#pragma once
// Ungrouping one component of a slide UI tree into one-element components that keep every
// piece where it was on the stage: several elements become one component each; a single
// layout element (flex, grid, list view, group, container) is split one level down into its
// children, placed by the parent's layout rules.
#include <set>
#include <string>

#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr const char* UNGROUPED_COMPONENT_DESCRIPTION = "Ungrouped component element";

// The new components in order ({id, description, position, elements: [one element]}); an empty
// array when nothing can be split. Ids are unique against `used_ids`, which receives them.
// Throws ModelFacingError "Cannot safely ungroup component without position and elements." when
// the component has no position or no positioned element.
Json ungrouped_components_from_component(const Json& component, size_t component_index,
                                         std::set<std::string>& used_ids);

}  // namespace qv::chat
