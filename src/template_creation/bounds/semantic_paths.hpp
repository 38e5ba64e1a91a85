#pragma once
// Element paths: "elements.<i>" followed by any number of ".child" or ".children.<j>" steps,
// zero-based, naming one element of a slide's element list.
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"
#include "template_creation/bounds/bounds.hpp"

namespace qv::template_creation {

// The element the path names. Fails (TemplateGeometryError) with
// "invalid semantic element path {path}" for a path outside the grammar and with
// "semantic path {path} does not resolve to an element" when it leads nowhere or to a
// non-object.
const Json& element_at_semantic_path(const Json& elements, std::string_view path);
Json& element_at_semantic_path(Json& elements, std::string_view path);

// An element together with the list that holds it (its siblings, in stacking order: later ones
// are drawn in front) and the rectangle it may grow within: the stage for a top-level element,
// else (0, 0, width, height) of the nearest ancestor on the path that has a size.
struct ElementContext {
  Json* element = nullptr;
  std::vector<const Json*> siblings;
  Bounds boundary = STAGE_BOUNDS;
};

// Fails like element_at_semantic_path, and with "invalid semantic element path {path}" also
// when a `child` step finds no object or a `children` step finds no list.
ElementContext element_context_at_semantic_path(Json& elements, std::string_view path);

// The top-level index of a path in the grammar ("elements.3.child" -> 3); fails like
// element_at_semantic_path for other paths.
size_t semantic_path_top_level_index(std::string_view path);

// Orders paths by their dot-separated tokens, a numeric token before a word, numbers by value
// (so "elements.2" comes before "elements.10").
bool semantic_path_less(std::string_view a, std::string_view b);
void sort_semantic_paths(std::vector<std::string>& paths);

}  // namespace qv::template_creation
