/*
 * Reports which themes a deck can use and changes the deck's theme. Both entry points answer
 * expected failures, such as a missing deck or an unknown theme, with JSON whose "found" or
 * "applied" is false. A change either builds a theme from a payload or matches the query against
 * the available themes, then writes it to the deck's row. That work runs inside one DeckWrite, and
 * only the commit at the end completes it.
 */
#include "chat/themes/chat_theme_operations.hpp"

#include <nlohmann/json.hpp>

#include "chat/deck_store/deck_store.hpp"
#include "chat/themes/chat_builtin_themes.hpp"
#include "chat/themes/custom_theme_payload.hpp"
#include "chat/themes/theme_colors.hpp"
#include "chat/themes/theme_selection.hpp"
#include "chat/themes/theme_text.hpp"
#include "core/db/deck_write.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/table.hpp"
#include "core/themes/custom_theme_store.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

// The part all refusals share; callers add the requested theme or the list of choices where that
// helps.
Json theme_refusal(std::string_view message) { return Json{{"applied", false}, {"message", std::string(message)}}; }

// Expects current_key already normalised by theme_key. A theme without a name is shown under its
// id. Both keys must be non-empty for is_current, or a theme without an id would count as current
// on a deck that has no theme.
Json catalog_entry(const Json& theme, const std::string& current_key) {
  const std::string id = trimmed_theme_member(theme, "id");
  const std::string name = trimmed_theme_member(theme, "name");
  const std::string key = theme_key(id);
  return Json{{"id", id},
              {"name", name.empty() ? id : name},
              {"description", trimmed_theme_member(theme, "description")},
              {"source", is_builtin_chat_theme_id(id) ? "built_in" : "custom"},
              {"is_current", !key.empty() && !current_key.empty() && key == current_key}};
}

Json current_theme_summary(const Json& theme) {
  if (!theme.is_object()) return nullptr;
  Json colors = Json::object();
  // Colours under data.colors win over a top-level "colors" object. With neither, the palette is
  // worked out from an empty object.
  if (const Json* data_colors = theme_data_colors(theme)) colors = *data_colors;
  else if (const Json* top = theme_object_member(theme, "colors")) colors = *top;
  // Has to come before the return, which moves the colours away.
  Json palette = chart_palette_from_theme_colors(colors);
  return Json{{"id", trimmed_theme_member(theme, "id")},
              {"name", trimmed_theme_member(theme, "name")},
              {"description", trimmed_theme_member(theme, "description")},
              {"colors", std::move(colors)},
              {"chart_colors", std::move(palette)}};
}

Json requested_theme_value(const std::string& query) { return query.empty() ? Json(nullptr) : Json(query); }

// Falls back from name to id to null: a theme with only the id "mint-blue" is reported as
// "mint-blue".
Json previous_theme_name(const Json& theme) {
  std::string name = trimmed_theme_member(theme, "name");
  if (name.empty()) name = trimmed_theme_member(theme, "id");
  return name.empty() ? Json(nullptr) : Json(name);
}

}  // namespace

Json get_presentation_theme_catalog(const PresentationChatMemoryLayer& store) {
  const auto presentation = store.get_presentation();
  if (!presentation) {
    return Json{{"found", false},
                {"message", std::string(THEME_PRESENTATION_NOT_FOUND_MESSAGE)},
                {"current_theme", nullptr},
                {"available_themes", Json::array()},
                {"count", 0}};
  }
  // A stored theme that is not an object counts as no theme, and its summary is then null.
  const Json current = presentation->theme.is_object() ? presentation->theme : Json(nullptr);
  const std::string current_key = theme_key(theme_member_text(current, "id"));
  Json entries = Json::array();
  Json ids = Json::array();
  for (const auto& theme : get_chat_available_themes(store.session())) {
    Json entry = catalog_entry(theme, current_key);
    // A theme without an id is still listed but adds nothing to the ids, so "count" can be larger
    // than the number of available_theme_ids.
    if (!entry["id"].get_ref<const std::string&>().empty()) ids.push_back(entry["id"]);
    entries.push_back(std::move(entry));
  }
  // The members are evaluated from left to right, so "count" must stay ahead of
  // "available_themes", which moves the entries out.
  return Json{{"found", true},
              {"count", entries.size()},
              {"current_theme", current_theme_summary(current)},
              {"available_themes", std::move(entries)},
              {"available_theme_ids", std::move(ids)},
              {"message", std::string(THEME_CATALOG_FETCHED_MESSAGE)}};
}

Json set_presentation_theme(const PresentationChatMemoryLayer& store, const std::optional<std::string>& theme_query,
                            const Json& custom_theme, bool save_custom_theme) {
  // A missing query and one of blanks only are treated alike, as empty.
  const std::string query = util::utf8::strip(theme_query.value_or(""));
  // Anything but an object, null included, counts as no payload, and the query then decides.
  const bool has_payload = custom_theme.is_object();
  if (query.empty() && !has_payload) return theme_refusal(THEME_QUERY_REQUIRED_MESSAGE);

  // A saved custom theme and the deck's new theme are committed together, in one change of the
  // deck like every other chat edit of it (the theme row is locked after the deck's row, and no
  // writer takes the two the other way round).
  core::db::DeckWrite write(store.session(), store.presentation_id());
  // Read inside the DeckWrite, so the theme taken as current belongs to the same change as the
  // update below.
  auto presentation = store.get_presentation();
  if (!presentation) return theme_refusal(THEME_PRESENTATION_NOT_FOUND_MESSAGE);
  const Json current = presentation->theme.is_object() ? presentation->theme : Json(nullptr);
  const Json available = get_chat_available_themes(store.session());

  Json selected;
  std::string source;
  bool saved = false;
  // A payload takes precedence over the query, which is then only passed along to the builder.
  if (has_payload) {
    std::string problem;
    selected = build_custom_theme_from_payload(custom_theme, current, available, query, &problem);
    if (selected.is_null()) {
      // When the builder names a problem, it is added after the general message, separated by a
      // space.
      Json refusal = theme_refusal(problem.empty() ? std::string(INVALID_CUSTOM_THEME_MESSAGE)
                                                   : std::string(INVALID_CUSTOM_THEME_MESSAGE) + " " + problem);
      refusal["requested_theme"] = requested_theme_value(query);
      return refusal;
    }
    source = "custom";
  } else {
    selected = select_theme_for_query(query, available, current);
    source = "query";
  }
  // Only the query path can arrive here with null, as a failed payload has already returned. The
  // refusal lists the id and name of each available theme, so the next call can pick one that
  // exists.
  if (selected.is_null()) {
    Json listed = Json::array();
    for (const auto& theme : available)
      listed.push_back({{"id", theme_member_text(theme, "id")}, {"name", theme_member_text(theme, "name")}});
    Json refusal = theme_refusal(NO_MATCHING_THEME_MESSAGE);
    refusal["requested_theme"] = requested_theme_value(query);
    refusal["available_themes"] = std::move(listed);
    return refusal;
  }

  // Comes after the selection has succeeded, so a refused theme is never saved. Without the flag,
  // a custom theme is still applied to the deck but not added to the store.
  if (has_payload && save_custom_theme) {
    upsert_custom_theme_in_store(store.session(), selected);
    saved = true;
  }
  // The owner condition limits the update to a deck of the current owner; the returned row count
  // shows whether one was still there.
  const long long written = core::db::Table<core::db::PresentationModel>::update_owned(
      store.session(), presentation->id, core::db::OwnerCondition::current(),
      {{"theme", core::db::json_param(selected)}});
  // The deck was deleted since it was read: say so rather than report a change never stored.
  if (written == 0) return theme_refusal(THEME_PRESENTATION_NOT_FOUND_MESSAGE);
  // Each refusal above returns before this point, so a custom theme written just before a failed
  // deck update is not committed either.
  write.commit();

  // A theme without a name is reported as "selected theme"; one named "Mint Blue" gives "Theme
  // changed to 'Mint Blue'."
  const std::string name = trimmed_theme_member(selected, "name");
  const std::string shown_name = name.empty() ? std::string("selected theme") : name;
  // The previous name comes from `current`, copied before the update, so it still describes the
  // replaced theme.
  return Json{{"applied", true},
              {"message", "Theme changed to '" + shown_name + "'."},
              {"requested_theme", requested_theme_value(query)},
              {"theme", selected},
              {"theme_id", theme_member_text(selected, "id")},
              {"theme_name", shown_name},
              {"theme_source", source},
              {"custom_theme_saved", saved},
              {"previous_theme_name", previous_theme_name(current)}};
}

}  // namespace qv::chat
