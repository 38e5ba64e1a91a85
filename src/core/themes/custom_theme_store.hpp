#pragma once
// Each owner's list of named themes, kept as {"themes": [...]} in one key-value row. The theme
// routes and the chat assistant read and change it through these functions only, so every
// change is a read, an edit in memory and a whole write-back inside the row's lock.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::core::db {
class DbSession;
}

namespace qv::core {

inline constexpr std::string_view THEMES_STORAGE_KEY = "presentation_custom_themes";

// THEMES_STORAGE_KEY + ":" + the owner id, or the bare key without an owner.
std::string custom_themes_storage_key(const std::optional<std::string>& owner_id);
// The key for the owner in the current owner context.
std::string current_custom_themes_storage_key();

// A copy of the current owner's theme list, in creation order: empty when there is no row, the
// value is no object, or its "themes" is no list. Never creates a row.
Json read_custom_themes(db::DbSession& session);

// Hands `change` a copy of the current owner's list; when it returns true the whole list is
// written back and committed. The list is one row per owner (its key is unique), made when
// missing by an insert that leaves a twin made meanwhile standing, and read for the change with
// the row locked (FOR UPDATE on PostgreSQL; SQLite's write lock is the transaction's), so two
// changes at once, of any two servers, both survive, including two first creations.
// An exception from `change` leaves the store as it was.
//
// Inside a transaction of the caller's, the change joins it and is committed with it.
void change_custom_themes(db::DbSession& session, const std::function<bool(Json& themes)>& change);

}  // namespace qv::core
