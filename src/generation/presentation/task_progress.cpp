/*
 * Moves one task record through its messages, data and final state. Each write changes the record
 * in memory and then saves it through the same guarded commit; with no task it returns at once, so
 * a synchronous run can make the same calls.
 */
#include "generation/presentation/task_progress.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/db/table.hpp"
#include "core/tasks/task_lease.hpp"

namespace qv::generation {

Json presentation_task_progress_data(long long created_slides, long long remaining_slides,
                                     const std::optional<std::string>& presentation_id) {
  // More slides created than planned gives a negative remainder: 5 of 3 is reported as 0
  // remaining, not -2.
  Json data{{"created_slides", std::max(0LL, created_slides)}, {"remaining_slides", std::max(0LL, remaining_slides)}};
  if (presentation_id) data["presentation_id"] = *presentation_id;
  return data;
}

void TaskProgress::commit() {
  // Only while the record is still pending: a task failed meanwhile (a sweep found its lease
  // run out) keeps its failure.
  core::save_running_task(session_, *task_);
}

void TaskProgress::message(std::string_view message) {
  if (!task_) return;
  task_->message = std::string(message);
  commit();
}

void TaskProgress::message_and_data(std::string_view message, Json data) {
  if (!task_) return;
  task_->message = std::string(message);
  task_->data = std::move(data);
  commit();
}

void TaskProgress::data(Json data) {
  if (!task_) return;
  task_->data = std::move(data);
  commit();
}

void TaskProgress::completed(Json data) {
  if (!task_) return;
  task_->status = "completed";
  task_->message = "Presentation generation completed";
  task_->data = std::move(data);
  commit();
}

void TaskProgress::failed(const Json& error) {
  if (!task_) return;
  task_->status = "error";
  task_->message = "Presentation generation failed";
  // The last progress data stays in place, so the error stands beside how far the run had come.
  task_->error = error;
  commit();
}

}  // namespace qv::generation
