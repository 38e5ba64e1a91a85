#pragma once
// Async task records and webhook subscriptions (owner-scoped).
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/models/model_ids.hpp"
#include "core/db/table.hpp"
#include "core/db/timestamp.hpp"

namespace qv::core::db {

// Table "async_tasks".
struct AsyncTaskModel {
  static constexpr OwnerRule owner_rule = OwnerRule::owned;
  std::string id = new_task_id();
  std::optional<std::string> owner_id;
  std::string type;
  std::string status;  // "pending", "completed" or "error"
  std::optional<std::string> message;
  Json error;
  Json data;
  Json payload;  // hidden
  Timestamp created_at = get_current_utc_datetime();
  Timestamp updated_at = get_current_utc_datetime();
  // The server that runs the task while it is pending, and until when it has promised to write
  // again (core/tasks/task_lease.hpp); hidden.
  std::optional<std::string> runner;
  std::optional<Timestamp> lease_expires_at;

  static const TableDef<AsyncTaskModel>& table();
};

// Table "webhook_subscriptions".
struct WebhookSubscription {
  static constexpr OwnerRule owner_rule = OwnerRule::owned;
  std::string id = new_webhook_id();
  std::optional<std::string> owner_id;
  Timestamp created_at = get_current_utc_datetime();
  std::string url;
  std::optional<std::string> secret;
  std::string event;

  static const TableDef<WebhookSubscription>& table();
};

}  // namespace qv::core::db
