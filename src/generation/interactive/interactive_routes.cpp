/*
 * Connects the outline and presentation routes to the code that does the work. Plain routes read
 * the path and body, open a session, and answer JSON. The two stream routes first load the deck
 * with a short-lived session, so an unknown id is still an ordinary 404, and then hand a closure
 * to client_event_stream together with a second, lazily opened session. Whatever depends on the
 * request is prepared before the closure is returned, because the closure runs later on another
 * thread.
 */
#include "generation/interactive/interactive_routes.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "web/answer_schema.hpp"
#include "ai/deck_memory/mem0_presentation_memory_service.hpp"
#include "core/db/deck_write.hpp"
#include "core/db/engine.hpp"
#include "core/db/table.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "generation/interactive/client_event_stream.hpp"
#include "generation/interactive/interactive_requests.hpp"
#include "generation/interactive/outline_stream.hpp"
#include "generation/interactive/presentation_creation.hpp"
#include "generation/interactive/presentation_prepare.hpp"
#include "generation/interactive/slide_stream.hpp"
#include "generation/interactive/smart_stream_handover.hpp"
#include "generation/interactive/web_search_routing_log.hpp"
#include "generation/outline/outline_text.hpp"
#include "generation/records_api/deck_rows.hpp"
#include "records/errors.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "web/router.hpp"

namespace qv::generation {

namespace {

using core::db::PresentationModel;

web::Response create_presentation_route(web::Request& request) {
  // The body is read before the session is opened, so a malformed request takes no database
  // connection.
  const auto body = web::body_record<CreatePresentationRequest>(request);
  auto session = core::db::open_session();
  return web::Response::json(200, core::db::to_json(create_presentation(body, session)));
}

web::Response get_outline_route(web::Request& request) {
  const std::string id = path_uuid(request, "id");
  auto session = core::db::open_session();
  // The outline only: the deck's layout payload, structure and slides are not read.
  const auto row = core::db::ColumnSubsetQuery<PresentationModel>({"id", "outlines"}).get(session, id);
  // A missing deck and a deck without an outline are answered differently: the first is a 404, the
  // second a 200 with {"slides": []}.
  if (!row) throw web::HttpError(404, std::string(PRESENTATION_NOT_FOUND));
  const auto outline = row->get_presentation_outline();
  return web::Response::json(200, outline ? records::dump(*outline) : Json{{"slides", Json::array()}});
}

web::Response update_outline_route(web::Request& request) {
  const std::string id = path_uuid(request, "id");
  const auto outline = web::body_record<core::PresentationOutlineModel>(request);
  auto session = core::db::open_session();
  // One dump serves the database, the deck memory and the answer, so all three hold the same
  // outline.
  const Json stored = records::dump(outline);
  {
    // The existence check runs inside the write, so the deck it finds is the one being updated. If
    // it throws, the block is left before commit and nothing is stored.
    core::db::DeckWrite write(session, id);
    (void)presentation_or_404(session, id);
    // Slide count and title are derived from the new outline and replaced with it: an outline of 7
    // slides sets n_slides to 7, whatever count was asked at creation. Writing the outline alone
    // would leave the two out of step with it.
    core::db::Table<PresentationModel>::update_owned(
        session, id, core::db::OwnerCondition::current(),
        {{"outlines", core::db::json_param(stored)},
         {"n_slides", static_cast<long long>(outline.slides.size())},
         {"title", presentation_title_from_outline(outline)}});
    write.commit();
  }
  // Placed after the commit, so an update refused with 404 does not reach the deck memory.
  ai::MEM0_PRESENTATION_MEMORY_SERVICE().store_generated_outlines(id, &stored);
  return web::Response::json(200, stored);
}

web::Response stream_outlines_route(web::Request& request) {
  const std::string id = path_uuid(request, "id");
  PresentationModel row;
  {
    // The block closes this session before the stream starts; the row is a copy that outlives it.
    // Keeping the session would hold a connection while the model writes.
    auto session = core::db::open_session();
    row = presentation_or_404(session, id);
  }
  log_web_search_routing("outlines.stream", row.id, row.web_search.value_or(false));
  // Created while the request is still being handled, so a failure here is raised before any
  // event-stream answer exists.
  const std::filesystem::path documents_dir = core::TEMP_FILE_SERVICE().create_scratch_dir();
  // Shared by the closure and the wrapper: the closure works through the same object that the
  // wrapper rolls back and releases, so both must be given this pointer.
  auto session = std::make_shared<StreamDbSession>();
  return client_event_stream(
      [row = std::move(row), documents_dir, session](const core::SseEmit& emit,
                                                     const ai::calls::DisconnectChecker& client_gone) {
        stream_presentation_outlines(row, documents_dir, *session, emit, client_gone);
      },
      std::string(OUTLINE_STREAM_FALLBACK), session);
}

web::Response prepare_presentation_route(web::Request& request) {
  const auto body = web::body_record<PresentationPrepareRequest>(request);
  auto session = core::db::open_session();
  return web::Response::json(200, records::dump(prepare_presentation(body, session)));
}

web::Response stream_presentation_route(web::Request& request) {
  const std::string id = path_uuid(request, "id");
  // Held by pointer so that the closure can be copied without copying the plan, and so that the
  // plan lives as long as the closure does.
  auto plan = std::make_shared<SlideStreamPlan>();
  {
    auto session = core::db::open_session();
    PresentationModel row = presentation_or_404(session, id);
    // Smart decks leave here with the request and the loaded row, before a slide plan, asset
    // services or stream session are made. The check must come before the next line, which moves
    // the row away.
    if (row.generation_mode == "smart") return smart_presentation_stream(request, std::move(row));
    *plan = plan_slide_stream(std::move(row), session);
  }
  // Made here, in the request's owner context: the images land in the owner's folder.
  auto services = std::make_shared<SlideAssetServices>(make_slide_asset_services());
  auto session = std::make_shared<StreamDbSession>();
  // The closure owns its share of plan, services and session, so nothing in it refers to this
  // function's locals after the return.
  return client_event_stream(
      [plan, services, session](const core::SseEmit& emit, const ai::calls::DisconnectChecker& client_gone) {
        stream_presentation_slides(*plan, *services, *session, emit, client_gone);
      },
      std::string(SLIDE_STREAM_FALLBACK), session);
}

// A route without a body passes nullptr, which becomes a null request schema.
web::RouteDoc interactive_doc(std::string summary, Json request_schema, Json response_schema) {
  web::RouteDoc doc;
  doc.summary = std::move(summary);
  doc.request_body_schema = std::move(request_schema);
  doc.response_schema = std::move(response_schema);
  return doc;
}

// Sets the content type in place of a response schema, since the answer is a sequence of frames
// and not one JSON document.
web::RouteDoc event_stream_doc(std::string summary) {
  web::RouteDoc doc;
  doc.summary = std::move(summary);
  doc.response_content_type = "text/event-stream";
  return doc;
}

}  // namespace

void register_outline_routes(web::Router& router) {
  router.get("/stream/{id}", stream_outlines_route, event_stream_doc("Stream Outlines"));
  router.get("/{id}", get_outline_route,
             interactive_doc("Get Outline", nullptr, records::json_schema<core::PresentationOutlineModel>()));
  router.put("/{id}", update_outline_route,
             interactive_doc("Update Outline", records::json_schema<core::PresentationOutlineModel>(),
                             records::json_schema<core::PresentationOutlineModel>()));
}

// The deck row as stored by the create route (its owner left out).
Json created_deck_schema() {
  namespace s = web::answer_schema;
  // The title is nullable because creation sets none. Language and count are plain types since
  // creation stores an empty string and 0 when the request leaves them out.
  return s::object("CreatedPresentation", {{"id", s::text()},
                                           {"content", s::text()},
                                           {"n_slides", s::integer()},
                                           {"language", s::text()},
                                           {"title", s::nullable(s::text())},
                                           {"created_at", s::text()},
                                           {"updated_at", s::text()}});
}

void register_interactive_presentation_routes(web::Router& router) {
  router.post("/create", create_presentation_route,
              interactive_doc("Create Presentation", records::json_schema<CreatePresentationRequest>(), created_deck_schema()));
  router.post("/prepare", prepare_presentation_route,
              interactive_doc("Prepare Presentation", records::json_schema<PresentationPrepareRequest>(),
                              records::json_schema<PresentationPrepareResponse>()));
  router.get("/stream/{id}", stream_presentation_route, event_stream_doc("Stream Presentation"));
}

}  // namespace qv::generation
