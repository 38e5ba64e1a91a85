/*
 * Defines three shared tables, none with an owner column, each built once on the first call of its
 * table(). The first holds many rows told apart by key, while the other two rely on a fixed
 * default id to stay at one row.
 */
#include "core/db/models/settings_models.hpp"

namespace qv::core::db {

const TableDef<KeyValueSqlModel>& KeyValueSqlModel::table() {
  using T = ColumnType;
  using M = KeyValueSqlModel;
  // unique_on makes the database refuse a second row with the same key, so a changed value must
  // update the existing row.
  static const TableDef<M> def = TableBuilder<M>("keyvaluesqlmodel", owner_rule)
      .column("id", &M::id, T::uuid).primary_key()
      .column("key", &M::key, T::text).index()
      .column("value", &M::value, T::json)
      .unique_on({"key"})
      .build();
  return def;
}

const TableDef<ProviderSettings>& ProviderSettings::table() {
  using T = ColumnType;
  using M = ProviderSettings;
  // Every new struct has id 1, so a second plain insert breaks the primary key instead of adding a
  // row. updated_at has no on_update_now(), so writers set it themselves.
  static const TableDef<M> def = TableBuilder<M>("provider_settings", owner_rule)
      .column("id", &M::id, T::integer).primary_key()
      .column("config", &M::config, T::json).not_null()
      .column("updated_at", &M::updated_at, T::timestamp)
      .build();
  return def;
}

const TableDef<QuorvalenCloudProvider>& QuorvalenCloudProvider::table() {
  using T = ColumnType;
  using M = QuorvalenCloudProvider;
  // The token and its expiry are optional members, so the row can exist without either.
  static const TableDef<M> def = TableBuilder<M>("quorvalen_cloud_provider", owner_rule)
      .column("id", &M::id, T::integer).primary_key()
      .column("issuer", &M::issuer, T::text).length(512)
      .column("subject", &M::subject, T::text).length(255)
      .column("email", &M::email, T::text).length(320)
      .column("access_token_encrypted", &M::access_token_encrypted, T::long_text)
      .column("token_expires_at", &M::token_expires_at, T::timestamp)
      .column("created_at", &M::created_at, T::timestamp)
      .column("updated_at", &M::updated_at, T::timestamp).on_update_now()
      .build();
  return def;
}

}  // namespace qv::core::db
