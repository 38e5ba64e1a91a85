/*
 * Defines the accounts table and the API key table, which refers to it twice. Both definitions are
 * built on first use, and the length limits and unique rules given here are part of the schema.
 */
#include "core/db/models/user_models.hpp"

namespace qv::core::db {

const TableDef<User>& User::table() {
  using T = ColumnType;
  // The server defaults fill in a row inserted without those columns: active, verified, not a
  // superuser, and auth_version 1. unique() on admin_slot means that no two users can hold the
  // same slot value.
  static const TableDef<User> def = TableBuilder<User>("user", owner_rule)
      .column("id", &User::id, T::uuid).primary_key()
      .column("username", &User::username, T::text).length(128).unique_index()
      .column("admin_slot", &User::admin_slot, T::text).length(32).unique()
      .column("hashed_password", &User::hashed_password, T::text).length(1024)
      .column("is_active", &User::is_active, T::boolean).server_default(true)
      .column("is_superuser", &User::is_superuser, T::boolean).server_default(false)
      .column("is_verified", &User::is_verified, T::boolean).server_default(true)
      .column("created_at", &User::created_at, T::timestamp)
      .column("auth_version", &User::auth_version, T::integer).server_default(1LL)
      .build();
  return def;
}

const TableDef<ApiKey>& ApiKey::table() {
  using T = ColumnType;
  // user_id and created_by_id are separate references, so the user who made a key can differ from
  // the one it belongs to. A generated id has 16 characters, well within the limit of 64. Expiry
  // and revocation are stored as times and indexed, while last_used_at is not.
  static const TableDef<ApiKey> def = TableBuilder<ApiKey>("api_keys", owner_rule)
      .column("id", &ApiKey::id, T::text).length(64).primary_key()
      .column("secret_hash", &ApiKey::secret_hash, T::text).length(512)
      .column("token_encrypted", &ApiKey::token_encrypted, T::text).length(1024).hidden()
      .column("user_id", &ApiKey::user_id, T::uuid).index().references("user", "id")
      .column("created_by_id", &ApiKey::created_by_id, T::uuid).index().references("user", "id")
      .column("label", &ApiKey::label, T::text).length(120)
      .column("created_at", &ApiKey::created_at, T::timestamp)
      .column("expires_at", &ApiKey::expires_at, T::timestamp).index()
      .column("last_used_at", &ApiKey::last_used_at, T::timestamp)
      .column("revoked_at", &ApiKey::revoked_at, T::timestamp).index()
      .build();
  return def;
}

}  // namespace qv::core::db
