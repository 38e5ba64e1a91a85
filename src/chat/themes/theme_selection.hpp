#pragma once
// Which themes the chat offers and which one a query in words picks.
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::core::db {
class DbSession;
}

namespace qv::chat {

// Copies of the five built-ins, then the current owner's custom themes that have a
// data.colors object holding `background`: each with `user` "local" when it has none, and
// skipped when its id (trimmed, lower-cased) is already taken by an earlier theme, so a custom
// theme never shadows a built-in. Custom themes without an id are always added.
Json get_chat_available_themes(core::db::DbSession& session);

// The theme a query picks from `available` (a copy), or null. `current_theme` is the deck's
// theme object or null. In order: an exact id or name; "dark" (or "night", "black"); "light"
// (or "bright", "white"); "another", "different" or "change" (the other darkness than the
// current theme); a theme whose id, name and description contain the query or every word of it.
Json select_theme_for_query(std::string_view query, const Json& available, const Json& current_theme);

}  // namespace qv::chat
