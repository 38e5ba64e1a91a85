#include "core/tasks/fail_interrupted_async_tasks.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "core/db/models/task_models.hpp"
#include "core/tasks/async_task_status.hpp"
#include "core/tasks/task_lease.hpp"

namespace qv::core {

long long fail_interrupted_async_tasks(db::DbSession& session) {
  using db::AsyncTaskModel;
  const std::string pending(records::enum_text(AsyncTaskStatus::PENDING));
  // This server's own records were left by its earlier run; a record without a runner was
  // written before records named one; an expired lease marks a server that is gone. Records
  // that another live server holds are its own to finish.
  const db::Where interrupted{
      "\"async_tasks\".\"status\" = ? AND (\"async_tasks\".\"runner\" IS NULL OR \"async_tasks\".\"runner\" = ? OR "
      "\"async_tasks\".\"lease_expires_at\" IS NULL OR \"async_tasks\".\"lease_expires_at\" < ?)",
      {pending, this_task_runner(), db::Param(db::get_current_utc_datetime())}};
  db::Transaction tx(session);
  const auto count =
      db::Query<AsyncTaskModel>().where(interrupted.condition, interrupted.params).count(session);
  if (count == 0) return 0;
  const long long changed = db::Table<AsyncTaskModel>::update_where(
      session, db::OwnerCondition::unrestricted(), interrupted,
      {{"status", std::string(records::enum_text(AsyncTaskStatus::ERROR))},
       {"message", "Background task interrupted by server restart"},
       {"error", db::json_param(INTERRUPTED_TASK_ERROR())},
       {"lease_expires_at", db::Param()}});
  tx.commit();
  spdlog::warn("Marked {} interrupted background task(s) as failed", changed);
  return changed;
}

}  // namespace qv::core
