#pragma once
// Editing whole components of a slide UI tree: replace, move, resize, group, ungroup,
// duplicate, re-layer, add and delete. The components array is the paint order (first = back).
//
// Like the element operations, each edits a copy of the slide's tree and saves it only on
// success; refusals come back as {flag: false, message}, bad input raises ModelFacingError.
#include <optional>
#include <string>
#include <vector>

#include "chat/deck_store/deck_store.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat {

// The arguments of update_slide_ui_component; null members were not given.
struct SlideComponentUpdate {
  long long index = 0;
  std::string component_id;
  std::optional<std::string> action;  // "update" when absent or unknown
  std::vector<std::string> component_ids;
  Json position, size, replacement_component;
};

// The action as handled: camelCase layer actions read as their kebab-case names; anything
// unknown is "update".
std::string normalize_component_action(const std::optional<std::string>& action);

Json update_slide_ui_component(PresentationChatMemoryLayer& store, const SlideComponentUpdate& update);
Json add_slide_ui_component(PresentationChatMemoryLayer& store, long long index, const Json& component,
                            std::optional<long long> insert_index);
Json delete_slide_ui_component(PresentationChatMemoryLayer& store, long long index, const std::string& component_id);

}  // namespace qv::chat
