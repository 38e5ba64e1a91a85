/*
 * Takes the colour and font out of a style patch and writes them into the parts of the element
 * that draw them. The colour goes first, to a place chosen by element type. Text-like elements
 * then get a cleaned font patch, merged into the element's own font and into its runs, items or
 * cells; other types stop after the colour. All edits are made in place, and entries of an
 * unexpected kind are left as they are.
 */
#include "chat/elements/element_style_patch.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "chat/elements/content_update_request.hpp"
#include "chat/elements/json_values.hpp"

namespace qv::chat {

namespace {

// The order of `sources` is the precedence, lowest first. The list only refers to its names, which
// live as long as the static table that holds the entry.
struct FontKey {
  std::string_view target;
  std::initializer_list<std::string_view> sources;
};

const std::array<FontKey, 11>& font_keys() {
  static const std::array<FontKey, 11> keys{{
      {"family", {"family", "fontFamily", "font_family", "fontName", "font_name", "name"}},
      {"size", {"size", "fontSize", "font_size"}},
      {"color", {"color", "fontColor", "font_color", "textColor", "text_color"}},
      {"bold", {"bold"}},
      {"italic", {"italic"}},
      {"underline", {"underline"}},
      {"line_height", {"line_height", "lineHeight"}},
      {"letter_spacing", {"letter_spacing", "letterSpacing"}},
      {"wrap", {"wrap"}},
      {"ellipsis", {"ellipsis"}},
      {"opacity", {"opacity"}},
  }};
  return keys;
}

bool is_text_style_type(const std::string& type) {
  return std::find(TEXT_STYLE_ELEMENT_TYPES.begin(), TEXT_STYLE_ELEMENT_TYPES.end(), type) !=
         TEXT_STYLE_ELEMENT_TYPES.end();
}

bool is_box_type(const std::string& type) {
  return type == "flex" || type == "grid" || type == "group" || type == "container" || type == "grid-view";
}

// A vector is drawn as a closed shape (filled) or an open line (stroked).
bool is_closed_vector(const Json& element) {
  // The evidence is read in order of strength: an ellipse is closed whatever `closed` says, then a
  // boolean `closed` decides, and only then the point count. Without either, two points make a
  // line and three make a closed shape.
  if (const Json* shape = member(element, "shape"); shape && shape->is_string() && *shape == "ellipse") return true;
  if (const Json* closed = member(element, "closed"); closed && closed->is_boolean()) return closed->get<bool>();
  const Json* points = member(element, "points");
  return points && points->is_array() && points->size() > 2;
}

// Other keys of an existing object, such as a width beside the colour, survive. A value of another
// kind is replaced by a new object holding just the colour.
void set_color_in(Json& element, const char* key, const Json& color) {
  Json* target = member(element, key);
  if (!target || !target->is_object()) {
    element[key] = Json::object();
    target = &element[key];
  }
  (*target)["color"] = color;
}

void write_visible_color(Json& element, const std::string& type, const Json& color, const Json& patch) {
  if (is_text_style_type(type)) {
    set_color_in(element, "font", color);
  } else if (type == "vector") {
    set_color_in(element, is_closed_vector(element) ? "fill" : "stroke", color);
  } else if (type == "infographic") {
    // The accent is the second colour; the base before it and the colours after it are kept.
    // ["#111111", "#222222", "#333333"] patched with "#ABCDEF" becomes ["#111111", "#ABCDEF",
    // "#333333"], and with no old list the default base fills the first place.
    const Json* old = member(element, "colors");
    Json colors = Json::array();
    colors.push_back(old && old->is_array() && !old->empty() ? (*old)[0] : Json(DEFAULT_INFOGRAPHIC_BASE_COLOR));
    colors.push_back(color);
    if (old && old->is_array())
      for (size_t i = 2; i < old->size(); ++i) colors.push_back((*old)[i]);
    // Assigned last, because `old` points at the list being replaced.
    element["colors"] = std::move(colors);
  } else if (is_box_type(type) && !patch.contains("fill")) {
    // Reached only when the patch has no `fill` key of its own: an explicit fill, even a null one,
    // takes precedence over the plain colour.
    set_color_in(element, "fill", color);
  }
}

// Callers merge the patch into the element first, so the copy given to a new run already carries
// the new font.
Json element_font_copy(const Json& element) {
  const Json* font = member(element, "font");
  return font ? *font : Json(nullptr);
}

void merge_into_runs(Json* runs, const Json& font_patch) {
  if (!runs || !runs->is_array()) return;
  for (auto& run : *runs)
    if (run.is_object()) merge_font_patch(run, font_patch);
}

void merge_into_text(Json& element, const Json& font_patch) {
  merge_font_patch(element, font_patch);
  Json* runs = member(element, "runs");
  // Existing runs are patched one by one, so each keeps the font keys that the patch does not
  // name. A missing or empty list falls through and gets a run built from `text`.
  if (runs && runs->is_array() && !runs->empty()) {
    merge_into_runs(runs, font_patch);
    return;
  }
  const Json* text = member(element, "text");
  Json run = {{"text", text && text->is_string() ? *text : Json("")}, {"font", element_font_copy(element)}};
  element["runs"] = Json::array({std::move(run)});
}

void merge_into_text_list(Json& element, const Json& font_patch) {
  merge_font_patch(element, font_patch);
  Json* items = member(element, "items");
  if (!items || !items->is_array()) return;
  for (auto& item : *items) {
    // An item may be a bare run list, an object with its own font and optional `runs`, or a plain
    // string. Other kinds are left alone.
    if (item.is_array()) {
      merge_into_runs(&item, font_patch);
    } else if (item.is_object()) {
      merge_font_patch(item, font_patch);
      merge_into_runs(member(item, "runs"), font_patch);
    } else if (item.is_string()) {
      // Items are stored as run lists; a bare text item becomes a list of one run.
      Json run = {{"text", item}, {"font", element_font_copy(element)}};
      // The run holds its own copy of the text, so the item can be overwritten here.
      item = Json::array({std::move(run)});
    }
  }
}

void merge_into_cell(Json& cell, const Json& font_patch) {
  if (!cell.is_object()) return;
  merge_font_patch(cell, font_patch);
  merge_into_runs(member(cell, "runs"), font_patch);
}

// `columns` is a flat list of cells while `rows` is a list of cell lists, hence the extra loop.
// Cells that are not objects are passed over.
void merge_into_table(Json& element, const Json& font_patch) {
  merge_font_patch(element, font_patch);
  if (Json* columns = member(element, "columns"); columns && columns->is_array())
    for (auto& cell : *columns) merge_into_cell(cell, font_patch);
  if (Json* rows = member(element, "rows"); rows && rows->is_array())
    for (auto& row : *rows)
      if (row.is_array())
        for (auto& cell : row) merge_into_cell(cell, font_patch);
}

}  // namespace

Json normalize_font_patch(const Json& font) {
  Json out = Json::object();
  if (!font.is_object()) return out;
  for (const auto& key : font_keys()) {
    const Json* chosen = nullptr;
    // There is no early exit, so a later alias replaces an earlier one: {"size": 12, "fontSize":
    // 14} gives size 14.
    for (auto source : key.sources)
      if (const Json* v = member(font, source)) chosen = v;
    if (chosen) out[std::string(key.target)] = *chosen;
  }
  return out;
}

// The target must be an object, which callers check, since writing a key into a string or number
// would throw. The old font is copied before `font` is assigned, because `old` points into the
// target.
void merge_font_patch(Json& target, const Json& font_patch) {
  const Json* old = member(target, "font");
  Json font = old && old->is_object() ? *old : Json::object();
  if (font_patch.is_object())
    for (const auto& [key, value] : font_patch.items()) font[key] = value;
  target["font"] = std::move(font);
}

void apply_element_style_patch(Json& element, const Json& patch) {
  if (!element.is_object() || !patch.is_object()) return;
  const std::string type = element_type(element);
  const Json* color = member(patch, "color");
  // A missing, blank or non-text colour counts as no colour, which also makes the later
  // dereferences of `color` valid.
  const bool has_color = is_non_blank_text(color);
  if (has_color) write_visible_color(element, type, *color, patch);
  if (!is_text_style_type(type)) return;

  const Json* font = member(patch, "font");
  Json font_patch = font ? normalize_font_patch(*font) : Json::object();
  // Set after normalising, so the patch's top-level colour beats a colour inside its `font`.
  if (has_color) font_patch["color"] = *color;
  // Nulls are dropped so that a key sent as null leaves the stored font value in place instead of
  // overwriting it.
  Json cleaned = Json::object();
  for (const auto& [key, value] : font_patch.items())
    if (!value.is_null()) cleaned[key] = value;
  // Going on with nothing to write would still add empty font objects and turn plain text into
  // runs.
  if (cleaned.empty()) return;

  if (type == "text") merge_into_text(element, cleaned);
  else if (type == "math") merge_font_patch(element, cleaned);
  else if (type == "text-list") merge_into_text_list(element, cleaned);
  else if (type == "table") merge_into_table(element, cleaned);
}

}  // namespace qv::chat
