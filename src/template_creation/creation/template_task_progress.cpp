/*
 * Builds the progress JSON of a template creation task and reads the run's identity back from such
 * JSON. The reader looks for the same keys that the builder writes, so ids and attempt can be
 * carried over although the object is built anew each time. Saving is left to save_running_task,
 * whose result is passed on.
 */
#include "template_creation/creation/template_task_progress.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/db/table.hpp"
#include "core/tasks/task_lease.hpp"

namespace qv::template_creation {

// A key that is missing or of the wrong type leaves its default in place, so a damaged record
// still yields an identity.
TemplateTaskIdentity template_task_identity(const core::db::AsyncTaskModel& task) {
  TemplateTaskIdentity identity;
  identity.async_task_id = task.id;
  const Json& data = task.data;
  if (!data.is_object()) return identity;
  if (auto it = data.find("async_task_id"); it != data.end() && it->is_string() && !it->get<std::string>().empty())
    identity.async_task_id = it->get<std::string>();
  if (auto it = data.find("template_v2_id"); it != data.end() && it->is_string())
    identity.template_v2_id = it->get<std::string>();
  // An attempt of 0 or -3 becomes 1; "3" as text or 2.5 is ignored and leaves 1.
  if (auto it = data.find("attempt"); it != data.end() && it->is_number_integer())
    identity.attempt = std::max(1LL, it->get<long long>());
  return identity;
}

Json _template_task_progress_data(const TemplateTaskIdentity& identity, long long created, long long remaining,
                                  const std::set<long long>* finished, const std::optional<std::string>& name,
                                  const std::optional<std::string>& thumbnail) {
  created = std::max(0LL, created);
  remaining = std::max(0LL, remaining);
  Json statuses = Json::array();
  for (long long i = 0; i < created + remaining; ++i) {
    // Slides may finish out of order: with 2 created, 1 remaining and the set {0, 2}, index 1 is
    // pending. Without a set, index 2 would be.
    const bool done = finished ? finished->count(i) > 0 : i < created;
    statuses.push_back(Json{{"index", i}, {"status", done ? "completed" : "pending"}});
  }
  Json data = Json::object();
  data["async_task_id"] = identity.async_task_id;
  data["template_v2_id"] = identity.template_v2_id;
  data["attempt"] = std::max(1LL, identity.attempt);
  data["created_layouts"] = created;
  data["remaining_layouts"] = remaining;
  data["slide_layout_statuses"] = std::move(statuses);
  data["name"] = name ? Json(*name) : Json(nullptr);
  data["thumbnail"] = thumbnail ? Json(*thumbnail) : Json(nullptr);
  return data;
}

bool commit_template_task(core::db::DbSession& session, core::db::AsyncTaskModel& task) {
  return core::save_running_task(session, task);
}

}  // namespace qv::template_creation
