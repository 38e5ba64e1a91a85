#pragma once
// The component list of a slide UI tree: finding a component by id, choosing a free id, and the
// rule that a stored component never carries a size.
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::chat {

struct FoundComponent {
  size_t index = 0;
  Json* component = nullptr;
};

// The first component object of `components` whose `id` is the text `id`.
std::optional<FoundComponent> find_ui_component(Json& components, std::string_view id);

// A component id derived from `base` (normalised like every chat component id, "component" when
// nothing is left) that no component object of `components` uses yet ("_2", "_3", ... appended
// within 80 characters).
std::string unique_ui_component_id(std::string_view base, const Json& components);

// Removes `size` from every component object of the tree's `components`: a component's size is
// always derived from its elements.
void remove_component_sizes(Json& ui);

}  // namespace qv::chat
