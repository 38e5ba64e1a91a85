/*
 * Writes cloud decks into the local presentations and slides tables and answers small lookups on
 * them. A create answer yields a deck row without slides; a completion payload later fills that
 * row, or makes it, and replaces its slides in one transaction. Deck rows are looked up by id
 * across all owners and the owner is compared afterwards, so another user's row is recognised and
 * refused instead of looking like a missing one. Payload fields go through small readers that
 * treat a value of the wrong type as absent.
 */
#include "ai/cloud_proxy/cloud_mirror.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "ai/cloud_proxy/mirrored_html_cleaner.hpp"
#include "core/db/column_subset_query.hpp"
#include "core/db/deck_write.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "core/ids/uuid_text.hpp"
#include "util/utf8.hpp"

namespace qv::ai::cloud_proxy {

namespace db = core::db;

namespace {

constexpr const char* MIRRORED_VERSION = "v2-standard";

// The pointer refers into `object`, so it must not outlive it. A value that is not an object gives
// null instead of an exception.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An empty text is returned as a value; only a missing key or another type gives none, so an empty
// text also stops a fallback.
std::optional<std::string> mirror_text(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Only JSON integers count: 5 is taken, while 5.0 and "5" give none.
std::optional<long long> whole_number_of(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  return v->get<long long>();
}

Json object_or_null(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v && v->is_object() ? *v : Json(nullptr);
}

// `absent` applies only when the key is missing; an explicit null is false. With `absent` true, {}
// gives true, while null, 0, "" and [] give false, and any non-empty text gives true, even
// "false".
bool truth_of(const Json& object, const char* key, bool absent) {
  const Json* v = member(object, key);
  if (!v) return absent;
  if (v->is_null()) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0.0;
  if (v->is_string()) return !v->get<std::string>().empty();
  return !v->empty();
}

bool is_mode(const std::optional<std::string>& mode) { return mode && (*mode == "smart" || *mode == "standard"); }

// Ids are compared after parsing rather than as written. An ownerless row matches only an
// ownerless caller.
bool same_owner(const std::optional<std::string>& row_owner, const std::optional<std::string>& owner) {
  if (!row_owner || !owner) return !row_owner && !owner;
  return core::parse_uuid(*row_owner) == core::parse_uuid(*owner);
}

// Reads see every row here: the owner is compared by the caller.
std::optional<db::PresentationModel> any_presentation(db::DbSession& session, const std::string& id) {
  // Lifts the owner filter for this one read; the caller's own scope is meant to cover its writes.
  core::OwnerScope everyone(std::nullopt, true);
  return db::Table<db::PresentationModel>::get(session, id);
}

db::OwnerCondition owner_condition(const std::optional<std::string>& owner) {
  return db::OwnerCondition::exactly(owner);
}

void refuse_foreign(const std::string& id) {
  spdlog::error("Refusing to overwrite another user's local presentation: {}", id);
}

// Blank HTML does not count, so empty fields cannot make a deck smart.
bool slide_has_html(const Json& item) {
  for (const char* key : {"html_content", "html"})
    if (auto text = mirror_text(item, key); text && !util::utf8::is_blank(*text)) return true;
  return false;
}

// The first usable source wins: the payload's "type", its "generation_mode", the caller's mode,
// then any slide with HTML. For example, type "deck" with generation_mode "smart" gives "smart",
// because an unknown word is passed over.
std::string resolved_mode(const Json& payload, const std::optional<std::string>& given) {
  for (const char* key : {"type", "generation_mode"})
    if (auto mode = mirror_text(payload, key); is_mode(mode)) return *mode;
  if (is_mode(given)) return *given;
  if (const Json* slides = member(payload, "slides"); slides && slides->is_array())
    for (const auto& item : *slides)
      if (item.is_object() && slide_has_html(item)) return "smart";
  return "standard";
}

// Looks across all owners, because an id held by another user's slide is just as unavailable for
// an insert.
bool slide_id_taken(db::DbSession& session, const std::string& id) {
  core::OwnerScope everyone(std::nullopt, true);
  return db::row_exists<db::SlideModel>(session, id);
}

db::SlideModel slide_row(const Json& item, std::size_t position, const std::string& deck_id,
                         const std::optional<std::string>& owner) {
  db::SlideModel slide;
  // A missing or unparsable id gets a new one, so the slide is kept.
  slide.id = uuid_of(item.value("id", Json())).value_or(core::new_uuid());
  slide.owner_id = owner;
  // A mirrored slide always belongs to the deck being mirrored: a slide item naming another
  // deck (possibly another user's) is not attached there.
  slide.presentation = deck_id;
  // "html_content" wins whenever it is a text, even an empty one; "html" is read only without it.
  auto html = mirror_text(item, "html_content");
  if (!html) html = mirror_text(item, "html");
  // Taken before the cleaning, so the default layout follows what the cloud sent and not what the
  // cleaner leaves.
  const bool with_html = html.has_value();
  slide.html_content = cleaned_mirrored_html(html);
  slide.layout_group = mirror_text(item, "layout_group").value_or(with_html ? "smart-html" : "cloud");
  slide.layout = mirror_text(item, "layout").value_or(with_html ? "smart-html" : "cloud");
  // Without an index of its own, a slide takes its place in the payload's list, counted from 0.
  slide.index = whole_number_of(item, "index").value_or(static_cast<long long>(position));
  const Json* content = member(item, "content");
  // Content falls back to an empty object, whereas properties and ui fall back to null.
  slide.content = content && content->is_object() ? *content : Json::object();
  slide.speaker_note = mirror_text(item, "speaker_note");
  slide.properties = object_or_null(item, "properties");
  slide.ui = object_or_null(item, "ui");
  return slide;
}

}  // namespace

std::optional<std::string> uuid_of(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return core::parse_uuid(value.get<std::string>());
}

void persist_cloud_presentation_created(const std::optional<std::string>& owner_id, const Json& request,
                                        const Json& cloud) {
  std::optional<std::string> id;
  // A non-null "id" decides alone: if it is no UUID, "presentation_id" is not tried and nothing is
  // written.
  if (const Json* v = member(cloud, "id"); v && !v->is_null()) id = uuid_of(*v);
  else if (const Json* p = member(cloud, "presentation_id")) id = uuid_of(*p);
  if (!id) {
    spdlog::warn("Cloud create response did not include a valid presentation id");
    return;
  }
  // The cloud's count comes before the requested one and negative counts are passed over: -1 from
  // the cloud and 8 from the request give 8. Without a usable count it stays 0.
  long long n_slides = 0;
  for (const Json* source : {&cloud, &request})
    if (auto n = whole_number_of(*source, "n_slides"); n && *n >= 0) {
      n_slides = *n;
      break;
    }
  const auto requested_mode = mirror_text(request, "generation_mode");
  const std::string mode = is_mode(requested_mode) ? *requested_mode : "standard";

  auto session = db::open_session();
  core::OwnerScope scope(owner_id, false);
  if (auto existing = any_presentation(session, *id)) {
    if (!same_owner(existing->owner_id, owner_id)) return refuse_foreign(*id);
    // Only the mode is updated, so the content, title and other fields that a completion may
    // already have written survive a late create answer.
    db::Table<db::PresentationModel>::update_owned(session, *id, owner_condition(owner_id),
                                                   {{"generation_mode", db::Param(mode)}});
    return;
  }
  db::PresentationModel row;
  row.id = *id;
  row.owner_id = owner_id;
  row.version = MIRRORED_VERSION;
  // The cloud's text comes first, then the request's, then an empty text.
  row.content = mirror_text(cloud, "content").value_or(mirror_text(request, "content").value_or(""));
  row.language = mirror_text(cloud, "language").value_or(mirror_text(request, "language").value_or(""));
  row.n_slides = n_slides;
  row.title = mirror_text(cloud, "title");
  row.tone = mirror_text(cloud, "tone");
  if (!row.tone) row.tone = mirror_text(request, "tone");
  row.verbosity = mirror_text(cloud, "verbosity");
  if (!row.verbosity) row.verbosity = mirror_text(request, "verbosity");
  Json files = Json::array();
  // Entries that are not texts are dropped, and a list with nothing left is stored as null.
  if (const Json* paths = member(request, "file_paths"); paths && paths->is_array())
    for (const auto& path : *paths)
      if (path.is_string()) files.push_back(path);
  row.file_paths = files.empty() ? Json(nullptr) : files;
  row.instructions = mirror_text(request, "instructions");
  row.include_table_of_contents = truth_of(request, "include_table_of_contents", false);
  // The title slide is the one option that counts as wanted when the request does not mention it.
  row.include_title_slide = truth_of(request, "include_title_slide", true);
  row.web_search = truth_of(request, "web_search", false);
  row.generation_mode = mode;
  const Json* design_ids = member(request, "community_design_ids");
  row.community_design_ids = design_ids && design_ids->is_array() ? *design_ids : Json(nullptr);
  db::Table<db::PresentationModel>::insert(session, row);
}

bool persist_cloud_presentation_complete(const std::optional<std::string>& owner_id, const Json& payload,
                                         const std::optional<std::string>& generation_mode) {
  const auto id = uuid_of(payload.is_object() ? payload.value("id", Json()) : Json());
  const Json* slides = member(payload, "slides");
  // An empty slide list is valid and leaves the deck without slides; a missing one stops here,
  // before the database is opened.
  if (!id || !slides || !slides->is_array()) {
    spdlog::warn("Cloud completion payload is missing presentation data");
    return false;
  }
  const std::string mode = resolved_mode(payload, generation_mode);
  auto session = db::open_session();
  core::OwnerScope scope(owner_id, false);
  // The mirrored deck replaces the local one's slides: one writer of the deck, like every other.
  db::DeckWrite transaction(session, *id);
  // Read after the deck write has begun, so the owner check and the choice between insert and save
  // rest on the row this writer is about to change.
  auto row = any_presentation(session, *id);
  const bool is_new = !row;
  if (row && !same_owner(row->owner_id, owner_id)) {
    refuse_foreign(*id);
    return false;
  }
  if (!row) {
    row.emplace();
    row->id = *id;
    row->version = MIRRORED_VERSION;
    row->content = mirror_text(payload, "content").value_or("");
    row->language = mirror_text(payload, "language").value_or("");
  }
  row->generation_mode = mode;
  // Content and language keep their stored values when the payload lacks them. Title, tone,
  // verbosity, theme and fonts below are replaced regardless, and become null when absent.
  if (auto content = mirror_text(payload, "content")) row->content = *content;
  if (auto language = mirror_text(payload, "language")) row->language = *language;
  // The fallback is the length of the list, including entries that are skipped below for not being
  // objects.
  row->n_slides = whole_number_of(payload, "n_slides").value_or(static_cast<long long>(slides->size()));
  row->title = mirror_text(payload, "title");
  row->tone = mirror_text(payload, "tone");
  row->verbosity = mirror_text(payload, "verbosity");
  row->theme = object_or_null(payload, "theme");
  row->fonts = object_or_null(payload, "fonts");
  row->owner_id = owner_id;

  // Has to come before the inserts: while the deck's old slides exist, their ids count as taken,
  // and each slide mirrored again would get a new id instead of keeping its own.
  db::Table<db::SlideModel>::delete_where(session, owner_condition(owner_id),
                                          {"\"slides\".\"presentation\" = ?", {db::uuid_param(*id)}});
  if (is_new) db::Table<db::PresentationModel>::insert(session, *row);
  else db::Table<db::PresentationModel>::save(session, *row);
  std::vector<std::string> written;
  for (std::size_t position = 0; position < slides->size(); ++position) {
    const Json& item = (*slides)[position];
    // Skipped entries still use up a position, so [slide, null, slide] gives the default indexes 0
    // and 2.
    if (!item.is_object()) continue;
    db::SlideModel slide = slide_row(item, position, *id, owner_id);
    // Insert only: an id that another row already holds (another deck, another user, or a
    // repeat in this payload) gets a fresh one instead of touching that row.
    if (std::find(written.begin(), written.end(), slide.id) != written.end() || slide_id_taken(session, slide.id))
      slide.id = core::new_uuid();
    written.push_back(slide.id);
    db::Table<db::SlideModel>::insert(session, slide);
  }
  // The removal of the old slides and all the inserts take effect together here; the early return
  // for another owner's row leaves without a commit.
  transaction.commit();
  return true;
}

std::optional<std::string> get_local_presentation_generation_mode(const std::optional<std::string>& owner_id,
                                                                  const std::string& presentation_id) {
  auto session = db::open_session();
  auto row = any_presentation(session, presentation_id);
  if (!row || !same_owner(row->owner_id, owner_id)) return std::nullopt;
  // Any stored mode other than "smart" is reported as "standard".
  return row->generation_mode == "smart" ? "smart" : "standard";
}

std::optional<std::string> get_local_slide_presentation_id(const std::optional<std::string>& owner_id,
                                                           const std::string& slide_id) {
  auto session = db::open_session();
  // The owner filter is lifted for the lookup, so the comparison below is what keeps other users'
  // slides out.
  core::OwnerScope everyone(std::nullopt, true);
  auto slide = db::Table<db::SlideModel>::get(session, slide_id);
  if (!slide || !same_owner(slide->owner_id, owner_id)) return std::nullopt;
  // Also none when the stored deck id does not parse as a UUID.
  return core::parse_uuid(slide->presentation);
}

}  // namespace qv::ai::cloud_proxy
