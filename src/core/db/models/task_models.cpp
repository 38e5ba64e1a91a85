/*
 * Defines the tables for background tasks and for webhook subscriptions, both with an owner column
 * and a generated text id. Each definition is built on first use and then shared by all callers.
 */
#include "core/db/models/task_models.hpp"

namespace qv::core::db {

const TableDef<AsyncTaskModel>& AsyncTaskModel::table() {
  using T = ColumnType;
  using M = AsyncTaskModel;
  // No check constraint guards status, so writers must keep to the known values themselves. A new
  // row has neither runner nor lease_expires_at until some code sets them.
  static const TableDef<M> def = TableBuilder<M>("async_tasks", owner_rule)
      .column("id", &M::id, T::text).primary_key()
      .owner_column(&M::owner_id)
      .column("type", &M::type, T::text).index()
      .column("status", &M::status, T::text).index()
      .column("message", &M::message, T::text)
      .column("error", &M::error, T::json)
      .column("data", &M::data, T::json)
      .column("payload", &M::payload, T::json).stored_last().hidden()
      .column("created_at", &M::created_at, T::timestamp)
      .column("updated_at", &M::updated_at, T::timestamp).on_update_now()
      .column("runner", &M::runner, T::text).hidden()
      .column("lease_expires_at", &M::lease_expires_at, T::timestamp).hidden()
      .build();
  return def;
}

const TableDef<WebhookSubscription>& WebhookSubscription::table() {
  using T = ColumnType;
  using M = WebhookSubscription;
  // Neither url nor event is unique, so one address can subscribe to several events, and even
  // twice to the same one.
  static const TableDef<M> def = TableBuilder<M>("webhook_subscriptions", owner_rule)
      .column("id", &M::id, T::text).primary_key()
      .owner_column(&M::owner_id)
      .column("created_at", &M::created_at, T::timestamp)
      .column("url", &M::url, T::text)
      .column("secret", &M::secret, T::text)
      .column("event", &M::event, T::text).index()
      .build();
  return def;
}

}  // namespace qv::core::db
