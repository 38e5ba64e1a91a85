/*
 * Writes the slides of a Smart deck to the database while it is generated and again when it is
 * finished. checkpoint_smart_slide stores one slide in its own session; store_finished_smart_deck
 * later works in the caller's session, adds what the checkpoints did not leave there and writes
 * the title. Both identify a slide by deck and index, so a slide stored earlier is updated or
 * kept, not doubled.
 */
#include "generation/smart_deck/smart_deck_store.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/db/column_subset_query.hpp"
#include "core/db/deck_write.hpp"
#include "core/db/engine.hpp"
#include "core/db/param.hpp"
#include "core/db/table.hpp"
#include "generation/records_api/deck_rows.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace {

using core::db::PresentationModel;
using core::db::SlideModel;
using core::db::Table;

// Ordering by id makes the choice repeatable should several rows share an index.
std::optional<SlideModel> stored_slide_at(core::db::DbSession& session, const std::string& presentation_id, long long index) {
  return core::db::Query<SlideModel>()
      .where_eq("presentation", presentation_id)
      .where_eq("index", index)
      .order_by("\"slides\".\"id\"")
      .first(session);
}

}  // namespace

Json default_smart_fonts() { return Json{{"Inter", "/vendor/fonts/inter/inter-latin-400-normal.woff2"}}; }

// Leaves id, deck and index alone, so it serves a new row as well as one that already has its
// place in a deck. The slide type is not stored as a field.
void set_smart_slide_fields(SlideModel& row, const SmartSlide& slide) {
  row.layout_group = std::string(SMART_SLIDE_LAYOUT);
  row.layout = std::string(SMART_SLIDE_LAYOUT);
  row.content = Json{{"title", slide.title}};
  row.html_content = slide.html;
  row.speaker_note = "";
}

SlideModel smart_slide_row(const std::string& presentation_id, long long index, const SmartSlide& slide) {
  SlideModel row;
  row.presentation = presentation_id;
  row.index = index;
  set_smart_slide_fields(row, slide);
  return row;
}

void checkpoint_smart_slide(const std::string& presentation_id, SlideModel& record, long long n_slides, const Json& fonts) {
  auto session = core::db::open_session();
  core::db::DeckWrite transaction(session, presentation_id);
  // A deck deleted while the stream ran stops it here, before a slide is added to nothing.
  if (!core::db::row_exists<PresentationModel>(session, presentation_id)) throw web::HttpError(404, std::string(PRESENTATION_NOT_FOUND));
  if (auto stored = stored_slide_at(session, presentation_id, record.index)) {
    // The caller's record takes the stored id, so that it names the row that really exists. The
    // fields then go the other way, and the row keeps its identity when an index is generated
    // again.
    record.id = stored->id;
    stored->layout_group = record.layout_group;
    stored->layout = record.layout;
    stored->content = record.content;
    stored->html_content = record.html_content;
    stored->speaker_note = record.speaker_note;
    Table<SlideModel>::save(session, *stored);
  } else {
    // The insert works on a copy, so `record` leaves this branch as it came.
    SlideModel row = record;
    Table<SlideModel>::insert(session, row);
  }
  // The update is bound to the current owner, so a background thread needs its owner context in
  // place before it checkpoints.
  Table<PresentationModel>::update_owned(session, presentation_id, core::db::OwnerCondition::current(),
                                         {{"n_slides", n_slides}, {"fonts", core::db::json_param(fonts)}});
  transaction.commit();
}

long long stored_slide_count(const std::string& presentation_id) {
  auto session = core::db::open_session();
  return core::db::Query<SlideModel>().where_eq("presentation", presentation_id).count(session);
}

std::vector<SlideModel> store_finished_smart_deck(core::db::DbSession& session, PresentationModel& presentation,
                                                  const std::vector<SlideModel>& generated, const std::string& title,
                                                  long long n_slides, const Json& fonts) {
  core::db::DeckWrite transaction(session, presentation.id);
  auto row = Table<PresentationModel>::get(session, presentation.id);
  if (!row) throw web::HttpError(404, std::string(PRESENTATION_NOT_FOUND));
  // Replaces the caller's object with the row as it is now; unsaved changes in it are lost, which
  // is why title, count and fonts are set only afterwards.
  presentation = std::move(*row);
  std::vector<SlideModel> stored = slides_of(session, presentation.id);
  for (const auto& slide : generated) {
    // A stored slide wins over a generated one with the same index. Added rows join `stored`, so a
    // repeated index within `generated` is inserted once.
    const bool present = std::any_of(stored.begin(), stored.end(), [&](const SlideModel& s) { return s.index == slide.index; });
    if (present) continue;
    SlideModel row_copy = slide;
    Table<SlideModel>::insert(session, row_copy);
    stored.push_back(std::move(row_copy));
  }
  std::vector<SlideModel> deck;
  // Gaps are skipped rather than filled: with n_slides 4 and slides stored at 0, 1 and 3, the
  // result holds those three in that order and the deck's count becomes 3.
  for (long long index = 0; index < n_slides; ++index) {
    auto it = std::find_if(stored.begin(), stored.end(), [&](const SlideModel& s) { return s.index == index; });
    if (it != stored.end()) deck.push_back(*it);
  }
  presentation.title = title;
  presentation.n_slides = static_cast<long long>(stored.size());  // what the deck holds, not what was asked
  presentation.fonts = fonts;
  Table<PresentationModel>::save(session, presentation);
  transaction.commit();
  return deck;
}

}  // namespace qv::generation
