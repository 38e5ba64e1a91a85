/*
 * Serves the task list and the status of a single task. The list handler parses the query string
 * into an AsyncTaskListQuery, adds a condition for each filter that was given, and answers the
 * rows as a JSON array. The status handler loads one row by id and answers it as an object or with
 * a 404. Both write rows through async_task_json, and registration documents them with the same
 * schema.
 */
#include "core/tasks/async_task_routes.hpp"

#include <nlohmann/json.hpp>

#include "core/app_data/mcp_links.hpp"
#include "core/db/column_subset_query.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/task_models.hpp"
#include "core/tasks/async_task_list_query.hpp"
#include "core/tasks/async_task_status.hpp"
#include "records/errors.hpp"
#include "web/http_error.hpp"
#include "web/router.hpp"

namespace qv::core {

namespace {

using db::AsyncTaskModel;

// Gathers the parameters into one JSON object for the record parser, which also converts texts
// such as "50" to numbers. If a name comes twice, the later value replaces the earlier one.
AsyncTaskListQuery read_list_query(const web::Request& request) {
  Json raw = Json::object();
  for (const auto& [name, value] : request.query_params) raw[name] = value;
  try {
    return records::parse<AsyncTaskListQuery>(raw);
  } catch (const records::ValidationError& e) {
    // Nothing is returned after this call, so raise_validation has to leave by throwing.
    web::raise_validation(e, "query");
  }
}

web::Response list_tasks(web::Request& request) {
  const AsyncTaskListQuery q = read_list_query(request);
  // The request payload is hidden from the answer and can be large: it is not read. The result
  // and the error are answered as stored, carried unread.
  auto query = db::ColumnSubsetQuery<AsyncTaskModel>::without({"payload"});
  query.carried({"error", "data"});
  // Filter values are bound to the ? placeholders and never joined into the SQL text.
  if (q.type) query.where("\"async_tasks\".\"type\" = ?", {*q.type});
  if (q.status) query.where("\"async_tasks\".\"status\" = ?", {std::string(records::enum_text(*q.status))});
  if (auto from = q.lower_bound()) query.where("\"async_tasks\".\"created_at\" >= ?", {*from});
  if (auto to = q.upper_bound()) query.where("\"async_tasks\".\"created_at\" <= ?", {*to});
  // A column name cannot be bound like a value, so it is picked from two fixed texts by the parsed
  // enum. With order_by=updated_at and order=asc the clause becomes "async_tasks"."updated_at"
  // ASC.
  const std::string column = q.order_by == AsyncTaskOrderBy::created_at ? "created_at" : "updated_at";
  query.order_by("\"async_tasks\".\"" + column + "\" " + (q.order == SortOrder::asc ? "ASC" : "DESC"));
  query.limit(q.limit).offset(q.offset);

  // Opened only after the query has been parsed, so a bad request is refused without a session.
  auto session = db::open_session();
  // Starts as an array so that no matching tasks answers [] and not null.
  Json out = Json::array();
  for (const auto& task : query.all(session)) out.push_back(async_task_json(task));
  return web::Response::json(200, out);
}

web::Response task_status(web::Request& request) {
  auto session = db::open_session();
  // Owner-scoped: another user's task is not found.
  auto task = shown_async_task(session, std::string(request.path_param("id")));
  if (!task) throw web::HttpError(404, "No async task found");
  Json out = async_task_json(*task);
  // MCP clients get absolute result links; the list answers data as stored.
  if (!out["data"].is_null() && !out["data"].empty()) out["data"] = absolute_mcp_result_links(request, out["data"]);
  return web::Response::json(200, out);
}

// Repeats by hand the names, defaults and ranges of AsyncTaskListQuery::describe, such as limit 1
// to 200 with default 50. A change in one place needs the same change in the other.
std::vector<web::QueryParamDoc> list_query_docs() {
  const Json timestamp{{"type", "string"}, {"format", "date-time"}};
  return {
      {"type", Json{{"type", "string"}}, false, ""},
      {"status", Json{{"enum", {"pending", "completed", "error"}}, {"type", "string"}}, false, ""},
      {"created_at", timestamp, false, "Only include tasks created at or after this timestamp. Alias for created_at_from."},
      {"created_at_from", timestamp, false, "Only include tasks created at or after this timestamp"},
      {"created_at_to", timestamp, false, "Only include tasks created at or before this timestamp"},
      {"order_by", Json{{"enum", {"created_at", "updated_at"}}, {"type", "string"}, {"default", "created_at"}}, false, ""},
      {"order", Json{{"enum", {"asc", "desc"}}, {"type", "string"}, {"default", "desc"}}, false, ""},
      {"limit", Json{{"type", "integer"}, {"minimum", 1}, {"maximum", 200}, {"default", 50}}, false, ""},
      {"offset", Json{{"type", "integer"}, {"minimum", 0}, {"default", 0}}, false, ""},
  };
}

}  // namespace

void register_async_task_routes(web::Router& router) {
  web::RouteDoc list_doc;
  list_doc.summary = "List Async Tasks";
  list_doc.query_params = list_query_docs();
  list_doc.response_schema = Json{{"type", "array"}, {"items", async_task_schema()}};
  router.get("", list_tasks, list_doc);

  web::RouteDoc status_doc;
  status_doc.summary = "Get Async Task Status";
  status_doc.response_schema = async_task_schema();
  // The name in braces is the one task_status asks path_param for, so the two must stay the same.
  router.get("/status/{id}", task_status, status_doc);
}

}  // namespace qv::core
