/*
 * Holds what the task routes share: loading one task, its JSON form, the schema of that form, and
 * the error value for interrupted tasks.
 */
#include "core/tasks/async_task_status.hpp"

#include "web/answer_schema.hpp"

#include <nlohmann/json.hpp>

#include "core/db/column_subset_query.hpp"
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

// Unlike the list, this does not carry "data" unread, because the status route looks inside it to
// rewrite links. An empty result becomes that route's 404.
std::optional<db::AsyncTaskModel> shown_async_task(db::DbSession& session, const std::string& id) {
  return db::ColumnSubsetQuery<db::AsyncTaskModel>::without({"payload"}).carried({"error"}).get(session, id);
}

// Describes by hand what async_task_json answers, so a column shown or hidden there must be
// changed here too.
Json async_task_schema() {
  namespace s = web::answer_schema;
  return s::object("AsyncTask", {{"id", s::text()},
                                 {"type", s::text()},
                                 {"status", s::one_of_texts({"pending", "completed", "error"})},
                                 {"message", s::nullable(s::text())},
                                 {"error", s::any()},
                                 {"data", s::any()},
                                 {"created_at", s::text()},
                                 {"updated_at", s::text()}});
}

}  // namespace qv::core
