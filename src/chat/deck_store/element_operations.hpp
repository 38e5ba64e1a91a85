#pragma once
// Editing one element of a slide UI tree: update, add, delete, addressed by element path.
//
// Each operation loads the slide at max(0, index), edits a copy of its tree and saves the copy
// only when everything succeeded; a refusal ({flag: false, message}) or a raised
// ModelFacingError leaves the stored slide as it was. Changes to one deck are serialised
// (core/db/deck_write.hpp).
#include <optional>
#include <string>
#include <string_view>

#include "chat/deck_store/deck_store.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat {

// The arguments of one element update; a null member was not given.
struct SlideElementUpdate {
  long long index = 0;
  std::string element_path;
  Json text, items, table_cell, table, chart, vector, infographic, element_patch, position, size;
};

Json update_slide_ui_element(PresentationChatMemoryLayer& store, const SlideElementUpdate& update);
Json add_slide_ui_element(PresentationChatMemoryLayer& store, long long index, const Json& element,
                          const std::optional<std::string>& component_id, std::optional<long long> insert_index);
Json delete_slide_ui_element(PresentationChatMemoryLayer& store, long long index, const std::string& element_path);

// Deep merge: objects merge key by key, anything else (arrays, null) replaces.
void merge_ui_patch(Json& target, const Json& patch);
// A given position becomes {x, y} and a given size {width, height}, as floats; true when either
// was given (null is not given).
bool update_ui_box(Json& target, const Json& position, const Json& size);
// The same, except that a vector is moved and scaled through its points (and corner radii),
// losing its own position and size. Throws "Vector geometry requires at least two numeric
// points." for a vector without a point box.
bool update_ui_element_box(Json& element, const Json& position, const Json& size);
// Removes the elements[i] / children[i] entry the path names; false (nothing changed) when the
// path does not name such an entry.
bool remove_element_at_path(Json& ui, std::string_view path);

}  // namespace qv::chat
