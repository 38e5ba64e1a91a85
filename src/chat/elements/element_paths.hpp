#pragma once
// Element paths: the text address of one element of a slide UI tree that the listing hands to
// the model and the element operations resolve again. Steps are joined by "."; each is `child`
// or one of components[i], elements[i], children[i]
// (e.g. "components[0].elements[1].children[2].child").
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::chat {

// The element object at `path`. Throws ModelFacingError "Invalid element path segment: {step}",
// "Invalid element path index: {step}" or "Path does not resolve to an element.".
Json& resolve_element_path(Json& tree, std::string_view path);
const Json& resolve_element_path(const Json& tree, std::string_view path);

// The id, as text, of the component a path starts in; nullopt for slide-level elements,
// malformed paths, indexes out of range and components without an id.
std::optional<std::string> component_id_for_path(const Json& tree, std::string_view path);

}  // namespace qv::chat
