/*
 * Reads one deck's presentation row and slide rows through a database session, and writes back the
 * UI tree of a single slide. The read methods differ mainly in which columns they fetch. A tree
 * edit takes three steps: load_editable_slide returns the row with a separate copy of its tree,
 * the caller changes that copy, and save_slide_ui stores it. These steps share the session
 * reference, which must outlive the store, and the parsed deck id that the slide queries filter
 * on.
 */
#include "chat/deck_store/deck_store.hpp"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "chat/deck_store/blank_slide.hpp"
#include "chat/deck_store/layout_group.hpp"
#include "chat/deck_store/ui_components.hpp"
#include "core/db/column_subset_query.hpp"
#include "core/db/deck_write.hpp"
#include "core/db/table.hpp"
#include "core/ids/uuid_text.hpp"

namespace qv::chat {

using core::db::ColumnSubsetQuery;
using core::db::PresentationModel;
using core::db::Query;
using core::db::SlideModel;
using core::db::Table;

std::string no_slide_found_message(long long index) {
  return "No slide found at index " + std::to_string(index) + ".";
}

Json store_refusal(std::string_view flag, std::string_view message) {
  Json out = Json::object();
  out[std::string(flag)] = false;
  out["message"] = std::string(message);
  return out;
}

// Looks only at the refusal. A default-constructed EditableSlide therefore counts as found too,
// because its Json starts out null; the answer means something only for a value that
// load_editable_slide returned.
bool EditableSlide::found() const { return refusal.is_null(); }

PresentationChatMemoryLayer::PresentationChatMemoryLayer(core::db::DbSession& session,
                                                         std::string_view presentation_id,
                                                         std::string_view presentation_type)
    : session_(session),
      presentation_type_(presentation_type == PRESENTATION_TYPE_SMART ? PRESENTATION_TYPE_SMART
                                                                      : PRESENTATION_TYPE_STANDARD) {
  // The stored id is the result of parse_uuid, not the text passed in, so later queries compare
  // against the parsed form. A bad id throws here, before a query is made.
  auto id = core::parse_uuid(presentation_id);
  if (!id) throw std::invalid_argument("presentation id is not a UUID");
  presentation_id_ = std::move(*id);
}

std::optional<PresentationModel> PresentationChatMemoryLayer::get_presentation() const {
  return Table<PresentationModel>::get(session_, presentation_id_);
}

std::optional<PresentationModel> PresentationChatMemoryLayer::get_presentation_summary() const {
  return ColumnSubsetQuery<PresentationModel>::without({"layout", "outlines", "structure"})
      .where_eq("id", presentation_id_)
      .first(session_);
}

std::vector<SlideModel> PresentationChatMemoryLayer::get_slides_without_trees() const {
  return ColumnSubsetQuery<SlideModel>::without({"ui", "properties"})
      .where_eq("presentation", presentation_id_)
      .order_by("\"slides\".\"index\"")
      .all(session_);
}

std::vector<SlideModel> PresentationChatMemoryLayer::get_slide_positions() const {
  return ColumnSubsetQuery<SlideModel>({"id", "owner_id", "presentation", "index"})
      .where_eq("presentation", presentation_id_)
      .order_by("\"slides\".\"index\"")
      .all(session_);
}

std::vector<SlideModel> PresentationChatMemoryLayer::get_slides() const {
  return Query<SlideModel>()
      .where_eq("presentation", presentation_id_)
      .order_by("\"slides\".\"index\"")
      .all(session_);
}

// A negative index reads the slide at 0, so -3 and 0 give the same row. An index past the last
// slide matches nothing and gives nullopt.
std::optional<SlideModel> PresentationChatMemoryLayer::get_slide_by_index(long long index) const {
  return Query<SlideModel>()
      .where_eq("presentation", presentation_id_)
      .where_eq("index", std::max(0LL, index))
      .first(session_);
}

Json PresentationChatMemoryLayer::get_current_theme() const {
  // The summary is enough here: theme is not among the columns it leaves out.
  auto presentation = get_presentation_summary();
  if (!presentation || !presentation->theme.is_object()) return nullptr;
  return presentation->theme;
}

std::optional<Json> PresentationChatMemoryLayer::slide_ui_layout(const SlideModel& slide) {
  if (!slide.ui.is_object()) return std::nullopt;
  auto components = slide.ui.find("components");
  // An empty components array passes, so a slide without components can still be edited and
  // receive its first one.
  if (components == slide.ui.end() || !components->is_array()) return std::nullopt;
  return slide.ui;
}

EditableSlide PresentationChatMemoryLayer::load_editable_slide(long long index, std::string_view flag) const {
  EditableSlide out;
  out.slide = get_slide_by_index(index);
  if (!out.slide) {
    // The message names the clamped index, the one really looked up: a request for -2 on a deck
    // without slides reports index 0.
    out.refusal = store_refusal(flag, no_slide_found_message(std::max(0LL, index)));
    return out;
  }
  auto ui = slide_ui_layout(*out.slide);
  if (!ui) {
    // In this case the slide member is filled although found() is false, so callers must test
    // found() and not the slide.
    out.refusal = store_refusal(flag, NO_EDITABLE_UI_LAYOUT_MESSAGE);
    return out;
  }
  out.ui = std::move(*ui);
  return out;
}

void PresentationChatMemoryLayer::save_slide_ui(SlideModel& slide, Json ui) const {
  remove_component_sizes(ui);
  slide.ui = std::move(ui);
  {
    // Only the tree is written: the rest of the row was read before the edit, and writing it
    // back would undo what another writer changed meanwhile (an index shifted by a deletion).
    core::db::DeckWrite tx(session_, presentation_id_);
    const core::db::Assignments tree{{"ui", core::db::json_param(slide.ui)}};
    // Zero updated rows throws before tx.commit(), so the caller gets an error instead of a
    // success report. The in-memory slide already holds the new tree by then and no longer mirrors
    // the stored row.
    if (Table<SlideModel>::update_owned(session_, slide.id, core::db::OwnerCondition::current(), tree) == 0)
      throw std::runtime_error("The slide could not be saved because it no longer exists.");
    tx.commit();
  }
  // A store made inside a caller's transaction still leaves the change committed.
  session_.commit();
  // Replaces the whole row object, so values the caller still needs from before the save must be
  // copied out first. If the row cannot be read back, the in-memory version stays.
  if (auto stored = Table<SlideModel>::get(session_, slide.id)) slide = std::move(*stored);
}

std::string PresentationChatMemoryLayer::resolve_layout_group(const PresentationModel* presentation,
                                                             std::string_view fallback) {
  // The chat:: qualifier selects the free function; the bare name would find this member function
  // first.
  return presentation ? chat::resolve_layout_group(presentation->layout, fallback) : std::string(fallback);
}

SlideModel PresentationChatMemoryLayer::create_blank_slide_from_reference(const PresentationModel* presentation,
                                                                         const SlideModel* source_slide,
                                                                         long long index) const {
  return chat::create_blank_slide_from_reference(presentation_id_, presentation, source_slide, index);
}

}  // namespace qv::chat
