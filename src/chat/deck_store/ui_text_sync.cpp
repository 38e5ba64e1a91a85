/*
 * Walks a UI tree from the top down and rewrites text elements and tables so that their text and
 * runs agree. A node is synchronised before its children are visited, so the walk goes on through
 * the rewritten cells. Runs that hold text win over plain text; plain text and its aliases are
 * used when the runs are missing or empty. Text elements only get missing runs added, while table
 * cells are rebuilt one by one with a font to fall back on.
 */
#include "chat/deck_store/ui_text_sync.hpp"

#include <initializer_list>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "chat/elements/json_values.hpp"
#include "slides/latex_tags.hpp"
#include "slides/text_runs.hpp"

namespace qv::chat {

namespace {

// A null value that stands for "no old runs" wherever a reference to templates is needed.
const Json kNoTemplates;

bool has_type(const Json& node, const char* type) {
  const Json* t = member(node, "type");
  return t && t->is_string() && t->get_ref<const std::string&>() == type;
}

bool is_latex_run(const Json& run) { return has_type(run, "latex"); }

// The text of the first of `keys` present in the object; nullopt when none is.
std::optional<std::string> first_present_text(const Json& object, std::initializer_list<const char*> keys) {
  // Presence decides, not content: {"text": "", "content": "x"} gives "", not "x".
  for (const char* key : keys)
    if (const Json* v = member(object, key)) return ui_text_value(*v);
  return std::nullopt;
}

// Runs take precedence, so an edit that changes only `text` while old runs remain is overwritten
// from those runs.
void sync_text_element(Json& element) {
  const Json* runs = member(element, "runs");
  if (runs && runs->is_array() && !runs->empty()) {
    bool has_latex = false;
    for (const auto& run : *runs) has_latex = has_latex || is_latex_run(run);
    if (has_latex) element.erase("text");
    else element["text"] = slides::text_runs_to_tagged_text(*runs);
    return;
  }
  const Json* text = member(element, "text");
  // The text is copied before `runs` is inserted; the insertion may move the object's members, so
  // the pointer is not used afterwards.
  if (text && text->is_string()) element["runs"] = Json::array({Json{{"text", *text}}});
}

Json rebuilt_runs(const Json& templates, const std::string& text, const Json& font) {
  slides::ReplaceTextRunsOptions options;
  // Only the address is stored, so `font` must outlive the call below.
  options.fallback_font = &font;
  options.parse_markdown_bold = true;
  return slides::replace_text_runs(templates, text, options);
}

Json normalized_cell(const Json& cell, const Json& table_font) {
  if (!cell.is_object()) return Json{{"runs", rebuilt_runs(kNoTemplates, ui_text_value(cell), table_font)}};
  // Starts from a copy, so keys other than `runs`, including the text aliases, stay on the cell.
  Json out = cell;
  const Json* own_font = member(cell, "font");
  const Json& font = own_font && !own_font->is_null() ? *own_font : table_font;

  Json runs = Json::array();
  const Json* given_runs = member(cell, "runs");
  if (given_runs && given_runs->is_array()) {
    for (const auto& run : *given_runs) {
      if (!run.is_object()) {
        Json plain{{"text", ui_text_value(run)}};
        if (font.is_object()) plain["font"] = font;
        runs.push_back(std::move(plain));
        continue;
      }
      Json copy = run;
      if (is_latex_run(run)) {
        copy["latex"] = slides::normalize_latex(first_present_text(run, {"latex", "content", "value"}).value_or(""));
        // A formula run keeps its content in `latex` alone, whichever key it came under.
        copy.erase("text");
      } else {
        copy["text"] = first_present_text(run, {"text", "content", "value"}).value_or("");
      }
      runs.push_back(std::move(copy));
    }
  }
  const std::string alias = first_present_text(cell, {"text", "content", "value", "label", "data"}).value_or("");
  // The given runs stay if they hold text or if there is nothing to put in their place. For
  // {"runs": [{"text": ""}], "text": "Total"} the runs are empty and the alias is not, so new runs
  // are built from "Total" with the empty run as template.
  if (!runs.empty() && (!slides::text_runs_to_tagged_text(runs).empty() || alias.empty())) {
    out["runs"] = std::move(runs);
  } else {
    const Json& templates = given_runs && given_runs->is_array() ? runs : (given_runs ? *given_runs : kNoTemplates);
    out["runs"] = rebuilt_runs(templates, alias, font);
  }
  return out;
}

void sync_table_element(Json& table) {
  const Json* font_value = member(table, "font");
  // A copy rather than a reference, because writing `columns` below may insert a key into the
  // object that holds the font.
  const Json font = font_value ? *font_value : Json();
  const Json* header = member(table, "columns");
  if (!header || !header->is_array()) header = member(table, "headers");
  if (header && header->is_array()) {
    // The cells go to a separate array first, since `header` may be the very `columns` value that
    // is replaced. A `headers` key is left in place.
    Json cells = Json::array();
    for (const auto& cell : *header) cells.push_back(normalized_cell(cell, font));
    table["columns"] = std::move(cells);
  }
  if (Json* rows = member(table, "rows"); rows && rows->is_array()) {
    for (auto& row : *rows) {
      if (!row.is_array()) continue;
      for (auto& cell : row) cell = normalized_cell(cell, font);
    }
  }
}

}  // namespace

std::string ui_text_value(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_array()) {
    std::string out;
    for (const auto& item : value) out += ui_text_value(item);
    return out;
  }
  if (value.is_object()) {
    if (const Json* runs = member(value, "runs"); runs && runs->is_array() && !runs->empty()) {
      std::string tagged = slides::text_runs_to_tagged_text(*runs);
      // Runs without text fall through to the keys below, so an object with empty runs and a
      // `label` still yields the label.
      if (!tagged.empty()) return tagged;
    }
    return first_present_text(value, {"text", "latex", "content", "value", "label", "data"}).value_or("");
  }
  return plain_text(value).value_or("");
}

void sync_ui_text_fields(Json& node) {
  if (node.is_array()) {
    for (auto& item : node) sync_ui_text_fields(item);
    return;
  }
  if (!node.is_object()) return;
  if (has_type(node, "text")) sync_text_element(node);
  else if (has_type(node, "table")) sync_table_element(node);
  // The iterator is taken after the synchronisation above, which may have added or erased keys of
  // this node.
  for (auto it = node.begin(); it != node.end(); ++it) sync_ui_text_fields(*it);
}

}  // namespace qv::chat
