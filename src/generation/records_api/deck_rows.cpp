/*
 * Reads decks and slides for the records routes and turns a missing deck or malformed id into an
 * HTTP error. The column lists name just what the answer shows, leaving out the layout payload.
 */
#include "generation/records_api/deck_rows.hpp"

#include <nlohmann/json.hpp>

#include "core/db/table.hpp"
#include "core/ids/uuid_text.hpp"
#include "generation/presentation_with_slides.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"

namespace qv::generation {

using core::db::PresentationModel;
using core::db::SlideModel;

std::string path_uuid(const web::Request& request, std::string_view name) {
  const std::string raw(request.path_param(name));
  // Returns the parser's form of the id, not the raw path text; the error below repeats the raw
  // text as its input.
  if (auto id = core::parse_uuid(raw)) return *id;
  throw web::RequestValidationError(Json::array({{{"type", "uuid_parsing"},
                                                  {"loc", {"path", name}},
                                                  {"msg", "Input should be a valid UUID"},
                                                  {"input", raw}}}));
}

PresentationModel presentation_or_404(core::db::DbSession& session, const std::string& id) {
  auto row = core::db::Table<PresentationModel>::get(session, id);
  if (!row) throw web::HttpError(404, std::string(PRESENTATION_NOT_FOUND));
  return std::move(*row);
}

std::vector<SlideModel> slides_of(core::db::DbSession& session, const std::string& presentation_id) {
  return core::db::Query<SlideModel>()
      .where_eq("presentation", presentation_id)
      .order_by("\"slides\".\"index\", \"slides\".\"id\"")
      .all(session);
}

core::db::ColumnSubsetQuery<PresentationModel> shown_decks() {
  // These names cover every member that presentation_with_slides reads. One added there has to be
  // added here too, or the page would show it without its stored value.
  return std::move(core::db::ColumnSubsetQuery<PresentationModel>(
                       {"id", "version", "content", "n_slides", "language", "title", "created_at", "updated_at", "tone",
                        "verbosity", "generation_mode"})
                       .carried({"fonts", "theme", "community_design_ids"}));
}

core::db::ColumnSubsetQuery<SlideModel> shown_slides() {
  // The same holds for SlideRecord::from and this list.
  return std::move(core::db::ColumnSubsetQuery<SlideModel>(
                       {"id", "presentation", "layout_group", "layout", "index", "html_content", "speaker_note"})
                       .carried({"content", "properties", "ui"}));
}

Json deck_page_json(core::db::DbSession& session, const std::string& id) {
  // The deck is read first, so a missing one answers 404 without a slide query, while a deck
  // without slides answers an empty list.
  auto deck = shown_decks().where_eq("id", id).first(session);
  if (!deck) throw web::HttpError(404, std::string(PRESENTATION_NOT_FOUND));
  const auto slides =
      shown_slides().where_eq("presentation", id).order_by("\"slides\".\"index\", \"slides\".\"id\"").all(session);
  return presentation_with_slides_json(*deck, slides);
}

}  // namespace qv::generation
