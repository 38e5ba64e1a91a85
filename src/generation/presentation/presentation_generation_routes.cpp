/*
 * Answers the generation routes: one runs the pipeline while the client waits, one queues it as a
 * task and answers at once, and one reads a task's state. Both generating routes parse the body,
 * take a place in the same per-user line, open a session and validate, in that order. The
 * background run opens its own session and shares only copied values and its place in line with
 * the request that started it.
 */
#include "generation/presentation/presentation_generation_routes.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/app_data/mcp_links.hpp"
#include "core/db/engine.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "core/records/presentation_records.hpp"
#include "core/streams/sse_stream.hpp"
#include "core/tasks/async_task_status.hpp"
#include "core/tasks/concurrent_service.hpp"
#include "core/tasks/task_lease.hpp"
#include "generation/export_cookie_header.hpp"
#include "generation/presentation/generation_pipeline.hpp"
#include "generation/presentation/request_validation.hpp"
#include "generation/presentation/task_progress.hpp"
#include "generation/route_failures.hpp"
#include "records/errors.hpp"
#include "core/tasks/per_user_limit.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "web/router.hpp"

namespace qv::generation {

namespace {

using core::db::AsyncTaskModel;

constexpr std::string_view GENERATION_FAILED = "Presentation generation failed";

// Covers what is thrown outside the pipeline's own handling, such as in parsing, waiting or
// validation, and gives it the same general message.
template <class F>
web::Response answering_generation_failures(F&& handle) {
  return answering_unexpected_failures("[presentation.generate] failed before the pipeline", GENERATION_FAILED,
                                       std::forward<F>(handle));
}

// Holds the user's turn until the response is built, so the generation counts against the limit
// for its whole length.
web::Response generate_presentation_sync(web::Request& request) {
  return answering_generation_failures([&] {
    GeneratePresentationRequest body = web::body_record<GeneratePresentationRequest>(request);
    // Taken before any database session: a request waiting its turn holds nothing else.
    const auto turn = core::USER_GENERATION_LIMIT().acquire_for_current_owner();
    auto session = core::db::open_session();
    const std::string presentation_id = check_if_api_request_is_valid(body, session);
    GenerationRunOptions options;
    options.export_cookie_header = build_export_cookie_header(request);
    // A client that leaves cancels the run at its next check: nothing is stored, no webhook
    // fires and no answer is sent.
    options.disconnect_checker = [&request] { return request.client_disconnected(); };
    try {
      auto result = generate_presentation_handler(body, presentation_id, options, session);
      // Dereferenced without a check because options.task is not set: the handler then returns a
      // value or throws.
      return web::Response::json(200, core::absolute_mcp_result_links(request, records::dump(*result)));
    } catch (const core::SseCancelled&) {
      return web::Response::client_gone();
    }
  });
}

// Runs on a background thread. Locals end in reverse order, so the session closes before the turn
// is given up, and the lease and the owner scope outlast both.
void run_generate_presentation_task(const GeneratePresentationRequest& body, const std::string& presentation_id,
                                    const std::string& task_id, const std::optional<std::string>& cookie_header,
                                    const std::optional<std::string>& owner_id, core::PerUserLimit::Place place) {
  // Set first, so that the lease, the wait and all database work below run under the caller's
  // owner.
  core::OwnerScope scope(owner_id, false);
  const core::TaskHold held(task_id);  // the lease is kept while the task waits its turn too
  const auto turn = place.wait();
  auto session = core::db::open_session();
  // Read again in this session, since the row was inserted through the request's session, which
  // may have closed long ago.
  auto task = core::db::Table<AsyncTaskModel>::get(session, task_id);
  if (!task) {
    spdlog::warn("[presentation.generate.async] task missing task_id={}", task_id);
    return;
  }
  // A temporary is enough for this message; the pipeline makes its own TaskProgress over the same
  // record.
  TaskProgress(&*task, session)
      .message_and_data("Starting presentation generation",
                        presentation_task_progress_data(0, requested_slide_count(body), presentation_id));
  GenerationRunOptions options;
  // Points into the local optional, which lives until the handler has returned.
  options.task = &*task;
  options.export_cookie_header = cookie_header;
  // The result is not used: the outcome reaches the client through the task record.
  generate_presentation_handler(body, presentation_id, options, session);
}

// The row is inserted before the run is queued, because the run looks it up by id and gives up
// when it finds none.
web::Response generate_presentation_async(web::Request& request) {
  return answering_generation_failures([&] {
    GeneratePresentationRequest body = web::body_record<GeneratePresentationRequest>(request);
    // In the same line as the synchronous generations, joined before anything is written.
    auto place = std::make_shared<core::PerUserLimit::Place>(core::USER_GENERATION_LIMIT().join_for_current_owner());
    auto session = core::db::open_session();
    const std::string presentation_id = check_if_api_request_is_valid(body, session);

    AsyncTaskModel task;
    task.type = std::string(ASYNC_TASK_TYPE_PRESENTATION_GENERATE);
    task.status = "pending";
    task.message = "Queued for generation";
    task.data = presentation_task_progress_data(0, requested_slide_count(body), presentation_id);
    core::claim_new_task(task);
    core::db::Table<AsyncTaskModel>::insert(session, task);
    // Read back the way the status route reads it, so a task that its caller could not look up is
    // answered with 500 and never queued.
    auto stored = core::shown_async_task(session, task.id);
    if (!stored) throw web::HttpError(500, std::string(GENERATION_FAILED));

    // The task outlives the request: it keeps the caller's owner and its export cookie, and
    // runs to completion or failure whether or not the client stays.
    core::CONCURRENT_SERVICE().run_task(
        std::chrono::milliseconds(0), "presentation.generate",
        [body, presentation_id, task_id = task.id, cookie = build_export_cookie_header(request),
         owner = core::get_current_owner_id(), place] {
          // Moves the place out of the shared pointer, so this callable is good for one run only.
          run_generate_presentation_task(body, presentation_id, task_id, cookie, owner, std::move(*place));
        });
    // Uses the row as read before queuing, so the answer shows the task's state at that moment
    // even if the run has already begun.
    return web::Response::json(200, core::async_task_json(*stored));
  });
}

web::Response presentation_generation_status(web::Request& request) {
  auto session = core::db::open_session();
  // Owner-scoped: another user's task reads as absent.
  auto task = core::shown_async_task(session, std::string(request.path_param("id")));
  if (!task) throw web::HttpError(404, "No presentation generation task found");
  Json out = core::async_task_json(*task);
  // Links are rewritten in the answer only, not in the stored row, and only when the data is an
  // object.
  if (out["data"].is_object()) out["data"] = core::absolute_mcp_result_links(request, out["data"]);
  return web::Response::json(200, out);
}

// Both generating routes take the same body, so they differ only in summary and response schema.
web::RouteDoc generate_doc(std::string summary, Json response_schema) {
  web::RouteDoc doc;
  doc.summary = std::move(summary);
  doc.request_body_schema = records::json_schema<GeneratePresentationRequest>();
  doc.response_schema = std::move(response_schema);
  return doc;
}

}  // namespace

void register_presentation_generation_routes(web::Router& router) {
  router.post("/generate", generate_presentation_sync,
              generate_doc("Generate Presentation Sync", records::json_schema<core::PresentationPathAndEditPath>()));
  router.post("/generate/async", generate_presentation_async, generate_doc("Generate Presentation Async", core::async_task_schema()));
  web::RouteDoc status_doc;
  status_doc.summary = "Check Async Presentation Generation Status";
  status_doc.description = "id: ID of the presentation generation task";
  status_doc.response_schema = core::async_task_schema();
  router.get("/status/{id}", presentation_generation_status, status_doc);
}

}  // namespace qv::generation
