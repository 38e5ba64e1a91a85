#include "core/tasks/fail_interrupted_async_tasks.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "core/db/models/task_models.hpp"
#include "core/tasks/async_task_status.hpp"

namespace qv::core {

long long fail_interrupted_async_tasks(db::DbSession& session) {
  using db::AsyncTaskModel;
  const std::string pending(records::enum_text(AsyncTaskStatus::PENDING));
  const db::Where is_pending{"\"async_tasks\".\"status\" = ?", {pending}};
  db::Transaction tx(session);
  const auto count = db::Query<AsyncTaskModel>().where(is_pending.condition, is_pending.params).count(session);
  if (count == 0) return 0;
  const auto now = db::get_current_utc_datetime();
  const long long changed = db::Table<AsyncTaskModel>::update_where(
      session, db::OwnerCondition::unrestricted(), is_pending,
      {{"status", std::string(records::enum_text(AsyncTaskStatus::ERROR))},
       {"message", "Background task interrupted by server restart"},
       {"error", db::json_param(INTERRUPTED_TASK_ERROR())},
       {"updated_at", now}});
  tx.commit();
  spdlog::warn("Marked {} interrupted background task(s) as failed", changed);
  return changed;
}

}  // namespace qv::core
