#pragma once
// Shared key-value rows, the provider settings row and the cloud link row.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/table.hpp"
#include "core/db/timestamp.hpp"
#include "core/ids/uuid_text.hpp"

namespace qv::core::db {

// Table "keyvaluesqlmodel". One row per key (changed through core/db/key_value_row.hpp); keys of
// one user end in ":" and the user's id.
struct KeyValueSqlModel {
  static constexpr OwnerRule owner_rule = OwnerRule::shared;
  std::string id = new_uuid();
  std::string key;
  Json value;  // an object

  static const TableDef<KeyValueSqlModel>& table();
};

// Table "provider_settings": one row, id 1.
struct ProviderSettings {
  static constexpr OwnerRule owner_rule = OwnerRule::shared;
  long long id = 1;
  Json config = Json::object();
  Timestamp updated_at = get_current_utc_datetime();

  static const TableDef<ProviderSettings>& table();
};

// Table "quorvalen_cloud_provider": one row, id 1.
struct QuorvalenCloudProvider {
  static constexpr OwnerRule owner_rule = OwnerRule::shared;
  long long id = 1;
  std::string issuer;
  std::string subject;
  std::string email;
  std::optional<std::string> access_token_encrypted;
  std::optional<Timestamp> token_expires_at;
  Timestamp created_at = get_current_utc_datetime();
  Timestamp updated_at = get_current_utc_datetime();

  static const TableDef<QuorvalenCloudProvider>& table();
};

}  // namespace qv::core::db
