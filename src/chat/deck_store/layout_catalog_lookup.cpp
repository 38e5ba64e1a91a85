/*
 * Finds the layouts a deck can use, checks slide content against a layout's schema and builds the
 * filled element tree of a slide. get_layout_model starts from the deck's own payload and turns to
 * the template rows only when the stored record can't be read; get_layout_by_id searches what it
 * returns. build_template_slide_ui uses the same two sources in the same order, but goes by
 * whether a tree was found, not by an exception. The remembered catalogues are shared between
 * calls and guarded by a mutex.
 */
#include "chat/deck_store/layout_catalog_lookup.hpp"

#include <algorithm>
#include <deque>
#include <mutex>

#include <nlohmann/json.hpp>

#include "ai/json_schema_validator.hpp"
#include "chat/deck_store/chat_content_fill.hpp"
#include "chat/deck_store/ui_text_sync.hpp"
#include "chat/elements/chart_normalize.hpp"
#include "core/db/models/template_models.hpp"
#include "core/db/table.hpp"
#include "core/logging/logging.hpp"
#include "slides/icon_weight.hpp"
#include "slides/template_content_fill.hpp"
#include "util/utf8.hpp"

namespace qv::chat {
namespace {

using core::db::PresentationModel;
using core::db::TemplateV2;

// The ids of the templates a payload names, by `name` then `template_id`, without repeats.
std::vector<std::string> named_template_ids(const Json& payload) {
  std::vector<std::string> ids;
  if (!payload.is_object()) return ids;
  // The order matters because callers stop at the first id that gives a result, so `name` wins
  // over `template_id`. "custom-abc" in one and "abc" in the other reduce to the same id, and the
  // row is read once.
  for (const char* key : {"name", "template_id"}) {
    auto it = payload.find(key);
    if (it == payload.end()) continue;
    auto id = extract_template_id(*it);
    if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
  }
  return ids;
}

std::optional<slides::PresentationLayoutModel> catalog_from_template_rows(core::db::DbSession& session,
                                                                         const Json& payload) {
  for (const auto& id : named_template_ids(payload)) {
    auto row = core::db::Table<TemplateV2>::get(session, id);
    // A missing row or a layouts column that is no object passes the turn to the next id. An
    // exception from building the model is not caught here; it ends the search and reaches the
    // outer catch of get_layout_model.
    if (!row || !row->layouts.is_object()) continue;
    Json layouts = row->layouts;
    const std::string icon = slides::extract_icon_type_from_settings(row->assets);
    layouts["icon_type"] = icon;
    layouts["icon_weight"] = icon;
    // The prefix was cut to get the row's id and is put back for the catalogue's name: id "abc"
    // gives "custom-abc".
    return slides::build_template_layout_model(layouts, std::string(CUSTOM_TEMPLATE_PREFIX) + id);
  }
  return std::nullopt;
}

// Paths compare item by item: list positions before member names, positions by value.
bool path_less(const Json& a, const Json& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const Json& x = a[i];
    const Json& y = b[i];
    if (x.is_number() != y.is_number()) return x.is_number();
    if (x.is_number()) {
      // Compared as numbers, so position 2 comes before position 10; as text, "10" would come
      // first. An item that is no number is read as text below, so a path may hold only numbers
      // and strings.
      if (x.get<long long>() != y.get<long long>()) return x.get<long long>() < y.get<long long>();
    } else if (x.get<std::string>() != y.get<std::string>()) {
      return x.get<std::string>() < y.get<std::string>();
    }
  }
  // The shared items are equal here, so the parent comes before its children: ["a"] before ["a",
  // 0].
  return a.size() < b.size();
}

std::string path_text(const Json& path) {
  if (path.empty()) return "$";
  std::string out;
  for (const auto& part : path) {
    if (!out.empty()) out += '.';
    // ["items", 0, "title"] becomes "items.0.title".
    out += part.is_string() ? part.get<std::string>() : part.dump();
  }
  return out;
}

// The layout's tree in a `layouts` holder (a payload or a template's layouts column).
Json layout_tree_in(const Json& holder, std::string_view layout_id) {
  return slides::template_slide_ui(holder, Json(std::string(layout_id)));
}

// The catalogue of a template layout payload, remembered for the few payloads last seen.
// Deriving the content schemas of every layout is the costly part of a layout listing or schema
// read, and a chat turn reads the same deck's catalogue again and again. The payload itself is
// the key (compared whole), so a changed layout is never answered from an older one.
slides::PresentationLayoutModel template_catalog(const Json& payload, const std::string& name) {
  struct Remembered {
    Json payload;
    std::string name;
    slides::PresentationLayoutModel catalog;
  };
  constexpr size_t kRemembered = 8;
  static std::mutex mutex;
  static std::deque<Remembered> remembered;  // newest first
  {
    // The inner block frees the mutex before the build, so a slow build doesn't hold up other
    // threads, and the second lock below doesn't wait on this thread's own. Two threads that miss
    // together both build and store the same catalogue.
    std::lock_guard lock(mutex);
    // The catalogue is copied out while the lock is held, since another thread may drop the entry
    // right after.
    for (const auto& entry : remembered)
      if (entry.name == name && entry.payload == payload) return entry.catalog;
  }
  slides::PresentationLayoutModel catalog = slides::build_template_layout_model(payload, name);
  std::lock_guard lock(mutex);
  remembered.push_front({payload, name, catalog});
  // A hit doesn't move its entry to the front, so the one dropped is the oldest stored, not the
  // least recently used.
  if (remembered.size() > kRemembered) remembered.pop_back();
  return catalog;
}

}  // namespace

std::optional<std::string> extract_template_id(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string id = util::utf8::strip(value.get<std::string>());
  // The prefix counts only at the start and is cut once. " custom- abc " gives "abc", and
  // "custom-" alone ends up empty and so gives nullopt.
  if (id.rfind(CUSTOM_TEMPLATE_PREFIX, 0) == 0) id = util::utf8::strip(id.substr(CUSTOM_TEMPLATE_PREFIX.size()));
  if (id.empty()) return std::nullopt;
  return id;
}

std::optional<slides::PresentationLayoutModel> get_layout_model(core::db::DbSession& session,
                                                               const PresentationModel* presentation) {
  // A null deck or a layout that is no object returns without the warning logged below.
  if (!presentation || !presentation->layout.is_object()) return std::nullopt;
  const Json& payload = presentation->layout;
  try {
    if (slides::is_template_layout_payload(payload)) {
      const Json* name = payload.contains("name") && payload["name"].is_string() ? &payload["name"] : nullptr;
      return template_catalog(payload, name ? name->get<std::string>() : std::string("template"));
    }
    try {
      return presentation->get_layout<slides::PresentationLayoutModel>();
    } catch (const std::exception&) {
      if (auto catalog = catalog_from_template_rows(session, payload)) return catalog;
      // Rethrows the error of the stored record, so the warning tells why that record could not be
      // read.
      throw;
    }
  } catch (const std::exception& e) {
    core::get_logger("chat.deck_store")
        ->warn("[chat.layouts] presentation {} has no readable layout catalogue: {}", presentation->id, e.what());
    return std::nullopt;
  }
}

std::optional<slides::SlideLayoutModel> get_layout_by_id(core::db::DbSession& session, std::string_view layout_id,
                                                        const PresentationModel* presentation) {
  auto catalog = get_layout_model(session, presentation);
  if (!catalog) return std::nullopt;
  // The catalogue is this call's own copy, so the entry can be moved out of it. With repeated ids
  // the first one wins.
  for (auto& entry : catalog->slides)
    if (entry.id == layout_id) return std::move(entry);
  return std::nullopt;
}

Json strip_runtime_fields(const Json& value) {
  if (value.is_object()) {
    // Starts from an empty object, so one that held only the note comes out as {} and not as null.
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it)
      if (it.key() != SPEAKER_NOTE_KEY) out[it.key()] = strip_runtime_fields(it.value());
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(strip_runtime_fields(item));
    return out;
  }
  return value;
}

std::vector<std::string> validate_slide_content(const Json& content, const Json& schema) {
  // The note is taken out first because a schema that forbids additional properties would report
  // it as an error.
  auto errors = ai::collect_validation_errors(schema, strip_runtime_fields(content), ai::SchemaDraft::draft2020_12);
  // Sorting comes before the cut to MAX_SCHEMA_ERRORS, so the errors kept are the first by path;
  // the stable sort leaves errors of one path in the validator's order.
  std::stable_sort(errors.begin(), errors.end(),
                   [](const auto& a, const auto& b) { return path_less(a.path, b.path); });
  std::vector<std::string> out;
  for (size_t i = 0; i < errors.size() && i < MAX_SCHEMA_ERRORS; ++i)
    out.push_back(path_text(errors[i].path) + ": " + errors[i].message);
  return out;
}

std::string extract_speaker_note(const Json& content) {
  if (!content.is_object()) return "";
  auto it = content.find(SPEAKER_NOTE_KEY);
  return it != content.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json build_template_slide_ui(core::db::DbSession& session, const PresentationModel& presentation,
                             std::string_view layout_id, const Json& content) {
  Json tree = layout_tree_in(presentation.layout, layout_id);
  // A readable payload that merely lacks this layout also leads to the template rows.
  if (tree.is_null()) {
    for (const auto& id : named_template_ids(presentation.layout)) {
      auto row = core::db::Table<TemplateV2>::get(session, id);
      if (!row) continue;
      tree = layout_tree_in(row->layouts, layout_id);
      if (!tree.is_null()) break;
    }
  }
  // A missing tree is no error: the standard slide saves store a null `ui` then.
  if (tree.is_null()) return nullptr;
  const Json theme = presentation.theme.is_object() ? presentation.theme : Json();
  // The content goes in first because the text sync and the chart pass both have to work on the
  // filled tree.
  apply_chat_content_to_ui(tree, content, theme);
  sync_ui_text_fields(tree);
  normalize_chart_tree(tree, theme);
  return tree;
}

}  // namespace qv::chat
