/*
 * Serves the HTTP routes that list, show, create, copy, change, delete and export decks. Handlers
 * with input parse it before they open a session, so a malformed request is refused without
 * touching the database. The handlers that copy decks or edit slides hold the deck with a
 * DeckWrite from the first read to its commit. Those that export let the session go out of scope
 * first, because the export reads the deck through the API. Refusals leave as exceptions carrying
 * the HTTP status.
 */
#include "generation/records_api/presentation_routes.hpp"

#include <spdlog/spdlog.h>

#include <map>
#include <nlohmann/json.hpp>

#include "ai/deck_memory/mem0_presentation_memory_service.hpp"
#include "assets/export/export_task_service.hpp"
#include "core/auth/api_keys.hpp"
#include "core/db/column_subset_query.hpp"
#include "core/db/deck_write.hpp"
#include "core/db/engine.hpp"
#include "core/db/table.hpp"
#include "generation/export_cookie_header.hpp"
#include "generation/presentation_with_slides.hpp"
#include "generation/records_api/blank_deck.hpp"
#include "generation/records_api/deck_changes.hpp"
#include "generation/records_api/deck_rows.hpp"
#include "generation/records_api/presentation_list.hpp"
#include "generation/records_api/presentation_requests.hpp"
#include "generation/records_api/slide_inputs.hpp"
#include "generation/records_api/slide_content_edits.hpp"
#include "records/errors.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/route_doc.hpp"
#include "web/router.hpp"

namespace qv::generation {

namespace {

using web::json_route_doc;

using core::db::OwnerCondition;
using core::db::PresentationModel;
using core::db::Query;
using core::db::SlideModel;
using core::db::Table;

// Gathers the parameters into one JSON object so that the query goes through the same record
// parsing as a body. The values are still text at this point: include_slides=false arrives as the
// string "false", and the parse has to make a bool of it.
PresentationListQuery read_list_query(const web::Request& request) {
  Json raw = Json::object();
  for (const auto& [name, value] : request.query_params) raw[name] = value;
  try {
    return records::parse<PresentationListQuery>(raw);
  } catch (const records::ValidationError& e) {
    // Reported as an error of the query, so that the client is pointed to the URL and not to a
    // body.
    web::raise_validation(e, "query");
  }
}

web::Response get_all_presentations(web::Request& request) {
  return presentation_list_response(read_list_query(request));
}

web::Response get_presentation(web::Request& request) {
  const std::string id = path_uuid(request, "id");
  auto session = core::db::open_session();
  // A deck that is absent or belongs to another user ends in the 404 that deck_page_json throws.
  return web::Response::json(200, deck_page_json(session, id));
}

web::Response delete_presentation(web::Request& request) {
  const std::string id = path_uuid(request, "id");
  auto session = core::db::open_session();
  delete_deck(session, id);
  return web::Response::empty(204);
}

// Stores a new deck with its slides in one commit (the caller's, when it has one open) and
// answers it as read back.
Json store_new_deck(core::db::DbSession& session, PresentationModel deck, std::vector<SlideModel> slides) {
  {
    // Stays empty when the caller has a transaction open, as duplicate_presentation does through
    // its DeckWrite; create_blank_presentation comes with none, so one is started here. Committing
    // the caller's early would end its hold on the source deck.
    std::optional<core::db::Transaction> transaction;
    if (!session.in_transaction()) transaction.emplace(session);
    // The count is taken from the rows about to be stored, whatever the deck carried before: three
    // slides give 3.
    deck.n_slides = static_cast<long long>(slides.size());
    Table<PresentationModel>::insert(session, deck);
    for (auto& slide : slides) Table<SlideModel>::insert(session, slide);
    if (transaction) transaction->commit();
  }
  // Uses the same session, so the new rows are found even while the caller's transaction is still
  // uncommitted.
  return deck_page_json(session, deck.id);
}

web::Response duplicate_presentation(web::Request& request) {
  const std::string id = path_uuid(request, "id");
  auto session = core::db::open_session();
  // The source is held while it is copied, so the copy is the deck at one moment, never half of
  // one writer's change.
  core::db::DeckWrite source_held(session, id);
  const auto source = presentation_or_404(session, id);
  // The copy has its key from here on; the slides below need it before the deck is moved away.
  PresentationModel copy = source.get_new_presentation();
  // "Budget" becomes "Budget (Copy)", while a null or empty title stays as it is.
  if (copy.title && !copy.title->empty()) *copy.title += " (Copy)";
  std::vector<SlideModel> slides;
  for (const auto& slide : slides_of(session, id)) slides.push_back(slide.get_new_slide(copy.id));
  Json stored = store_new_deck(session, std::move(copy), std::move(slides));
  // Comes after the page was built, so an exception while storing or reading back leaves the copy
  // uncommitted.
  source_held.commit();
  return web::Response::json(200, stored);
}

// Reads nothing of the deck but its id and title, which is why export_existing_presentation can
// pass one with only those two columns loaded. Using another member here means loading it there as
// well. A null title is passed on as empty text.
core::PresentationPathAndEditPath export_deck(web::Request& request, const PresentationModel& deck,
                                              ExportFormat format) {
  const auto exported = assets::EXPORT_TASK_SERVICE().export_presentation(
      deck.id, deck.title.value_or(""), std::string(export_format_text(format)), build_export_cookie_header(request));
  return core::PresentationPathAndEditPath::from(exported);
}

web::Response export_existing_presentation(web::Request& request) {
  const std::string id = path_uuid(request, "id");
  // The body is optional: without one, export_as takes its default, pptx.
  const auto body = web::body_record_or_empty<ExportPresentationRequest>(request);
  PresentationModel deck;
  {
    // The session goes back to the pool before the export, which reads the deck through the API:
    // here only its key and title are needed.
    auto session = core::db::open_session();
    // The other members are not loaded, so this object must not be saved back as a deck.
    auto named = core::db::ColumnSubsetQuery<PresentationModel>({"id", "title"}).get(session, id);
    if (!named) throw web::HttpError(404, std::string(PRESENTATION_NOT_FOUND));
    deck = std::move(*named);
  }
  try {
    return web::Response::json(200, records::dump(export_deck(request, deck, body.export_as)));
  } catch (const web::HttpError& e) {
    // The deck may have been deleted while it was exported: the runner then finds it gone and
    // fails, and the answer is the one a request after the delete gets, not a runner failure.
    if (e.status >= 500) {
      // The first session was given up before the export, so the check opens its own. It runs only
      // for a status of 500 or more; a lower one, such as a 404, goes straight to the rethrow.
      auto session = core::db::open_session();
      if (!core::db::row_exists<PresentationModel>(session, id)) throw web::HttpError(404, std::string(PRESENTATION_NOT_FOUND));
    }
    // Rethrows the original error unchanged when the deck still exists.
    throw;
  }
}

web::Response create_blank_presentation(web::Request&) {
  auto session = core::db::open_session();
  PresentationModel deck = blank_presentation();
  // Built before the deck is moved into store_new_deck, since the slide takes the deck's id.
  std::vector<SlideModel> slides{blank_deck_slide(deck.id)};
  return web::Response::json(201, store_new_deck(session, std::move(deck), std::move(slides)));
}

web::Response update_presentation(web::Request& request) {
  const auto body = web::body_record_or_empty<UpdatePresentationRequest>(request);
  auto session = core::db::open_session();
  // Holds no logic of its own: the body's id has been checked by the parse, and update_deck makes
  // the change and gives the JSON to answer.
  return web::Response::json(200, update_deck(session, body));
}

web::Response update_presentation_slide(web::Request& request) {
  const auto body = web::body_record_or_empty<UpdateSlideRequest>(request);
  // Both ids are settled before a session is opened; a value that is no UUID ends here with a 422.
  const SlideIds ids = slide_ids_or_422(body.slide);
  auto session = core::db::open_session();
  {
    // The deck named is held; a slide of another deck is refused below, before any write.
    core::db::DeckWrite write(session, ids.presentation);
    auto stored = Table<SlideModel>::get(session, ids.id);
    if (!stored) throw web::HttpError(404, std::string(SLIDE_NOT_FOUND));
    // Compares the parsed key, not the column's raw text, with the deck named in the body. Without
    // this test a caller could hold one deck and write to a slide of another.
    if (core::parse_uuid(stored->presentation) != ids.presentation)
      throw web::HttpError(400, std::string(SLIDE_NOT_IN_PRESENTATION));
    apply_slide_members(*stored, body.slide);
    // A false result means there was no row left to update, which is answered like a slide that
    // was never there.
    if (!Table<SlideModel>::save(session, *stored)) throw web::HttpError(404, std::string(SLIDE_NOT_FOUND));
    write.commit();
  }
  // Read after the commit, so the answer shows the row as stored, not the object changed in
  // memory; a slide deleted in between gives 404.
  auto read_back = Table<SlideModel>::get(session, ids.id);
  if (!read_back) throw web::HttpError(404, std::string(SLIDE_NOT_FOUND));
  return web::Response::json(200, records::dump(SlideRecord::from(*read_back)));
}

web::Response edit_presentation_with_new_content(web::Request& request) {
  const auto body = web::body_record_or_empty<EditPresentationRequest>(request);
  // Declared outside the block because the export needs it after the session and the hold are
  // gone.
  PresentationModel deck;
  {
    auto session = core::db::open_session();
    core::db::DeckWrite write(session, body.presentation_id);
    deck = presentation_or_404(session, body.presentation_id);
    // Replacements and the ids to remove are collected first, so that nothing is written until
    // every slide has been looked at.
    std::vector<std::string> replaced;
    std::vector<SlideModel> added;
    for (const auto& slide : slides_of(session, deck.id)) {
      // Slides are matched by index. With stored slides 0, 1 and 2 and updates for 1 and 7, slide
      // 1 is replaced, 0 and 2 are left alone, and the update for 7 matches nothing and adds no
      // slide.
      const SlideContentUpdate* update = first_update_for(body.slides, slide.index);
      if (!update) continue;
      added.push_back(slide_with_new_content(slide, deck.id, update->content, deck.layout));
      replaced.push_back(slide.id);
    }
    // Removals and insertions share the one commit below, so the old slides cannot be lost without
    // their replacements being stored. Each removed slide has one successor, which keeps the
    // deck's slide count the same.
    for (const auto& id : replaced) Table<SlideModel>::delete_owned(session, id, OwnerCondition::current());
    for (auto& slide : added) Table<SlideModel>::insert(session, slide);
    write.commit();
  }
  // The edit is already committed here: if the export fails, the new slides stay stored.
  return web::Response::json(200, records::dump(export_deck(request, deck, body.export_as)));
}

web::Response derive_presentation_from_existing_one(web::Request& request) {
  const auto body = web::body_record_or_empty<EditPresentationRequest>(request);
  PresentationModel derived;
  {
    auto session = core::db::open_session();
    // As for a copy: the source is held while it is read.
    core::db::DeckWrite source_held(session, body.presentation_id);
    const auto source = presentation_or_404(session, body.presentation_id);
    // Gives the derived deck its own key, which the slides below are built with; the source's rows
    // are only read.
    derived = source.get_new_presentation();
    std::vector<SlideModel> slides;
    for (const auto& slide : slides_of(session, source.id)) {
      const SlideContentUpdate* update = first_update_for(body.slides, slide.index);
      // Every source slide gets a counterpart, unlike in the edit route, where unmatched slides
      // are skipped. One without an update is built from an empty object, not from its old
      // content.
      slides.push_back(slide_with_new_content(slide, derived.id, update ? update->content : Json::object(),
                                              source.layout));
    }
    Table<PresentationModel>::insert(session, derived);
    for (auto& slide : slides) Table<SlideModel>::insert(session, slide);
    source_held.commit();
  }
  // Runs after the commit, so the derived deck remains even when its export fails.
  return web::Response::json(200, records::dump(export_deck(request, derived, body.export_as)));
}

}  // namespace

// Binds each path to its handler and documentation. The schemas used by several routes are built
// once at the top and copied into each document.
void register_presentation_routes(web::Router& router) {
  const Json deck = records::json_schema<PresentationWithSlides>();
  const Json export_result = records::json_schema<core::PresentationPathAndEditPath>();
  const Json edit_body = records::json_schema<EditPresentationRequest>();

  web::RouteDoc all =
      json_route_doc("Get All Presentations", nullptr, records::json_schema<std::vector<PresentationWithSlides>>());
  // Written by hand, so it has to be kept in step with PresentationListQuery: the same two names,
  // the version texts of its enum and the default of true.
  all.query_params = {
      {"version", Json{{"anyOf", {{{"enum", {"v1-standard", "v2-standard"}}, {"type", "string"}}, {{"type", "null"}}}}},
       false, ""},
      {"include_slides", Json{{"type", "boolean"}, {"default", true}}, false, ""}};
  // Listing and reading decks only read rows and write the answer: on an SQLite file they only
  // compute, and run among as many at once as there are cores. So does a caller by an API key
  // this process has checked before (its use is written once a minute at most); a key not met
  // before waits for its Argon2 check, and is not among them.
  web::RouteOptions reads_only;
  // Asked with the request at hand. A request without an authorization header qualifies, as does
  // one whose key was checked before; while reads may wait, none does.
  reads_only.only_computes_for = [](const web::Request& request) {
    if (!core::db::reads_never_wait()) return false;
    const auto authorization = request.header("authorization");
    return !authorization || core::api_key_checked_before(*authorization);
  };
  // The text "all" would also fit the pattern /{id}, where path_uuid refuses it with a 422.
  router.get("/all", get_all_presentations, std::move(all), reads_only);
  router.get("/{id}", get_presentation, json_route_doc("Get Presentation", nullptr, deck), reads_only);
  router.del("/{id}", delete_presentation, json_route_doc("Delete Presentation", nullptr, nullptr, 204));
  router.post("/{id}/duplicate", duplicate_presentation, json_route_doc("Duplicate Presentation", nullptr, deck));

  web::RouteDoc export_doc =
      json_route_doc("Export Existing Presentation", records::json_schema<ExportPresentationRequest>(), export_result);
  // Must be set before the document is moved into the route; it matches the handler, which accepts
  // a missing body.
  export_doc.request_body_required = false;
  router.post("/{id}/export", export_existing_presentation, std::move(export_doc));
  router.post("/create/blank", create_blank_presentation,
              json_route_doc("Create Blank Presentation", nullptr, deck, 201));
  // The deck's id travels in the body for this route and the three after it, not in the path.
  router.patch("/update", update_presentation,
               json_route_doc("Update Presentation", records::json_schema<UpdatePresentationRequest>(), deck));
  router.patch("/slide_update", update_presentation_slide,
               json_route_doc("Update Presentation Slide", records::json_schema<UpdateSlideRequest>(),
                   records::json_schema<SlideRecord>()));
  router.post("/edit", edit_presentation_with_new_content,
              json_route_doc("Edit Presentation With New Content", edit_body, export_result));
  router.post("/derive", derive_presentation_from_existing_one,
              json_route_doc("Derive Presentation From Existing One", edit_body, export_result));
}

}  // namespace qv::generation
