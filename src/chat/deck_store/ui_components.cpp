/*
 * Works on the component array of a UI tree in place: lookup by id, choice of an unused id and
 * removal of stored sizes. Input of the wrong shape counts as having no components.
 */
#include "chat/deck_store/ui_components.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "chat/elements/component_ids.hpp"
#include "chat/elements/json_values.hpp"

namespace qv::chat {

// The returned pointer refers into the caller's array, so it holds only until components are added
// or removed there.
std::optional<FoundComponent> find_ui_component(Json& components, std::string_view id) {
  if (!components.is_array()) return std::nullopt;
  for (size_t i = 0; i < components.size(); ++i) {
    Json& component = components[i];
    const Json* component_id = member(component, "id");
    if (component_id && component_id->is_string() && component_id->get_ref<const std::string&>() == id)
      return FoundComponent{i, &component};
  }
  return std::nullopt;
}

std::string unique_ui_component_id(std::string_view base, const Json& components) {
  std::set<std::string> used;
  if (components.is_array()) {
    for (const auto& component : components) {
      const Json* id = member(component, "id");
      if (!id || !is_truthy(id)) continue;
      // Ids that are not strings are reserved by their plain text too, although find_ui_component
      // matches only strings.
      if (auto text = plain_text(*id)) used.insert(*text);
    }
  }
  return unique_component_id(normalize_component_id(base), used);
}

void remove_component_sizes(Json& ui) {
  Json* components = member(ui, "components");
  if (!components || !components->is_array()) return;
  for (auto& component : *components)
    if (component.is_object()) component.erase("size");
}

}  // namespace qv::chat
