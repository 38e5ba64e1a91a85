/*
 * Adds, replaces and deletes the slide rows of a deck, keeping the order of the other slides and
 * the deck's `n_slides` in step. save_slide checks the content, fills the pictures and builds the
 * tree without holding the deck, and opens the DeckWrite only for the final decision and the
 * writes; the other edits hold it from their start. An addition reads the positions, shifts later
 * slides up, sets the count, inserts the row and commits, in that order. Refusals come back as
 * JSON, while a failed index or count update throws before the commit.
 */
#include "chat/deck_store/slide_mutations.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "chat/deck_store/deck_assets.hpp"
#include "chat/deck_store/deck_reads.hpp"
#include "chat/deck_store/deck_services.hpp"
#include "chat/deck_store/layout_catalog_lookup.hpp"
#include "core/db/deck_write.hpp"
#include "core/db/table.hpp"
#include "core/logging/logging.hpp"
#include "core/records/presentation_records.hpp"
#include "core/ids/uuid_text.hpp"
#include "slides/template_content_fill.hpp"

namespace qv::chat {

// Takes the place of the final slide deleted from a Smart deck, as a deck is not left without
// slides.
const char* const SMART_FALLBACK_SLIDE_HTML =
    "<section data-slide-type=\"content\" data-slide-title=\"Untitled slide\" class=\"relative h-[720px] w-[1280px] "
    "overflow-hidden bg-white\"><div class=\"flex h-full items-center justify-center p-16\"><h2 class=\"text-5xl "
    "font-semibold text-slate-900\">Untitled slide</h2></div></section>";

namespace {

using core::db::ImageAsset;
using core::db::OwnerCondition;
using core::db::PresentationModel;
using core::db::SlideModel;
using core::db::Table;

// The same words stand in the HTML above, as heading and as data-slide-title; change them
// together, or the slide's content title and its HTML will differ.
constexpr const char* SMART_FALLBACK_TITLE = "Untitled slide";

std::string slide_limit_message() {
  return "Slide limit reached. You can have at most " + std::to_string(core::MAX_NUMBER_OF_SLIDES) + " slides.";
}

Json refusal(std::string_view flag, const std::string& message, bool with_validation_errors, Json errors = Json::array()) {
  Json out = store_refusal(flag, message);
  // Put in even when the list is empty, so a save's refusal has the same shape whether the schema
  // or something else was the cause.
  if (with_validation_errors) out["validation_errors"] = std::move(errors);
  return out;
}

Json deck_full(std::string_view flag, size_t count, bool with_validation_errors) {
  Json out = store_refusal(flag, slide_limit_message());
  out["slide_count"] = count;
  out["max_slide_count"] = core::MAX_NUMBER_OF_SLIDES;
  if (with_validation_errors) out["validation_errors"] = Json::array();
  return out;
}

bool deck_is_full(const std::vector<SlideModel>& slides) {
  // A deck already over the limit is refused as well, not just one exactly at it.
  return slides.size() >= static_cast<size_t>(core::MAX_NUMBER_OF_SLIDES);
}

// Writes the whole row, which suits the HTML replacement: it changes several columns of one slide.
void save_row(core::db::DbSession& session, SlideModel& slide) {
  if (!Table<SlideModel>::save(session, slide))
    throw std::runtime_error("A slide of this presentation could not be saved.");
}

// Writes only the slide's index. Index shifts move many slides, and rewriting each one's whole
// row (its tree above all) cost far more than the shift; the rows come from get_slide_positions.
void save_index(core::db::DbSession& session, const SlideModel& slide) {
  const core::db::Assignments index{{"index", core::db::Param(slide.index)}};
  // Zero means that no row matched both the id and the owner condition. The throw leaves the
  // caller before its commit, so a half-done shift is not committed.
  if (Table<SlideModel>::update_owned(session, slide.id, OwnerCondition::current(), index) == 0)
    throw std::runtime_error("A slide of this presentation could not be saved.");
}

// Moves every slide at or beyond `from` one place up, highest first, so two rows never share an
// index on the way; the number moved.
size_t shift_up(core::db::DbSession& session, std::vector<SlideModel>& slides, long long from) {
  size_t moved = 0;
  // Going from the back relies on rows in rising index order. With slides at 0, 1, 2 and `from` 1,
  // the slide at 2 goes to 3, then the one at 1 goes to 2, and 1 is free for the new slide.
  for (auto it = slides.rbegin(); it != slides.rend(); ++it) {
    if (it->index < from) continue;
    ++it->index;
    save_index(session, *it);
    ++moved;
  }
  return moved;
}

// Writes only the count (and the row's update time): the deck row may have been read without
// its large columns, and rewriting its layout payload for one number was most of a slide's
// addition or deletion.
void set_slide_count(core::db::DbSession& session, PresentationModel* presentation, size_t count) {
  // delete_slide passes null when it found no deck row; there is no count to write then.
  if (!presentation) return;
  presentation->n_slides = static_cast<long long>(count);
  const core::db::Assignments slide_count{{"n_slides", core::db::Param(presentation->n_slides)}};
  if (Table<PresentationModel>::update_owned(session, presentation->id, OwnerCondition::current(), slide_count) == 0)
    throw std::runtime_error("The presentation could not be saved.");
}

// Warnings about pictures are logged and don't stop the save. A new slide is logged without an
// index because its place is not decided until later.
void log_image_warnings(const PresentationChatMemoryLayer& store, const Json& warnings, std::optional<long long> index) {
  if (!warnings.is_array()) return;
  auto log = core::get_logger("chat.deck_store");
  for (const auto& w : warnings) {
    const std::string detail = w.is_object() && w.contains("detail") ? w["detail"].dump() : w.dump();
    if (index) log->warn("[chat.save_slide] image warning for presentation {} slide {}: {}", store.presentation_id(), *index, detail);
    else log->warn("[chat.save_slide] image warning for presentation {}: {}", store.presentation_id(), detail);
  }
}

// Called inside the slide's own write, so the picture rows and the slide that uses them are
// committed together.
void insert_assets(core::db::DbSession& session, std::vector<ImageAsset>& assets) {
  for (auto& asset : assets) Table<ImageAsset>::insert(session, asset);
}

Json replace_standard_slide(PresentationChatMemoryLayer& store, PresentationModel& presentation, const Json& content,
                            const std::string& layout_id, long long target, const std::string& weight,
                            const std::string& layout_group) {
  // This first read gives the fill the old content and refuses a missing slide before any picture
  // work. It does not decide which row is deleted.
  auto old = store.get_slide_by_index(target);
  if (!old) return refusal("saved", "No existing slide found at index " + std::to_string(target) + " to replace.", true);
  Json filled = content;
  // One of the three signs is enough: a template payload, an old slide with an element tree, or an
  // old layout group that starts with "custom-". The prefix must stand at the start, so
  // "my-custom-a" doesn't count.
  const bool template_mode = slides::is_template_layout_payload(presentation.layout) || old->ui.is_object() ||
                             old->layout_group.rfind(CUSTOM_TEMPLATE_PREFIX, 0) == 0;
  Json warnings = Json::array();
  auto assets = DECK_STORE_SERVICES().fill_replaced_slide_assets(old->content, filled, weight, template_mode, warnings);
  log_image_warnings(store, warnings, target);
  // Built from the filled content, so the tree gets the new pictures. An exception here leaves the
  // deck as it was, since nothing has been written yet.
  Json ui = build_template_slide_ui(store.session(), presentation, layout_id, filled);

  SlideModel slide;
  {
    // The assets were filled outside the database lock; the slide to replace is looked up
    // again under it, so the row deleted is the one at the index now, and what the new row
    // keeps of it (its place, owner, properties) is that row's.
    core::db::DeckWrite tx(store.session(), store.presentation_id());
    auto current = store.get_slide_by_index(target);
    if (!current || !store.get_presentation_summary())
      return refusal("saved", "No existing slide found at index " + std::to_string(target) + " to replace.", true);
    // The replacement is a new row in the old one's place: its id is new, so a client holding
    // the old id looks the slide up again instead of editing what is no longer there.
    slide = *current;
    slide.id = core::new_uuid();
    slide.layout = layout_id;
    slide.layout_group = layout_group;
    slide.content = filled;
    slide.ui = std::move(ui);
    // The note comes from the new content, so a replacement without one clears the note copied
    // from the old row.
    slide.speaker_note = extract_speaker_note(filled);
    // `slide` is a copy with its own id, so `current->id` still names the old row. Deleting before
    // inserting keeps two rows from sharing the index.
    Table<SlideModel>::delete_owned(store.session(), current->id, OwnerCondition::current());
    Table<SlideModel>::insert(store.session(), slide);
    insert_assets(store.session(), assets);
    tx.commit();
  }
  // Told after the commit, so the deck memory hears only of a replacement that was stored.
  DECK_STORE_SERVICES().store_slide_edit(store.presentation_id(), target,
                                         "[chat_tool_save_slide_replace] layout_id=" + layout_id, filled);
  Json out = Json::object();
  out["saved"] = true;
  out["action"] = "replaced";
  out["message"] = "Slide at index " + std::to_string(target) + " was replaced successfully.";
  out["slide_id"] = slide.id;
  out["index"] = target;
  return out;
}

Json create_standard_slide(PresentationChatMemoryLayer& store, PresentationModel& presentation, const Json& content,
                           const std::string& layout_id, long long target, const std::string& weight,
                           const std::string& layout_group) {
  // An early check that spares the picture work when the deck is full. Slides may be added
  // meanwhile, so it is repeated under the lock.
  if (auto slides = store.get_slide_positions(); deck_is_full(slides)) return deck_full("saved", slides.size(), true);
  SlideModel slide;
  slide.presentation = store.presentation_id();
  slide.layout_group = layout_group;
  slide.layout = layout_id;
  slide.content = content;
  slide.speaker_note = extract_speaker_note(content);
  Json warnings = Json::array();
  // The fill works on the slide's own content, so the tree below and the stored row use the filled
  // version.
  auto assets = DECK_STORE_SERVICES().fill_new_slide_assets(slide.content, Json(), weight, warnings);
  log_image_warnings(store, warnings, std::nullopt);
  slide.ui = build_template_slide_ui(store.session(), presentation, layout_id, slide.content);

  size_t shifted = 0;
  long long at = 0;
  {
    // The slide's place and the count are decided from the rows as they are under the lock,
    // not as they were before the assets were filled.
    core::db::DeckWrite tx(store.session(), store.presentation_id());
    // The deck may have been deleted while the pictures were being filled.
    if (!store.get_presentation_summary()) return refusal("saved", "Presentation not found.", true);
    auto slides = store.get_slide_positions();
    if (deck_is_full(slides)) return deck_full("saved", slides.size(), true);
    // Based on the last slide's index, not on the number of slides. With slides at 0 to 4, target
    // 2 stays 2 and target 9 becomes 5; with slides at 0, 1 and 5, target 9 becomes 6. An empty
    // deck has no last slide, so the new one goes to 0.
    at = slides.empty() ? 0 : std::min(target, slides.back().index + 1);
    slide.index = at;
    // Frees the place before the insert. At the end of the deck nothing moves and 0 is reported.
    shifted = shift_up(store.session(), slides, at);
    // The list was read before the insert, so the new slide is added to the count by hand.
    set_slide_count(store.session(), &presentation, slides.size() + 1);
    Table<SlideModel>::insert(store.session(), slide);
    insert_assets(store.session(), assets);
    tx.commit();
  }
  DECK_STORE_SERVICES().store_slide_edit(store.presentation_id(), at,
                                         "[chat_tool_save_slide_new] layout_id=" + layout_id, slide.content);
  Json out = Json::object();
  out["saved"] = true;
  out["action"] = "created";
  out["message"] = "New slide saved at index " + std::to_string(at) + ".";
  out["slide_id"] = slide.id;
  out["index"] = at;
  out["shifted_slide_count"] = shifted;
  return out;
}

SlideModel smart_fallback_slide(const PresentationChatMemoryLayer& store, const SlideModel& deleted) {
  SlideModel slide;
  // The owner comes from the deleted slide, so the fallback belongs to the same owner.
  slide.owner_id = deleted.owner_id;
  slide.presentation = store.presentation_id();
  slide.layout_group = std::string(SMART_HTML_LAYOUT);
  slide.layout = std::string(SMART_HTML_LAYOUT);
  slide.index = 0;
  slide.content = Json{{"title", SMART_FALLBACK_TITLE}};
  std::string html = SMART_FALLBACK_SLIDE_HTML;
  try {
    html = DECK_STORE_SERVICES().normalize_smart_slide_html(html);
  } catch (const SmartHtmlRejected&) {
    // The fallback is this server's own fixed fragment, not model-written HTML: kept as written.
  }
  slide.html_content = html;
  slide.speaker_note = "";
  slide.ui = nullptr;
  return slide;
}

}  // namespace

Json add_blank_slide(PresentationChatMemoryLayer& store, std::optional<long long> index) {
  core::db::DeckWrite tx(store.session(), store.presentation_id());
  auto presentation = store.get_presentation();
  if (!presentation) return store_refusal("added", "Presentation not found.");
  auto slides = store.get_slide_positions();
  if (deck_is_full(slides)) return deck_full("added", slides.size(), false);
  const long long count = static_cast<long long>(slides.size());
  // No index means the end. In a deck of 3 slides, 7 gives 3 and -1 gives 0.
  const long long at = index ? std::clamp(*index, 0LL, count) : count;
  // No slide is passed as reference here, while delete_slide passes the one it removes.
  SlideModel slide = store.create_blank_slide_from_reference(&*presentation, nullptr, at);
  shift_up(store.session(), slides, at);
  set_slide_count(store.session(), &*presentation, slides.size() + 1);
  Table<SlideModel>::insert(store.session(), slide);
  tx.commit();
  Json out = Json::object();
  out["added"] = true;
  out["message"] = "Blank slide added at index " + std::to_string(at) + ".";
  out["slide_id"] = slide.id;
  out["index"] = at;
  // Numbers count from 1 and indexes from 0, so index 0 is slide number 1.
  out["slide_number"] = at + 1;
  return out;
}

// The checks and the pictures run without the deck held (pictures come from outside services);
// the slide's place is decided again inside the deck's write, from the rows as they are then.
Json save_slide(PresentationChatMemoryLayer& store, const Json& content, const std::string& layout_id, long long index,
                bool replace) {
  auto presentation = store.get_presentation();
  if (!presentation) return refusal("saved", "Presentation not found.", true);
  // The id must belong to the deck's own catalogue, as the layout found here supplies the schema
  // for the check below.
  auto layout = get_layout_by_id(store.session(), layout_id, &*presentation);
  if (!layout)
    return refusal("saved", "Layout '" + layout_id + "' was not found in this presentation.", true,
                   Json::array({"Unknown layout_id '" + layout_id + "'."}));
  const std::string weight = presentation_icon_weight(store, &*presentation);
  const std::string layout_group = store.resolve_layout_group(&*presentation);
  // The content is checked as it was given, before the fill, so content that fails costs no
  // picture work.
  const auto errors = validate_slide_content(content, layout->json_schema);
  if (!errors.empty()) return refusal("saved", "Slide content failed schema validation.", true, errors);
  // Only the lower end is cut here. Past the end, a replacement is refused and a new slide is
  // moved back to the end.
  const long long target = std::max(0LL, index);
  if (replace) return replace_standard_slide(store, *presentation, content, layout_id, target, weight, layout_group);
  return create_standard_slide(store, *presentation, content, layout_id, target, weight, layout_group);
}

Json save_html_slide(PresentationChatMemoryLayer& store, const std::string& html, long long index, bool replace,
                     const std::optional<std::string>& speaker_note) {
  // No pictures are filled on this path, so the checks and the writes run under one hold and the
  // deck is read once.
  core::db::DeckWrite tx(store.session(), store.presentation_id());
  auto presentation = store.get_presentation();
  if (!presentation) return refusal("saved", "Presentation not found.", true);
  if (presentation->generation_mode != "smart")
    return refusal("saved", "Only Smart presentations can save HTML slides.", true);
  std::string normalized;
  try {
    // The normalised HTML is what gets stored and what the title is taken from; the text as given
    // is not used again.
    normalized = DECK_STORE_SERVICES().normalize_smart_slide_html(html);
  } catch (const SmartHtmlRejected& e) {
    return refusal("saved", "Smart slide HTML failed validation.", true, Json::array({e.what()}));
  }
  const long long target = std::max(0LL, index);
  const std::string title = smart_slide_title(normalized, target);

  // Shared by both branches, which set the speaker note and the index themselves because their
  // rules differ.
  const auto write_html = [&](SlideModel& slide) {
    slide.layout_group = std::string(SMART_HTML_LAYOUT);
    slide.layout = std::string(SMART_HTML_LAYOUT);
    slide.content = Json{{"title", title}};
    slide.html_content = normalized;
    // Clears the element tree a replaced row may still hold, as the slide is now kept as HTML.
    slide.ui = nullptr;
  };
  SlideModel slide;
  long long at = target;
  if (replace) {
    auto old = store.get_slide_by_index(target);
    if (!old) return refusal("saved", "No Smart slide found at index " + std::to_string(target) + ".", true);
    // The row is updated in place and keeps its id, unlike in replace_standard_slide, where the
    // replacement gets a new one.
    slide = std::move(*old);
    // Without a note the old one stays; an empty text clears it. A new slide without a note gets
    // "".
    if (speaker_note) slide.speaker_note = *speaker_note;
    write_html(slide);
    save_row(store.session(), slide);
    tx.commit();
  } else {
    auto slides = store.get_slide_positions();
    if (deck_is_full(slides)) return refusal("saved", slide_limit_message(), true);
    // In a deck of 3 slides, target 8 becomes 3 and target 1 stays 1.
    at = std::min(target, static_cast<long long>(slides.size()));
    slide.presentation = store.presentation_id();
    slide.index = at;
    slide.speaker_note = speaker_note.value_or("");
    write_html(slide);
    shift_up(store.session(), slides, at);
    set_slide_count(store.session(), &*presentation, slides.size() + 1);
    Table<SlideModel>::insert(store.session(), slide);
    tx.commit();
  }
  Json out = Json::object();
  out["saved"] = true;
  out["action"] = replace ? "replaced" : "created";
  out["message"] = replace ? "Smart slide at index " + std::to_string(at) + " was replaced."
                           : "Smart slide added at index " + std::to_string(at) + ".";
  out["slide_id"] = slide.id;
  out["index"] = at;
  out["slide_number"] = at + 1;
  return out;
}

Json delete_slide(PresentationChatMemoryLayer& store, long long index) {
  core::db::DeckWrite tx(store.session(), store.presentation_id());
  const long long target = std::max(0LL, index);
  auto slide = store.get_slide_by_index(target);
  if (!slide) {
    Json out = store_refusal("deleted", no_slide_found_message(target));
    // The index after negative values were raised to 0, so a request for -2 reports 0.
    out["index"] = target;
    return out;
  }
  // The short form of the deck row is enough because only its count is written.
  auto presentation = store.get_presentation_summary();
  auto slides = store.get_slide_positions();
  PresentationModel* deck = presentation ? &*presentation : nullptr;

  // Deleting the final slide swaps in a fallback at index 0, whatever index the deleted one had.
  if (slides.size() <= 1) {
    // The blank slide may take the deck's layout group, which needs the whole deck row.
    std::optional<PresentationModel> full = store.is_smart() ? std::nullopt : store.get_presentation();
    SlideModel fallback = store.is_smart() ? smart_fallback_slide(store, *slide)
                                           : store.create_blank_slide_from_reference(full ? &*full : nullptr, &*slide, 0);
    // `slide` is a copy in memory, so its id can still be reported after the row is gone.
    Table<SlideModel>::delete_owned(store.session(), slide->id, OwnerCondition::current());
    // One row goes and one comes, so the count is 1.
    set_slide_count(store.session(), deck, 1);
    Table<SlideModel>::insert(store.session(), fallback);
    tx.commit();
    Json out = Json::object();
    out["deleted"] = true;
    out["message"] = "Deleted the final slide and added a blank fallback slide.";
    out["deleted_slide_id"] = slide->id;
    out["slide_id"] = fallback.id;
    out["index"] = 0;
    out["slide_number"] = 1;
    out["shifted_slide_count"] = 0;
    out["blank_fallback"] = true;
    return out;
  }

  size_t shifted = 0;
  // The row goes first, which frees its index for the slide after it. Deleting 1 from 0, 1, 2, 3
  // moves 2 to 1 and then 3 to 2, so each slide steps into a place just left, and 2 shifts are
  // reported.
  Table<SlideModel>::delete_owned(store.session(), slide->id, OwnerCondition::current());
  for (auto& other : slides) {
    // The list was read before the deletion and still holds the deleted slide, which must not be
    // saved again. Slides before it keep their index.
    if (other.id == slide->id || other.index <= target) continue;
    --other.index;
    save_index(store.session(), other);
    ++shifted;
  }
  // Takes one off for the same reason: `slides` still counts the deleted row.
  set_slide_count(store.session(), deck, slides.size() - 1);
  tx.commit();
  Json out = Json::object();
  out["deleted"] = true;
  out["message"] = "Slide at index " + std::to_string(target) + " was deleted successfully.";
  out["deleted_slide_id"] = slide->id;
  out["index"] = target;
  out["shifted_slide_count"] = shifted;
  return out;
}

}  // namespace qv::chat
