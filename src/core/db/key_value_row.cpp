#include "core/db/key_value_row.hpp"

#include <stdexcept>

#include "core/db/session.hpp"
#include "core/db/table.hpp"

namespace qv::core::db {

bool insert_key_value_if_absent(DbSession& session, const std::string& key, const Json& value) {
  // Both engines know ON CONFLICT; the conflict is the unique key's, so a twin inserted by
  // another server at the same moment wins quietly instead of failing this request.
  return session.execute("INSERT INTO \"keyvaluesqlmodel\" (\"id\", \"key\", \"value\") VALUES (?, ?, ?) "
                         "ON CONFLICT (\"key\") DO NOTHING",
                         {uuid_param(new_uuid()), Param(key), json_param(value)}) > 0;
}

std::optional<KeyValueSqlModel> lock_key_value_row(DbSession& session, const std::string& key) {
  if (!session.in_transaction()) throw std::logic_error("A key-value row is locked inside a transaction");
  if (session.dialect() == Dialect::postgresql)
    (void)session.select_value("SELECT \"id\" FROM \"keyvaluesqlmodel\" WHERE \"key\" = ? FOR UPDATE", {Param(key)});
  return Query<KeyValueSqlModel>().where_eq("key", Param(key)).first(session);
}

void change_key_value(DbSession& session, const std::string& key, const Json& initial,
                      const std::function<bool(Json& value)>& change) {
  std::optional<Transaction> tx;
  if (!session.in_transaction()) tx.emplace(session);
  insert_key_value_if_absent(session, key, initial);
  auto row = lock_key_value_row(session, key);
  if (!row) throw std::runtime_error("The record '" + key + "' could not be read back");
  if (!change(row->value)) return;
  Table<KeyValueSqlModel>::update(session, row->id, {{"value", json_param(row->value)}});
  if (tx) tx->commit();
}

}  // namespace qv::core::db
