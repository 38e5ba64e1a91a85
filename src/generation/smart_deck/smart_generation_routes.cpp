/*
 * Serves Smart generation in two forms that share body, deck creation and the per-user limit. The
 * synchronous route waits for its turn, creates the deck row, generates and exports, and answers
 * with the result's links. The asynchronous one takes a place in the same line, stores a deck and
 * a task row, hands the work to the concurrent service and answers with the task. In both, the
 * limit is entered before the deck row is written, and the deck id links the request to the
 * generation code.
 */
#include "generation/smart_deck/smart_generation_routes.hpp"

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/app_data/mcp_links.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/task_models.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "core/tasks/async_task_status.hpp"
#include "core/tasks/concurrent_service.hpp"
#include "core/tasks/task_lease.hpp"
#include "generation/export_cookie_header.hpp"
#include "generation/presentation/task_progress.hpp"
#include "generation/records_api/deck_rows.hpp"
#include "generation/route_failures.hpp"
#include "generation/smart_deck/smart_deck_creation.hpp"
#include "generation/smart_deck/smart_deck_engine.hpp"
#include "generation/smart_deck/smart_generation_request.hpp"
#include "generation/smart_deck/smart_generation_run.hpp"
#include "generation/smart_deck/smart_stream.hpp"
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

constexpr std::string_view SMART_GENERATION_FAILED = "Smart presentation generation failed";

// Both handlers run their whole body inside this wrapper, including the parsing, so unexpected
// failures get the same log label and message.
template <class F>
web::Response answering_smart_failures(F&& handle) {
  return answering_unexpected_failures("[smart.generate] failed", SMART_GENERATION_FAILED, std::forward<F>(handle));
}

web::Response generate_smart_presentation_sync(web::Request& request) {
  return answering_smart_failures([&] {
    const GenerateSmartPresentationRequest body = web::body_record<GenerateSmartPresentationRequest>(request);
    // Held in a local until the handler's lambda returns, so the turn covers generation and export
    // and not just the creation of the row.
    const auto turn = core::USER_GENERATION_LIMIT().acquire_for_current_owner();
    std::string presentation_id;
    {
      // The inner scope closes the session before the long generation starts; only the id is
      // carried out of it.
      auto session = core::db::open_session();
      presentation_id = create_smart_deck_row(body, session).id;
    }
    const auto result =
        generate_and_export_smart_presentation(presentation_id, body.export_as, build_export_cookie_header(request));
    return web::Response::json(200, core::absolute_mcp_result_links(request, records::dump(result)));
  });
}

web::Response generate_smart_presentation_async(web::Request& request) {
  return answering_smart_failures([&] {
    const GenerateSmartPresentationRequest body = web::body_record<GenerateSmartPresentationRequest>(request);
    // In the same line as the synchronous generations, joined before anything is written.
    auto place = std::make_shared<core::PerUserLimit::Place>(core::USER_GENERATION_LIMIT().join_for_current_owner());
    auto session = core::db::open_session();
    const std::string presentation_id = create_smart_deck_row(body, session).id;

    AsyncTaskModel task;
    task.type = std::string(ASYNC_TASK_TYPE_SMART_PRESENTATION_GENERATE);
    task.status = "pending";
    task.message = "Queued for Smart presentation generation";
    // Progress starts at 0 of the resolved count, so a body without n_slides already shows the
    // default total. The deck id in the data lets a client find the deck from the task.
    task.data = presentation_task_progress_data(0, resolve_smart_slide_count(body.n_slides), presentation_id);
    // The claim is set on the task before the insert, so the row is never stored without it.
    core::claim_new_task(task);
    core::db::Table<AsyncTaskModel>::insert(session, task);
    // Read back before the work is queued: if the row cannot be shown, the request fails with 500
    // and no task is started.
    auto stored = core::shown_async_task(session, task.id);
    if (!stored) throw web::HttpError(500, std::string(SMART_GENERATION_FAILED));

    // The task outlives the request: it keeps the caller's owner and export cookie and runs to
    // its end whether or not the client stays.
    core::CONCURRENT_SERVICE().run_task(
        std::chrono::milliseconds(0), "presentation.smart.generate",
        [task_id = task.id, presentation_id, export_as = body.export_as, cookie = build_export_cookie_header(request),
         owner = core::get_current_owner_id(), place] {
          // The shared pointer keeps the closure copyable and allows the move out of a lambda that
          // is not mutable, since the constness of the capture stops at the pointer. The move
          // empties the place, so this closure is meant to run once.
          run_generate_smart_presentation_task(task_id, presentation_id, export_as, cookie, owner, std::move(*place));
        });
    // Answers with the state read before the task was queued, even if the work has begun by now.
    return web::Response::json(200, core::async_task_json(*stored));
  });
}

// Both routes take the same body, so the request schema is fixed here and only the response schema
// varies.
web::RouteDoc smart_doc(std::string summary, std::string operation_id, Json response_schema) {
  web::RouteDoc doc;
  doc.summary = std::move(summary);
  doc.operation_id = std::move(operation_id);
  doc.request_body_schema = records::json_schema<GenerateSmartPresentationRequest>();
  doc.response_schema = std::move(response_schema);
  return doc;
}

}  // namespace

// Needs nothing from the request; the deck comes by value and is moved on, so the stream does not
// depend on an object of the caller.
web::Response smart_stream_response(web::Request&, core::db::PresentationModel deck) {
  return stream_smart_presentation(std::move(deck));
}

void register_smart_generation_routes(web::Router& router) {
  router.post("/generate/smart", generate_smart_presentation_sync,
              smart_doc("Generate Smart Presentation", "generate_smart_presentation",
                        records::json_schema<core::PresentationPathAndEditPath>()));
  router.post("/generate/smart/async", generate_smart_presentation_async,
              smart_doc("Generate Smart Presentation Async", "generate_smart_presentation_async", core::async_task_schema()));
}

}  // namespace qv::generation
