/*
 * Row types for two tables that belong to no single owner: reads of them get no owner condition,
 * so a query for one account's keys must name the user itself. The member initializers give each
 * newly built row a fresh id and the current time.
 */
#pragma once
// Accounts and API keys (shared tables).
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/models/model_ids.hpp"
#include "core/db/table.hpp"
#include "core/db/timestamp.hpp"
#include "core/ids/uuid_text.hpp"

namespace qv::core::db {

// Table "user".
struct User {
  static constexpr OwnerRule owner_rule = OwnerRule::shared;
  std::string id = new_uuid();
  std::string username;
  std::optional<std::string> admin_slot;  // "primary" on the one primary administrator
  std::string hashed_password;
  bool is_active = true;
  bool is_superuser = false;
  bool is_verified = true;
  std::optional<Timestamp> created_at = get_current_utc_datetime();
  long long auth_version = 1;

  static const TableDef<User>& table();
};

// Table "api_keys".
struct ApiKey {
  static constexpr OwnerRule owner_rule = OwnerRule::shared;
  std::string id = new_api_key_id();
  std::string secret_hash;
  std::optional<std::string> token_encrypted;  // hidden
  std::string user_id;
  std::string created_by_id;
  std::string label = "API client";
  Timestamp created_at = get_current_utc_datetime();
  // Starts at the clock's epoch, long past, so code that creates a key has to set a real expiry.
  Timestamp expires_at{};
  std::optional<Timestamp> last_used_at;
  std::optional<Timestamp> revoked_at;

  static const TableDef<ApiKey>& table();
};

}  // namespace qv::core::db
