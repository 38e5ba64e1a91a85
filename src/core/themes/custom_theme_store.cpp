/*
 * Maps the current owner to one key-value row and hands out the theme list inside it. Reading and
 * changing both build the key from the owner context and unwrap the value through themes_of, so a
 * malformed value counts as an empty list in either case.
 */
#include "core/themes/custom_theme_store.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "core/db/key_value_row.hpp"
#include "core/db/models/settings_models.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"

namespace qv::core {

namespace {

Json themes_of(const Json& value) {
  if (!value.is_object()) return Json::array();
  auto it = value.find("themes");
  if (it == value.end() || !it->is_array()) return Json::array();
  return *it;  // a deep copy
}

}  // namespace

std::string custom_themes_storage_key(const std::optional<std::string>& owner_id) {
  std::string key(THEMES_STORAGE_KEY);
  // Owner "u1" gives "presentation_custom_themes:u1".
  if (owner_id) key += ":" + *owner_id;
  return key;
}

std::string current_custom_themes_storage_key() { return custom_themes_storage_key(get_current_owner_id()); }

Json read_custom_themes(db::DbSession& session) {
  auto row = db::Query<db::KeyValueSqlModel>().where_eq("key", db::Param(current_custom_themes_storage_key())).first(session);
  return row ? themes_of(row->value) : Json::array();
}

void change_custom_themes(db::DbSession& session, const std::function<bool(Json& themes)>& change) {
  db::change_key_value(session, current_custom_themes_storage_key(), Json{{"themes", Json::array()}},
                       [&](Json& value) {
                         Json themes = themes_of(value);
                         // On false the value is left untouched and the refusal is passed on to
                         // change_key_value.
                         if (!change(themes)) return false;
                         // The object is rebuilt around the list, so "themes" is its only key
                         // afterwards.
                         value = Json{{"themes", std::move(themes)}};
                         return true;
                       });
}

}  // namespace qv::core
