/*
 * Turns the slides of a request into rows of one deck, one slide at a time: ids are parsed,
 * duplicates refused, the present holder of the id looked up, and only then are the remaining
 * members copied. Refusals leave as exceptions, so a caller gets the complete list or nothing. The
 * database is only read here; storing the rows is left to the caller.
 */
#include "generation/records_api/slide_inputs.hpp"

#include <nlohmann/json.hpp>
#include <set>

#include "core/db/param.hpp"
#include "core/owner/owner_context.hpp"
#include "core/ids/uuid_text.hpp"
#include "generation/smart_slide/smart_html_store.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace {

// Empty both for a value that is not a string and for text that is no UUID, so a caller that
// accepts an absent id must test for null first.
std::optional<std::string> uuid_of(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return core::parse_uuid(value.get<std::string>());
}

[[noreturn]] void refuse_ids() { throw web::HttpError(422, std::string(SLIDE_IDS_NOT_UUIDS)); }

// The one judgment of HTML stored as given; its refusal is the client's 422.
std::optional<std::string> clean_html(const std::optional<std::string>& html) {
  if (!html) return std::nullopt;
  try {
    return smart_slide_html_to_store(*html);
  } catch (const SmartHtmlNotStored& e) {
    throw web::HttpError(422, e.what());
  }
}

// Who holds this slide id, whoever owns it: the unfiltered look-up is what keeps a client from
// taking over (or clashing with) a row it cannot see.
struct Holder {
  std::string presentation;
  std::optional<std::string> owner;
};

std::optional<Holder> holder_of(core::db::DbSession& session, const std::string& slide_id) {
  auto row = session.select_one("SELECT \"presentation\", \"owner_id\" FROM \"slides\" WHERE \"id\" = ?",
                                {core::db::uuid_param(slide_id)}, 2);
  if (!row) return std::nullopt;
  Holder h;
  // A presentation that is null or unreadable becomes "", which matches no real deck id, so
  // slides_for_deck refuses the slide.
  if ((*row)[0]) h.presentation = core::parse_uuid(*(*row)[0]).value_or("");
  if ((*row)[1]) h.owner = core::parse_uuid(*(*row)[1]);
  return h;
}

// With a current owner, a row that has none does not match. Both ids go through parse_uuid, so
// they are compared in one form.
bool same_owner(const std::optional<std::string>& row_owner) {
  const auto current = core::get_current_owner_id();
  if (!current) return true;  // without an owner every row is the caller's
  return row_owner && core::parse_uuid(*current) == row_owner;
}

}  // namespace

SlideIds slide_ids_or_422(const SlideInput& slide) {
  auto id = uuid_of(slide.id);
  auto presentation = uuid_of(slide.presentation);
  if (!id || !presentation) refuse_ids();
  return {*id, *presentation};
}

std::vector<core::db::SlideModel> slides_for_deck(core::db::DbSession& session, const std::string& deck_id,
                                                  const std::vector<SlideInput>& slides) {
  std::vector<core::db::SlideModel> rows;
  std::set<std::string> seen;
  for (const auto& given : slides) {
    core::db::SlideModel row;
    if (!given.id.is_null()) {
      auto id = uuid_of(given.id);
      if (!id) refuse_ids();
      row.id = *id;
    }
    if (!given.presentation.is_null()) {
      auto presentation = uuid_of(given.presentation);
      if (!presentation) refuse_ids();
      if (*presentation != deck_id) throw web::HttpError(400, std::string(SLIDE_NOT_IN_PRESENTATION));
    }
    // The set holds parsed ids, not the client's text, and it covers this request only; the
    // look-up below covers stored rows.
    if (!seen.insert(row.id).second) throw web::HttpError(400, std::string(SLIDE_IDS_NOT_UNIQUE));
    if (auto holder = holder_of(session, row.id); holder && (holder->presentation != deck_id || !same_owner(holder->owner)))
      throw web::HttpError(400, std::string(SLIDE_NOT_IN_PRESENTATION));
    row.presentation = deck_id;
    row.index = given.index;
    apply_slide_members(row, given);
    rows.push_back(std::move(row));
  }
  return rows;
}

// This replaces rather than merges: html_content absent from `from` clears the slide's HTML. It
// can throw the 422 of clean_html after earlier members are already written, so `slide` should not
// be stored then.
void apply_slide_members(core::db::SlideModel& slide, const SlideInput& from) {
  slide.layout_group = from.layout_group;
  slide.layout = from.layout;
  slide.content = from.content;
  slide.html_content = clean_html(from.html_content);
  slide.speaker_note = from.speaker_note;
  slide.properties = from.properties;
  slide.ui = from.ui;
}

}  // namespace qv::generation
