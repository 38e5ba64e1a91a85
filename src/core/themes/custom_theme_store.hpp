#pragma once
// Each owner's list of named themes, kept as {"themes": [...]} in one key-value row. The theme
// routes and the chat assistant read and change it through these functions only, so every
// change is a read, an edit in memory and a whole write-back that no other change interleaves.
#include <functional>
#include <mutex>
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
// written back (the row is created if there was none) and committed. Changes of the store are
// serialised within the process, so two at once both survive, including two first creations.
// An exception from `change` leaves the store as it was.
//
// Inside a transaction of the caller's, the change joins it and is committed with it; the caller
// must then hold a CustomThemesChange, taken before its transaction began (the store's lock is
// always taken before the database's write lock, never while holding it).
void change_custom_themes(db::DbSession& session, const std::function<bool(Json& themes)>& change);

// The store's lock, held by this thread while it lives, for a theme change committed together
// with other writes.
class CustomThemesChange {
 public:
  CustomThemesChange();
  ~CustomThemesChange();
  CustomThemesChange(const CustomThemesChange&) = delete;
  CustomThemesChange& operator=(const CustomThemesChange&) = delete;

 private:
  std::unique_lock<std::mutex> held_;
};

}  // namespace qv::core
