/*
 * Edits one outline item at a time by reading the whole outline as a list of texts, changing the
 * list and writing all of it back. Each edit opens a DeckWrite, reads the deck under it and
 * returns a JSON refusal before anything is saved when the edit can't be made. save_outline_slides
 * is their common end: it saves the row, commits, and then informs the deck memory. A failed save
 * is an exception, not a refusal.
 */
#include "chat/deck_store/outline_mutations.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "chat/deck_store/deck_services.hpp"
#include "core/db/deck_write.hpp"
#include "core/db/table.hpp"
#include "core/records/presentation_records.hpp"
#include "json/writers.hpp"
#include "records/record.hpp"
#include "util/utf8.hpp"

namespace qv::chat {
namespace {

using core::db::PresentationModel;

// A value that is neither text nor null is kept as compact JSON. Nothing is dropped, so the items
// after an odd one keep their index.
std::string item_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return json::dumps_compact(value, false);
}

std::string limited(const std::string& text) { return core::normalize_outline_content(Json(text)); }

Json outline_full(size_t count) {
  Json out = Json::object();
  out["saved"] = false;
  out["message"] = "Outline slide limit reached. You can have at most " + std::to_string(core::MAX_NUMBER_OF_SLIDES) +
                   " outlines.";
  out["slide_count"] = count;
  out["max_slide_count"] = core::MAX_NUMBER_OF_SLIDES;
  return out;
}

Json no_item(std::string_view flag, long long index, size_t count) {
  Json out = Json::object();
  // `flag` is the key that tells the outcome, "saved" for add and update and "deleted" for delete,
  // as in done().
  out[std::string(flag)] = false;
  out["message"] = "No outline slide found at index " + std::to_string(index) + ".";
  out["index"] = index;
  out["slide_count"] = count;
  return out;
}

Json done(std::string_view flag, const char* action, const std::string& message, long long index, size_t count) {
  Json out = Json::object();
  out[std::string(flag)] = true;
  out["action"] = action;
  out["message"] = message;
  out["index"] = index;
  out["slide_count"] = count;
  return out;
}

// Stores the items as the outline, with `n_slides` and the title derived from it, then hands
// the stored outline to the deck memory (after the write, which the memory can never undo).
void save_outline_slides(PresentationChatMemoryLayer& store, core::db::DeckWrite& write,
                         PresentationModel& presentation, const std::vector<std::string>& items) {
  core::PresentationOutlineModel outline;
  // Each slide is built anew from its text alone, so other members of a stored item are not
  // carried over.
  for (const auto& item : items) outline.slides.push_back({item});
  const Json stored = records::dump(outline);
  presentation.outlines = stored;
  // Counts outline items here, while the slide edits set the same field from the number of slide
  // rows.
  presentation.n_slides = static_cast<long long>(items.size());
  presentation.title = DECK_STORE_SERVICES().presentation_title_from_outline(stored);
  // The throw comes before the commit and before the deck memory hears of the outline.
  if (!core::db::Table<PresentationModel>::save(store.session(), presentation))
    throw std::runtime_error("The outline could not be saved because the presentation no longer exists.");
  write.commit();
  DECK_STORE_SERVICES().store_generated_outlines(store.presentation_id(), stored);
}

}  // namespace

std::vector<std::string> normalize_outline_slides(const Json& outlines) {
  std::vector<std::string> items;
  // An outline of another shape counts as empty: an add then starts a new list, and update and
  // delete find no item.
  if (!outlines.is_object() || !outlines.contains("slides") || !outlines["slides"].is_array()) return items;
  for (const auto& item : outlines["slides"]) {
    // An item may be an object with `content` or the bare value itself. An object without
    // `content` gives "" and still takes its place.
    const Json content = item.is_object() ? item.value("content", Json("")) : item;
    items.push_back(limited(item_text(content)));
  }
  return items;
}

Json add_outline(PresentationChatMemoryLayer& store, const std::string& content, std::optional<long long> index) {
  // Opened before the read because the whole list is written back: an outline read earlier could
  // miss another edit and overwrite it.
  core::db::DeckWrite write(store.session(), store.presentation_id());
  auto presentation = store.get_presentation();
  if (!presentation) return store_refusal("saved", "Presentation not found.");
  auto items = normalize_outline_slides(presentation->outlines);
  if (items.size() >= static_cast<size_t>(core::MAX_NUMBER_OF_SLIDES)) return outline_full(items.size());
  const long long count = static_cast<long long>(items.size());
  // With 3 items, no index gives 3 (append), 9 also gives 3, -2 gives 0, and 1 puts the text
  // before the second item.
  const long long at = index ? std::clamp(*index, 0LL, count) : count;
  items.insert(items.begin() + at, limited(util::utf8::strip(content)));
  save_outline_slides(store, write, *presentation, items);
  return done("saved", "created", "Outline slide added at index " + std::to_string(at) + ".", at, items.size());
}

Json update_outline(PresentationChatMemoryLayer& store, long long index, const std::string& content) {
  core::db::DeckWrite write(store.session(), store.presentation_id());
  auto presentation = store.get_presentation();
  if (!presentation) return store_refusal("saved", "Presentation not found.");
  auto items = normalize_outline_slides(presentation->outlines);
  // A negative index means the first item, but one past the end is refused, not cut back as in
  // add_outline. The refusal names the index after this step, so -4 on an empty outline is
  // reported as 0.
  const long long at = std::max(0LL, index);
  if (at >= static_cast<long long>(items.size())) return no_item("saved", at, items.size());
  items[static_cast<size_t>(at)] = limited(util::utf8::strip(content));
  save_outline_slides(store, write, *presentation, items);
  return done("saved", "updated", "Outline slide at index " + std::to_string(at) + " was updated.", at, items.size());
}

Json delete_outline(PresentationChatMemoryLayer& store, long long index) {
  core::db::DeckWrite write(store.session(), store.presentation_id());
  auto presentation = store.get_presentation();
  if (!presentation) return store_refusal("deleted", "Presentation not found.");
  auto items = normalize_outline_slides(presentation->outlines);
  const long long at = std::max(0LL, index);
  if (at >= static_cast<long long>(items.size())) return no_item("deleted", at, items.size());
  // The last remaining item may go too; the outline is then empty and `n_slides` is 0.
  items.erase(items.begin() + at);
  save_outline_slides(store, write, *presentation, items);
  // `at` is the place the item had, and the count is the one after the removal.
  return done("deleted", "deleted", "Outline slide at index " + std::to_string(at) + " was deleted.", at, items.size());
}

}  // namespace qv::chat
