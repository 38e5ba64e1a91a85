#include "core/tasks/async_task_status.hpp"

#include <nlohmann/json.hpp>

#include "core/db/models/task_models.hpp"

namespace qv::core {

Json INTERRUPTED_TASK_ERROR() {
  return Json{{"status_code", 503},
              {"detail", "The server restarted before this background task completed. Please start a new job."}};
}

Json async_task_json(const db::AsyncTaskModel& task) {
  // The row's JSON leaves out its hidden columns (owner and request payload).
  return db::to_json(task);
}

}  // namespace qv::core
