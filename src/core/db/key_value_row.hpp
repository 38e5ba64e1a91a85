#pragma once
// Key-value rows read, changed and written back. The key is unique, so one key has one row; a
// change takes the row's lock before it reads, so two changes of one key, from any two servers,
// never write back what the other did not see.
#include <functional>
#include <optional>
#include <string>

#include "core/db/models/settings_models.hpp"

namespace qv::core::db {

class DbSession;

// Inserts {key, value} unless a row of that key exists (its value then stays); true when this
// call made the row.
bool insert_key_value_if_absent(DbSession& session, const std::string& key, const Json& value);

// The row of `key`, locked until the caller's transaction ends (FOR UPDATE on PostgreSQL; on
// SQLite an open transaction already holds the database's write lock). Needs a transaction.
std::optional<KeyValueSqlModel> lock_key_value_row(DbSession& session, const std::string& key);

// Hands `change` the row's value (`initial` when there is no row yet); when it returns true,
// the value is written back. In one transaction of its own, or the caller's when one is open.
void change_key_value(DbSession& session, const std::string& key, const Json& initial,
                      const std::function<bool(Json& value)>& change);

}  // namespace qv::core::db
