#include "core/themes/custom_theme_store.hpp"

#include <mutex>
#include <optional>
#include <stdexcept>

#include "core/db/models/settings_models.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"

namespace qv::core {

namespace {

// One lock for every store: changes are short, and a single lock also keeps two first creations
// under one key from adding two rows (the key column is not unique).
std::mutex& store_lock() {
  static std::mutex lock;
  return lock;
}

// Set while this thread holds the lock through a CustomThemesChange.
thread_local bool held_by_this_thread = false;

std::optional<db::KeyValueSqlModel> load_row(db::DbSession& session, const std::string& key) {
  // Ordered so that a store with stray duplicate rows always reads and writes the same one.
  return db::Query<db::KeyValueSqlModel>()
      .where_eq("key", db::Param(key))
      .order_by("\"keyvaluesqlmodel\".\"id\"")
      .first(session);
}

Json themes_of(const std::optional<db::KeyValueSqlModel>& row) {
  if (!row || !row->value.is_object()) return Json::array();
  auto it = row->value.find("themes");
  if (it == row->value.end() || !it->is_array()) return Json::array();
  return *it;  // a deep copy
}

}  // namespace

std::string custom_themes_storage_key(const std::optional<std::string>& owner_id) {
  std::string key(THEMES_STORAGE_KEY);
  if (owner_id) key += ":" + *owner_id;
  return key;
}

std::string current_custom_themes_storage_key() { return custom_themes_storage_key(get_current_owner_id()); }

Json read_custom_themes(db::DbSession& session) {
  return themes_of(load_row(session, current_custom_themes_storage_key()));
}

void change_custom_themes(db::DbSession& session, const std::function<bool(Json& themes)>& change) {
  const std::string key = current_custom_themes_storage_key();
  std::unique_lock<std::mutex> guard;
  std::optional<db::Transaction> tx;
  if (session.in_transaction()) {
    if (!held_by_this_thread)
      throw std::logic_error("A custom theme change inside a transaction needs a CustomThemesChange");
  } else {
    if (!held_by_this_thread) guard = std::unique_lock<std::mutex>(store_lock());
    tx.emplace(session);
  }
  auto row = load_row(session, key);
  Json themes = themes_of(row);
  if (!change(themes)) return;
  const Json value = {{"themes", std::move(themes)}};
  if (row) {
    db::Table<db::KeyValueSqlModel>::update(session, row->id, {{"value", db::json_param(value)}});
  } else {
    db::KeyValueSqlModel fresh;
    fresh.key = key;
    fresh.value = value;
    db::Table<db::KeyValueSqlModel>::insert(session, fresh);
  }
  if (tx) tx->commit();
}

CustomThemesChange::CustomThemesChange() : held_(store_lock()) { held_by_this_thread = true; }

CustomThemesChange::~CustomThemesChange() { held_by_this_thread = false; }

}  // namespace qv::core
