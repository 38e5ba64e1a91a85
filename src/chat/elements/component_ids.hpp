#pragma once
// Component ids that the chat derives from names and descriptions: lower-case snake case, at
// most 80 characters, unique within a slide.
#include <set>
#include <string>
#include <string_view>

namespace qv::chat {

inline constexpr size_t MAX_COMPONENT_ID_LENGTH = 80;

// Trimmed, lower-cased, runs of characters other than a-z and 0-9 turned into "_", outer "_"
// removed; "component" when nothing is left.
std::string normalize_component_id(std::string_view text);
// `base` cut to 80 characters (outer "_" removed), or with the first free suffix "_2", "_3", ...
// within 80 characters; the chosen id is added to `used_ids`.
std::string unique_component_id(std::string_view base, std::set<std::string>& used_ids);

}  // namespace qv::chat
