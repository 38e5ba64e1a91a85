/*
 * Writes content values into a slide's element tree while keeping the tree's own styling. Content
 * is first matched to components by id; a recursive walk then matches values to elements by name
 * and hands each one to the writer for its element type. The walk has two modes: by name, with a
 * scope that numbers repeated names, and direct, where one list item may itself be the value of a
 * cloned child. The tree is changed in place, and an element that gets no value keeps what it had.
 */
#include "chat/deck_store/chat_content_fill.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "chat/elements/sibling_style.hpp"
#include "chat/deck_store/ui_text_sync.hpp"
#include "chat/elements/chart_normalize.hpp"
#include "chat/elements/content_update_request.hpp"
#include "chat/elements/image_assets.hpp"
#include "chat/elements/json_values.hpp"
#include "slides/generated_image_fit.hpp"
#include "slides/infographic_normalize.hpp"
#include "slides/template_content_fill.hpp"
#include "slides/template_value_writers.hpp"
#include "slides/text_run_records.hpp"
#include "slides/text_size_fit.hpp"
#include "slides/text_runs.hpp"
#include "util/utf8.hpp"

namespace qv::chat {
namespace {

// How often each element name has been met within one scope.
using NameScope = std::map<std::string, size_t>;

std::string text_of(const Json* value) {
  if (!value || value->is_null()) return "";
  if (value->is_string()) return value->get<std::string>();
  return plain_text(*value).value_or("");
}

// Types that hold other elements. In direct mode look_up finds these by their exact name only.
bool is_layout_type(const std::string& type) {
  return type == "flex" || type == "grid" || type == "group" || type == "container";
}

bool takes_generated_content(const std::string& type) {
  return std::find(slides::GENERATED_VALUE_ELEMENT_TYPES.begin(), slides::GENERATED_VALUE_ELEMENT_TYPES.end(), type) !=
         slides::GENERATED_VALUE_ELEMENT_TYPES.end();
}

// Runs for a text on the element's (or a template item's) runs, Markdown bold read.
Json runs_for(const Json& template_runs, const std::string& text, const Json* font) {
  slides::ReplaceTextRunsOptions options;
  options.fallback_font = font && font->is_object() ? font : nullptr;
  options.parse_markdown_bold = true;
  return slides::replace_text_runs(template_runs, text, options);
}

bool has_latex_run(const Json& runs) {
  for (const auto& run : runs)
    if (run.is_object() && run.value("type", Json()) == "latex") return true;
  return false;
}

// Replaces the text but builds the new runs on the old ones, so their formatting carries over. An
// empty or unusable value leaves the element as it was.
void write_text(Json& element, const Json& value) {
  auto text = slides::template_value_text(value);
  if (!text || text->empty()) return;
  const Json* runs = member(element, "runs");
  Json new_runs = runs_for(runs ? *runs : Json(), *text, member(element, "font"));
  // Read before new_runs is moved into the element. With a formula among the runs the flat "text"
  // is removed; otherwise it mirrors the new text.
  const bool latex = has_latex_run(new_runs);
  element["runs"] = std::move(new_runs);
  if (latex) element.erase("text");
  else element["text"] = *text;
  // A text over the element's limit is set a step or two down the type scale, as the fill does.
  element = slides::element_sized_for_text(element);
}

// Stores a formula without its outer display marks: "$$ x^2 $$" and "\[ x^2 \]" both become "x^2".
void write_math(Json& element, const Json& value) {
  auto raw = slides::template_value_text(value);
  if (!raw) return;
  std::string text = util::utf8::strip(*raw);
  if (text.empty()) return;
  const bool dollars = text.rfind("$$", 0) == 0 && text.size() >= 2 && text.compare(text.size() - 2, 2, "$$") == 0;
  const bool brackets = text.rfind("\\[", 0) == 0 && text.size() >= 2 && text.compare(text.size() - 2, 2, "\\]") == 0;
  // Below four characters the opening and closing marks overlap, as in "$$" alone; the check keeps
  // size() - 4 from wrapping round to a huge length.
  if (dollars || brackets) text = util::utf8::strip(text.size() >= 4 ? text.substr(2, text.size() - 4) : "");
  element["latex"] = util::utf8::prefix(text, slides::LATEX_MAX_LENGTH);
}

// The new list takes its length from the value. Each item is styled by the old item at the same
// position; with three old items and five new ones, the last two start from no runs and have just
// the element's font to fall back on.
void write_text_list(Json& element, const Json& value) {
  if (!value.is_array()) return;
  const Json* old_items = member(element, "items");
  const Json* font = member(element, "font");
  Json items = Json::array();
  for (size_t i = 0; i < value.size(); ++i) {
    // A value without text becomes an empty item instead of being skipped, so later items stay
    // paired with the old item at their own position.
    const std::string text = slides::template_value_text(value[i]).value_or("");
    const bool styled = old_items && old_items->is_array() && i < old_items->size();
    items.push_back(runs_for(styled ? (*old_items)[i] : Json(), text, font));
  }
  element["items"] = std::move(items);
  // Items over the list's item limit set it a step or two down the type scale, as the fill does.
  element = slides::element_sized_for_text(element);
}

// Nothing changes unless the value yields a URL. The prompt is updated only from an object, since
// a plain value has no place for one.
void write_image(Json& element, const Json& value) {
  auto url = template_asset_url(value);
  if (!url) return;
  element["data"] = *url;
  slides::normalize_generated_image_fit(element, *url);
  if (value.is_object())
    if (auto prompt = template_asset_prompt(value, is_icon_element(element))) element["prompt"] = *prompt;
}

void write_chart(Json& element, const Json& value, const Json& theme) {
  if (!value.is_object()) return;
  // Only the keys named in CHART_UPDATE_KEYS pass through, so other keys in the value cannot reach
  // the chart.
  Json update = Json::object();
  for (auto key : CHART_UPDATE_KEYS)
    if (auto it = value.find(key); it != value.end()) update[std::string(key)] = *it;
  apply_chart_content_update(element, update, theme);
}

// Updates data, colors and text_color independently; a part that is missing or of the wrong type
// stays as it is.
void write_infographic(Json& element, const Json& value) {
  if (!value.is_object()) return;
  if (const Json* data = member(value, "data"); data && data->is_object()) {
    const Json* current = member(element, "data");
    Json merged = current && current->is_object() ? *current : Json::object();
    // Merged key by key, one level deep: keys the value does not name keep their current values,
    // while a nested object is replaced as a whole.
    for (auto it = data->begin(); it != data->end(); ++it) merged[it.key()] = it.value();
    // An existing type is put back after the merge, so new content cannot turn one kind of
    // infographic into another.
    if (current && current->is_object() && current->contains("type")) merged["type"] = (*current)["type"];
    if (merged.contains("type") && merged["type"].is_string())
      merged = slides::normalize_infographic_data(merged["type"].get<std::string>(), merged);
    element["data"] = std::move(merged);
  }
  if (const Json* colors = member(value, "colors"); colors && colors->is_array()) {
    Json kept = Json::array();
    for (const auto& c : *colors)
      if (is_non_blank_text(&c)) kept.push_back(c);
    element["colors"] = std::move(kept);
  }
  if (const Json* color = member(value, "text_color"); is_non_blank_text(color)) element["text_color"] = *color;
}

// A new cell on the formatting of `style` (a copy of it, or a new object).
Json table_cell(const Json* style, const Json& value, const Json* table_font) {
  Json cell = style && style->is_object() ? *style : Json::object();
  // The cell's own font wins; the table's font steps in when the cell has none or a null one.
  const Json* font = member(cell, "font");
  if (!font || font->is_null()) font = table_font;
  const Json* runs = member(cell, "runs");
  // The right side is evaluated before cell["runs"] can insert a key, so the pointers into the
  // cell are still valid while the new runs are built.
  cell["runs"] = runs_for(runs ? *runs : Json(), ui_text_value(value), font);
  return cell;
}

const Json* styled_from(const Json* cells, size_t i) { return sibling_entry(cells, i); }

// Accepts an object with columns and rows, either of which may be absent, or a bare array that is
// taken as the rows. Other values leave the table alone.
void write_table(Json& element, const Json& value) {
  const Json* given_columns = nullptr;
  const Json* given_rows = nullptr;
  if (value.is_object()) {
    given_columns = member(value, "columns");
    given_rows = member(value, "rows");
  } else if (value.is_array()) {
    given_rows = &value;
  } else {
    return;
  }
  // The table as it stood before the write, kept for the size comparison at the end.
  const Json before = element;
  const Json table_font = element.value("font", Json());
  if (given_columns && given_columns->is_array()) {
    const Json* header = member(element, "columns");
    // The styling of the header may sit under "columns" or "headers"; the new cells are written to
    // "columns" in both cases.
    if (!header || !header->is_array()) header = member(element, "headers");
    const Json header_copy = header ? *header : Json();
    Json cells = Json::array();
    for (size_t i = 0; i < given_columns->size(); ++i)
      cells.push_back(table_cell(styled_from(&header_copy, i), (*given_columns)[i], &table_font));
    element["columns"] = std::move(cells);
  }
  if (given_rows && given_rows->is_array()) {
    const Json* template_rows = member(element, "rows");
    const Json rows_copy = template_rows && template_rows->is_array() ? *template_rows : Json::array();
    Json rows = Json::array();
    for (size_t r = 0; r < given_rows->size(); ++r) {
      const Json& given = (*given_rows)[r];
      // A row that is not an array is dropped, but r still counts it, so the rows after it take
      // their style from their position in the given list.
      if (!given.is_array()) continue;
      // Rows beyond the template's are styled like its rows, banding kept.
      const Json* template_row = sibling_row(&rows_copy, r);
      Json row = Json::array();
      for (size_t c = 0; c < given.size(); ++c) row.push_back(table_cell(styled_from(template_row, c), given[c], &table_font));
      rows.push_back(std::move(row));
    }
    element["rows"] = std::move(rows);
  }
  // Cells over their limits set the table's type a step or two down the scale, as the fill does.
  element = slides::table_sized_for_cells(before, element);
}

// The value the element's name finds in the content, when the content holds one.
const Json* look_up(const Json& element, const Json& content, bool direct, NameScope* scope) {
  // Finds an element's value by name. Null means that the content is no object, the element has no
  // text name, or no candidate name is present. The pointer refers into content and lives as long
  // as it does.
  if (!content.is_object()) return nullptr;
  const Json* name_value = member(element, "name");
  if (!name_value || !name_value->is_string()) return nullptr;
  const std::string name = name_value->get<std::string>();
  const std::string type = text_of(member(element, "type"));
  if (direct && is_layout_type(type)) return member(content, name);
  std::optional<std::string> preferred;
  if (scope) {
    // Counts each meeting of a name, found or not. The second "title" in a scope prefers the key
    // "title_2" when the content has it; without that key the general candidates for "title" are
    // tried.
    const size_t occurrence = ++(*scope)[name];
    if (occurrence >= 2) {
      const std::string numbered = name + "_" + std::to_string(occurrence);
      if (content.contains(numbered)) preferred = numbered;
    }
  }
  for (const auto& candidate : slides::template_content_name_candidates(name, preferred))
    if (const Json* found = member(content, candidate)) return found;
  return nullptr;
}

// Declared ahead because filling a list of children and filling one element call each other.
void fill_element(Json& element, const Json& content, bool direct, NameScope* scope, const Json& theme);

// Rebuilds the children so that there is one per item; an empty list leaves no children. The
// caller makes sure that there is at least one child to copy from.
void fill_children_from_list(Json& element, const Json& items, const Json& theme) {
  // A copy, since several clones may come from the same child and the list itself is replaced at
  // the end.
  const Json templates = element["children"];
  const bool centre = text_of(member(element, "type")) == "group";
  Json clones = Json::array();
  for (size_t i = 0; i < items.size(); ++i) {
    Json clone = templates[slides::repeated_child_source_index(i, templates.size(), items.size(), centre)];
    if (clone.is_object()) {
      // Without this, clones of one child would all carry the same stored value under that key.
      clone.erase(std::string(slides::MANUAL_POSITION_KEY));
      // Direct mode lets a plain item serve as the value: the items "A" and "B" fill two cloned
      // text elements even when no name matches.
      fill_element(clone, items[i], true, nullptr, theme);
    }
    clones.push_back(std::move(clone));
  }
  element["children"] = std::move(clones);
}

// Fills one element or passes the content on to its children. The lookup comes before the test for
// writable, so decorative elements also count as occurrences of their name in the scope.
void fill_element(Json& element, const Json& content, bool direct, NameScope* scope, const Json& theme) {
  if (!element.is_object()) return;
  const Json* found_ptr = look_up(element, content, direct, scope);
  const std::optional<Json> found = found_ptr ? std::optional<Json>(*found_ptr) : std::nullopt;
  const std::string type = text_of(member(element, "type"));
  const Json* decorative = member(element, "decorative");
  // Needs decorative to be present and exactly false; an element without the key is not written.
  const bool writable = decorative && decorative->is_boolean() && !decorative->get<bool>() && takes_generated_content(type);
  // A value found by name goes before the item itself, which is used only in direct mode.
  if (writable && found) return set_template_element_value(element, *found, theme);
  if (writable && direct) return set_template_element_value(element, content, theme);

  // An object found under this element's name narrows the content for what lies inside it.
  // Otherwise the children search the same content as their parent, or an empty object when the
  // content is not one.
  const Json nested = found && found->is_object() ? *found : content.is_object() ? content : Json::object();
  // Once a name has matched, the item has been taken apart by name and no longer stands as a value
  // for the elements below.
  const bool nested_direct = direct && !found;
  NameScope fresh;
  // Name counts start afresh inside a narrowed object, because its keys are numbered on their own;
  // without narrowing the count runs on through the children.
  NameScope* nested_scope = found && found->is_object() ? &fresh : scope;
  if (Json* child = member(element, "child"); child && child->is_object())
    fill_element(*child, nested, nested_direct, nested_scope, theme);
  if (Json* children = member(element, "children"); children && children->is_array()) {
    // A list found for a container repeats its children, one per item. Without a list, or without
    // a child to copy, the existing children are filled in place.
    if (found && found->is_array() && !children->empty()) {
      fill_children_from_list(element, *found, theme);
    } else {
      for (auto& child : *children) fill_element(child, nested, nested_direct, nested_scope, theme);
    }
  }
}

std::string component_id_text(const Json& component) { return text_of(member(component, "id")); }

}  // namespace

// Picks the writer by element type. Types not named here are left unchanged, and so is an element
// whose value has a shape its writer cannot use.
void set_template_element_value(Json& element, const Json& value, const Json& theme) {
  const std::string type = text_of(member(element, "type"));
  if (type == "text") write_text(element, value);
  else if (type == "math") write_math(element, value);
  else if (type == "text-list") write_text_list(element, value);
  else if (type == "image") write_image(element, value);
  else if (type == "chart") write_chart(element, value, theme);
  else if (type == "infographic") write_infographic(element, value);
  else if (type == "table") write_table(element, value);
}

// Gives each component its part of the content and fills its elements from it. A tree without a
// components array, or content that is not an object, changes nothing.
void apply_chat_content_to_ui(Json& tree, const Json& content, const Json& theme) {
  Json* components = member(tree, "components");
  if (!components || !components->is_array() || !content.is_object()) return;
  // Counted in advance, because the first of two components with the same id must already know
  // that the id repeats.
  std::map<std::string, size_t> id_counts;
  for (const auto& component : *components)
    if (component.is_object()) ++id_counts[component_id_text(component)];

  std::map<std::string, size_t> occurrences;
  std::map<std::string, std::set<std::string>> used_keys;
  for (auto& component : *components) {
    if (!component.is_object()) continue;
    const std::string id = component_id_text(component);
    const size_t k = occurrences[id]++;
    std::vector<std::string> candidates;
    // With two components "card", the first tries "card_0" and then "card", the second "card_1"
    // and then "card". The bare id is tried alone when it occurs once.
    if (id_counts[id] > 1) candidates.push_back(id + "_" + std::to_string(k));
    candidates.push_back(id);
    const Json* component_content = nullptr;
    for (const auto& key : candidates) {
      const Json* value = member(content, key);
      // A key serves one component per id. If the content has just "card", the first component
      // takes it and the second keeps its template content.
      if (used_keys[id].count(key) || !value || !value->is_object()) continue;
      used_keys[id].insert(key);
      component_content = value;
      break;
    }
    if (!component_content) continue;

    Json* elements = member(component, "elements");
    if (!elements || !elements->is_array()) continue;
    // Repeated top-level groups are tried first, each clone being filled in direct mode from its
    // item.
    auto clones = slides::hydrate_repeated_top_level_groups(
        *elements, *component_content, [&theme](const Json& group, const Json& item) {
          Json clone = group;
          fill_element(clone, item, true, nullptr, theme);
          return clone;
        });
    if (clones) {
      *elements = std::move(*clones);
      // The returned list already replaces the elements, so the ordinary walk must not fill them a
      // second time.
      continue;
    }
    // One scope for the whole component, shared by its top-level elements, so the numbering of
    // repeated names starts again with the next component.
    NameScope scope;
    for (auto& element : *elements) fill_element(element, *component_content, false, &scope, theme);
  }
}

}  // namespace qv::chat
