#pragma once
// The layout group that slides the chat adds to a deck are filed under.
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr std::string_view DEFAULT_LAYOUT_GROUP = "presentation";

// From the deck's layout payload: its `name` trimmed when that is a non-blank text; else
// "template" for a template layout payload (a `layouts` list); else `fallback`.
std::string resolve_layout_group(const Json& layout_payload, std::string_view fallback = DEFAULT_LAYOUT_GROUP);

}  // namespace qv::chat
