#pragma once
// The progress data of a background template creation task: the run's identity (task id,
// template id, attempt), how many slides are finished, one status per slide, the name and the
// thumbnail. The identity is read back from the record each time progress is written, so a
// retry keeps its template id and counts its attempt.
#include <optional>
#include <set>
#include <string>

#include "core/db/models/task_models.hpp"
#include "core/db/session.hpp"
#include "json/json_fwd.hpp"

namespace qv::template_creation {

struct TemplateTaskIdentity {
  std::string async_task_id;
  std::string template_v2_id;  // may be empty in a damaged record
  long long attempt = 1;
};

// From the record's current data: "async_task_id" (else the record's id), "template_v2_id",
// "attempt" (1 when it is not an integer, never below 1).
TemplateTaskIdentity template_task_identity(const core::db::AsyncTaskModel& task);

// Keys in order: async_task_id, template_v2_id, attempt, created_layouts, remaining_layouts,
// slide_layout_statuses, name, thumbnail. Without `finished`, the first `created` slides count
// as completed.
Json _template_task_progress_data(const TemplateTaskIdentity& identity, long long created, long long remaining,
                                  const std::set<long long>* finished, const std::optional<std::string>& name,
                                  const std::optional<std::string>& thumbnail);

// Writes the record's current fields while it is still pending (core/tasks/task_lease.hpp);
// false when it has left that state and nothing was written.
bool commit_template_task(core::db::DbSession& session, core::db::AsyncTaskModel& task);

}  // namespace qv::template_creation
