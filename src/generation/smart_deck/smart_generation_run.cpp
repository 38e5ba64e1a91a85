/*
 * Runs a Smart deck generation with the server itself as the reader of the event stream, then
 * exports the finished deck. Each frame is parsed into a small outcome holding the slides created,
 * whether the deck completed and any error text, and export starts only after a completion event.
 * The background form wraps that run: it waits for its turn, copies slide progress into the task
 * record, and ends by writing either the export's links or the failure. Database sessions are
 * opened for single steps and closed again, so none is held while the model writes.
 */
#include "generation/smart_deck/smart_generation_run.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "assets/export/export_task_service.hpp"
#include "core/http/api_error.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/task_models.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "core/tasks/task_lease.hpp"
#include "generation/presentation/task_progress.hpp"
#include "generation/records_api/deck_rows.hpp"
#include "generation/smart_deck/smart_deck_engine.hpp"
#include "generation/smart_deck/smart_stream.hpp"
#include "records/record.hpp"
#include "web/http_error.hpp"
#include "json/parse.hpp"

namespace qv::generation {

namespace {

using core::db::AsyncTaskModel;
using core::db::Table;

// What the server learns from reading the stream's frames itself.
struct StreamOutcome {
  // Highest slide index seen plus one, so it is a count and not an index.
  long long created = 0;
  bool complete = false;
  // Matters only when no completion event arrived; a completed stream is a success whatever is
  // stored here.
  std::optional<std::string> error;
};

// Splits a frame at line breaks and handles each "data: " line as one JSON event. Other lines,
// payloads that are not objects and unknown event types are skipped, so status, font and metrics
// events pass through without effect.
void read_frame(std::string_view frame, StreamOutcome& outcome, const std::function<void(long long)>& on_created) {
  size_t at = 0;
  while (at < frame.size()) {
    size_t end = frame.find('\n', at);
    if (end == std::string_view::npos) end = frame.size();
    const std::string_view line = frame.substr(at, end - at);
    at = end + 1;
    if (line.substr(0, 6) != "data: ") continue;
    const Json event = qv::json::parse_or_discarded(line.substr(6));
    if (!event.is_object()) continue;
    const std::string type = event.value("type", "");
    if (type == "slide_html") {
      const auto index = event.find("index");
      if (index != event.end() && index->is_number_integer()) {
        // A resumed stream sends its stored slides again, and the maximum keeps the count from
        // falling if an index repeats or comes late. Index 4 gives 5, and a later index 2 leaves
        // it at 5.
        outcome.created = std::max(outcome.created, index->get<long long>() + 1);
        if (on_created) on_created(outcome.created);
      }
    } else if (type == "complete") {
      outcome.complete = true;
    } else if (type == "error") {
      const auto detail = event.find("detail");
      std::string text = detail != event.end() && detail->is_string() ? detail->get<std::string>() : "";
      outcome.error = text.empty() ? "Smart generation failed" : text;
    }
  }
}

// Loads the task afresh for each update and does nothing when the row is gone, so deleting a task
// does not stop the generation.
void update_smart_task_progress(const std::string& task_id, std::string_view message, Json data) {
  auto session = core::db::open_session();
  auto task = Table<AsyncTaskModel>::get(session, task_id);
  if (!task) return;
  task->message = std::string(message);
  task->data = std::move(data);
  core::save_running_task(session, *task);
}

// Keeps the status and detail of an HttpError; every other exception is recorded as the general
// 500 below, its own text going only to the log. A standard exception raised while saving is
// logged and swallowed, because the caller is already handling the first failure.
void record_task_failure(const std::string& task_id, const std::exception_ptr& failure) {
  web::HttpError error(500, "Smart presentation generation failed");
  try {
    std::rethrow_exception(failure);
  } catch (const web::HttpError& e) {
    error = e;
  } catch (...) {
  }
  try {
    auto session = core::db::open_session();
    auto task = Table<AsyncTaskModel>::get(session, task_id);
    if (!task) return;
    task->status = "error";
    task->message = "Smart presentation generation failed";
    task->error = records::dump(core::APIErrorModel::from_exception(std::make_exception_ptr(error)));
    core::save_running_task(session, *task);
  } catch (const std::exception& e) {
    spdlog::error("[smart.generate.async] could not record the failure of task {}: {}", task_id, e.what());
  }
}

}  // namespace

core::PresentationPathAndEditPath generate_and_export_smart_presentation(
    const std::string& presentation_id, ExportFormat export_as, const std::optional<std::string>& export_cookie_header,
    const std::function<void(long long created)>& on_created) {
  core::db::PresentationModel presentation;
  {
    // The scope closes this session before the stream starts, since the stream may run for as long
    // as the model writes.
    auto session = core::db::open_session();
    presentation = presentation_or_404(session, presentation_id);
  }
  StreamOutcome outcome;
  // No client to lose: the run goes on until the stream ends.
  const core::SseStream stream = smart_presentation_events(std::move(presentation), {});
  stream([&](std::string_view frame) { read_frame(frame, outcome, on_created); });
  if (!outcome.complete) throw web::HttpError(500, outcome.error.value_or("Smart generation did not complete"));

  auto session = core::db::open_session();
  // Read again because the stream worked on its own copy of the deck: a title it chose is in the
  // stored row, not in the local variable.
  presentation = presentation_or_404(session, presentation_id);
  const std::string title = presentation.title && !presentation.title->empty() ? *presentation.title : presentation.id;
  return core::PresentationPathAndEditPath::from(assets::EXPORT_TASK_SERVICE().export_presentation(
      presentation_id, title, std::string(export_format_text(export_as)), export_cookie_header));
}

void run_generate_smart_presentation_task(const std::string& task_id, const std::string& presentation_id,
                                          ExportFormat export_as, const std::optional<std::string>& export_cookie_header,
                                          const std::optional<std::string>& owner_id, core::PerUserLimit::Place place) {
  // Set before any row is touched, so the reads and writes below, and those of the stream, run
  // under the task's owner.
  core::OwnerScope scope(owner_id, false);
  const core::TaskHold held(task_id);  // the lease is kept while the task waits its turn too
  const auto turn = place.wait();
  try {
    long long count = 0;
    {
      auto session = core::db::open_session();
      auto task = Table<AsyncTaskModel>::get(session, task_id);
      auto presentation = Table<core::db::PresentationModel>::get(session, presentation_id);
      if (!task || !presentation) return;
      // The same function the stream uses to fix its slide count, so the progress total agrees
      // with the number of slides asked for.
      count = resolve_smart_slide_count(presentation->n_slides);
    }
    update_smart_task_progress(task_id, "Starting Smart presentation generation",
                               presentation_task_progress_data(0, count, presentation_id));
    const auto result = generate_and_export_smart_presentation(
        presentation_id, export_as, export_cookie_header, [&](long long created) {
          // With a count of 8 and 3 slides created, the record shows 3 done and 5 left.
          update_smart_task_progress(task_id, "Generating Smart presentation slides",
                                     presentation_task_progress_data(created, count - created, presentation_id));
        });

    auto session = core::db::open_session();
    auto task = Table<AsyncTaskModel>::get(session, task_id);
    if (!task) return;
    // Completion reports the full count with nothing left, whatever the last slide event said, and
    // the export's links are added to the same object.
    Json data = presentation_task_progress_data(count, 0, presentation_id);
    data["path"] = result.path;
    data["edit_path"] = result.edit_path;
    data["export_as"] = std::string(export_format_text(export_as));
    task->status = "completed";
    task->message = "Smart presentation generation completed";
    task->data = std::move(data);
    core::save_running_task(session, *task);
  } catch (...) {
    // Rethrown only to learn the type for the log line. Once this inner block is left, the outer
    // exception is the current one again, which is what the call after it records.
    try {
      throw;
    } catch (const std::exception& e) {
      spdlog::error("[smart.generate.async] task {} failed: {}", task_id, e.what());
    } catch (...) {
      spdlog::error("[smart.generate.async] task {} failed", task_id);
    }
    record_task_failure(task_id, std::current_exception());
  }
}

}  // namespace qv::generation
