#pragma once
// The background form's task record: its type, its progress data, and the writes that move it
// through its messages.
#include <optional>
#include <string>
#include <string_view>

#include "core/db/models/task_models.hpp"
#include "core/db/session.hpp"
#include "json/json_fwd.hpp"

namespace qv::generation {

inline constexpr std::string_view ASYNC_TASK_TYPE_PRESENTATION_GENERATE = "presentation.generate";

// {created_slides, remaining_slides (both floored at 0), presentation_id (only when given)}.
Json presentation_task_progress_data(long long created_slides, long long remaining_slides,
                                     const std::optional<std::string>& presentation_id);

// The task of a run, or none for the synchronous form, whose writes are skipped.
class TaskProgress {
 public:
  TaskProgress(core::db::AsyncTaskModel* task, core::db::DbSession& session) : task_(task), session_(session) {}

  bool present() const { return task_ != nullptr; }
  void message(std::string_view message);
  void message_and_data(std::string_view message, Json data);
  void data(Json data);
  void completed(Json data);
  void failed(const Json& error);

 private:
  void commit();
  core::db::AsyncTaskModel* task_;
  core::db::DbSession& session_;
};

}  // namespace qv::generation
