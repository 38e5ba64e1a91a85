/*
 * Puts generated content into template elements while keeping the template's styling.
 * apply_template_content_value picks a writer by the element's "type"; the writer copies the
 * element, replaces its content fields and returns the copy, so the template itself is not
 * changed. A value of the wrong shape generally leaves the element as it was. The readers hand out
 * pointers into the source JSON, null for what is absent, so those sources must stay alive and
 * unmodified while a writer uses them.
 */
#include "slides/template_value_writers.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/writers.hpp"
#include "slides/generated_image_fit.hpp"
#include "slides/latex_tags.hpp"
#include "slides/template_markdown_runs.hpp"
#include "slides/text_size_fit.hpp"
#include "util/utf8.hpp"
#include "util/word_cut.hpp"

namespace qv::slides {

// These four styles fill in what a template's table cell does not define, and style a cell
// entirely when the template has none to copy.
const Json GENERATED_TABLE_TEXT_FONT = {{"family", "Sniglet"}, {"size", 12}, {"color", "#082314"}};
const Json GENERATED_TABLE_HEADER_FONT = {{"family", "Sniglet"}, {"size", 12}, {"color", "#082314"}, {"bold", true}};
const Json GENERATED_TABLE_CELL_FILL = {{"color", "#F8F4E9"}, {"opacity", 1}};
const Json GENERATED_TABLE_CELL_STROKE = {{"color", "#D8D3C4"}, {"opacity", 1}, {"width", 1}};

namespace {

constexpr size_t TABLE_CELL_TEXT_LIMIT = 80;

// Null for a missing key or a non-object. A key that holds JSON null still gives a pointer, so
// callers check the kind as well.
const Json* member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Set, in the sense of "else" in the template rules: null, false, 0 and empty texts, lists and
// objects count as not set.
bool is_set(const Json* v) {
  if (!v || v->is_null()) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string() || v->is_array() || v->is_object()) return !v->empty();
  return true;
}

bool contains(const auto& list, std::string_view v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// Booleans are not numbers here and give none; scalar_cell_text handles them itself.
std::optional<std::string> number_text(const Json& v) {
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) return json::float_repr(v.get<double>());
  return std::nullopt;
}

// The run whose styling new text takes over; null unless "runs" is an array that starts with an
// object.
const Json* first_run(const Json& owner) {
  const Json* runs = member(owner, "runs");
  if (!runs || !runs->is_array() || runs->empty() || !(*runs)[0].is_object()) return nullptr;
  return &(*runs)[0];
}

const Json* object_member(const Json& obj, std::string_view key) {
  const Json* v = member(obj, key);
  return v && v->is_object() ? v : nullptr;
}

Json write_text(const Json& element, const Json& value) {
  auto text = template_value_text(value);
  if (!text || text->empty()) return element;
  Json out = element;
  // Run and font are read from element rather than from out, whose runs this assignment replaces.
  out["runs"] = template_text_runs_from_markdown(*text, first_run(element), object_member(element, "font"));
  // The new content is in the runs, so the template's old plain text must not stay beside it.
  out.erase("text");
  // A text over the element's limit is set a step or two down the type scale.
  return element_sized_for_text(out);
}

Json write_math(const Json& element, const Json& value) {
  auto text = template_value_text(value);
  // Stricter than write_text: a formula of only white space also leaves the element unchanged.
  if (!text || util::utf8::is_blank(*text)) return element;
  Json out = element;
  out["latex"] = normalize_latex(*text);
  return out;
}

// The order of keys is their priority. A key with a non-string or an empty text is passed over, so
// a number under the first key lets the second one supply the text; non_blank also passes over
// white space.
std::optional<std::string> first_string(const Json& value, std::initializer_list<const char*> keys, bool non_blank) {
  for (const char* key : keys) {
    const Json* v = member(value, key);
    if (!v || !v->is_string()) continue;
    const std::string& s = v->get_ref<const std::string&>();
    if (non_blank ? !util::utf8::is_blank(s) : !s.empty()) return s;
  }
  return std::nullopt;
}

Json write_image(const Json& element, const Json& value) {
  if (!value.is_object()) return element;
  auto url = first_string(value, {"image_url", "icon_url", "__image_url__", "__icon_url__", "url"}, false);
  // Without an address nothing is written, not even a prompt that the value carries.
  if (!url) return element;
  Json out = element;
  out["data"] = *url;
  normalize_generated_image_fit(out, *url);
  const Json* is_icon = member(element, "is_icon");
  const bool icon = is_icon && is_icon->is_boolean() && is_icon->get<bool>();
  // Icons and pictures look for their own keys first and try the shared "query" and "prompt" in
  // opposite order. When none has text, the element keeps the prompt it had.
  auto prompt = icon ? first_string(value, {"icon_query", "__icon_query__", "query", "prompt"}, true)
                     : first_string(value, {"image_prompt", "__image_prompt__", "prompt", "query"}, true);
  if (prompt) out["prompt"] = *prompt;
  return out;
}

Json write_text_list(const Json& element, const Json& value) {
  if (!value.is_array()) return element;
  const Json* template_items = member(element, "items");
  const Json* font = object_member(element, "font");
  Json items = Json::array();
  for (size_t i = 0; i < value.size(); ++i) {
    auto text = template_value_text(value[i]);
    // A skipped entry leaves no empty item, yet i still advances: from "A", an empty text and "C"
    // come two items, and "C" is styled by the third template item.
    if (!text || text->empty()) continue;
    const Json* tmpl = nullptr;
    // Entries past the template's items, or whose template item is not an array of runs, are
    // styled by the element's font alone.
    if (template_items && template_items->is_array() && i < template_items->size()) {
      const Json& item = (*template_items)[i];
      if (item.is_array() && !item.empty() && item[0].is_object()) tmpl = &item[0];
    }
    items.push_back(template_text_runs_from_markdown(*text, tmpl, font));
  }
  Json out = element;
  // Replaced even when no entry gave a text, so an empty array empties the list.
  out["items"] = std::move(items);
  // Items over the list's item limit set the list a step or two down the type scale.
  return element_sized_for_text(out);
}

// ----- tables -------------------------------------------------------------------------------

std::optional<std::string> scalar_cell_text(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return std::string(v->get<bool>() ? "true" : "false");
  return number_text(*v);
}

// An object's runs are joined first, so "Net " and "sales" read "Net sales"; if they hold no text,
// "text" and then "value" are tried. Arrays and nulls give none, which write_cell draws as an
// empty cell.
std::optional<std::string> cell_text(const Json& v) {
  std::optional<std::string> text;
  if (v.is_object()) {
    if (const Json* runs = member(v, "runs"); runs && runs->is_array()) {
      std::string joined;
      for (const auto& run : *runs)
        if (const Json* t = member(run, "text"); t && t->is_string()) joined += t->get_ref<const std::string&>();
      if (!joined.empty()) text = std::move(joined);
    }
    if (!text) text = scalar_cell_text(member(v, "text"));
    if (!text) text = scalar_cell_text(member(v, "value"));
  } else {
    text = scalar_cell_text(&v);
  }
  // A longer text is cut at its last whole word within the bound.
  if (text) *text = util::cut_at_word_within(*text, TABLE_CELL_TEXT_LIMIT);
  return text;
}

// Keeps an entry for cells without text, so that later cells stay in their columns.
std::vector<std::optional<std::string>> cell_texts(const Json& list) {
  std::vector<std::optional<std::string>> out;
  for (const auto& cell : list) out.push_back(cell_text(cell));
  return out;
}

// Builds one cell in a single shape: "color", "stroke", "font" and "runs". A template cell's own
// settings win, and the defaults fill the gaps.
Json write_cell(const Json* template_cell, const std::optional<std::string>& text, bool header) {
  const Json& default_font = header ? GENERATED_TABLE_HEADER_FONT : GENERATED_TABLE_TEXT_FONT;
  const std::string t = text.value_or("");
  if (template_cell && template_cell->is_object()) {
    Json cell = *template_cell;
    const Json* run = first_run(*template_cell);
    const Json* run_font = run ? object_member(*run, "font") : nullptr;
    if (!is_set(member(cell, "color"))) {
      const Json* fill = member(cell, "fill");
      // The fill is moved to "color" here, so this must come before "fill" is erased below.
      cell["color"] = is_set(fill) ? *fill : GENERATED_TABLE_CELL_FILL;
    }
    if (!is_set(member(cell, "stroke"))) cell["stroke"] = GENERATED_TABLE_CELL_STROKE;
    if (!is_set(member(cell, "font"))) cell["font"] = run_font ? *run_font : default_font;
    // The first run's font takes precedence over the cell's own for the new text. It is a copy
    // because the cell is changed in the next step.
    const Json fallback = run_font ? *run_font : cell["font"];
    cell["runs"] = template_text_runs_from_markdown(t, run, &fallback);
    cell.erase("text");
    cell.erase("fill");
    return cell;
  }
  // With no template cell the default font is passed both as that of a made-up run and as the
  // fallback.
  const Json template_run = {{"font", default_font}};
  Json cell = Json::object();
  cell["color"] = GENERATED_TABLE_CELL_FILL;
  cell["stroke"] = GENERATED_TABLE_CELL_STROKE;
  cell["font"] = default_font;
  cell["runs"] = template_text_runs_from_markdown(t, &template_run, &default_font);
  return cell;
}

// The template cell at i, else the last one.
const Json* styled_from(const Json* cells, size_t i) {
  // Lets a table grow beyond its template: with 2 template cells, new cells 2 to 4 copy the one at
  // index 1.
  if (!cells || !cells->is_array() || cells->empty()) return nullptr;
  return &(*cells)[std::min(i, cells->size() - 1)];
}

// Header and rows are replaced independently, so a value with only "rows" keeps the template's
// header. The numbers of rows and columns follow the value, not the template.
Json write_table(const Json& element, const Json& value) {
  if (!value.is_object()) return element;
  const Json* header = member(element, "columns");
  if (header && !header->is_array()) header = nullptr;
  std::vector<const Json*> template_rows;
  if (const Json* rows = member(element, "rows"); rows && rows->is_array())
    for (const auto& row : *rows)
      if (row.is_array()) template_rows.push_back(&row);

  Json out = element;
  if (const Json* columns = member(value, "columns"); columns && columns->is_array()) {
    const auto texts = cell_texts(*columns);
    Json cells = Json::array();
    for (size_t i = 0; i < texts.size(); ++i) cells.push_back(write_cell(styled_from(header, i), texts[i], true));
    out["columns"] = std::move(cells);
  }
  if (const Json* rows = member(value, "rows"); rows && rows->is_array()) {
    Json new_rows = Json::array();
    size_t r = 0;
    for (const auto& row : *rows) {
      if (!row.is_array()) continue;
      // Rows past the template's repeat its last one: with 2 template rows, four new rows are
      // styled by 0, 1, 1, 1. A template without rows lends its header's style, but body cells
      // still take the body defaults. r counts only the rows written, so a skipped entry does not
      // shift the styles.
      const Json* template_row = r < template_rows.size() ? template_rows[r]
                                 : !template_rows.empty() ? template_rows.back()
                                                          : header;
      const auto texts = cell_texts(row);
      Json cells = Json::array();
      for (size_t i = 0; i < texts.size(); ++i) cells.push_back(write_cell(styled_from(template_row, i), texts[i], false));
      new_rows.push_back(std::move(cells));
      ++r;
    }
    out["rows"] = std::move(new_rows);
  }
  // Cells over their limits set the table's type a step or two down the scale.
  return table_sized_for_cells(element, out);
}

// ----- charts -------------------------------------------------------------------------------

Json data_labels_of(const Json& v) {
  // True means labels on top. False, an unknown position and any other kind all give null.
  if (v.is_boolean()) return v.get<bool>() ? Json("top") : Json(nullptr);
  if (v.is_string()) {
    const std::string s = util::utf8::ascii_lower(util::utf8::strip(v.get_ref<const std::string&>()));
    if (contains(TEMPLATE_DATA_LABEL_POSITIONS, s)) return s;
  }
  return nullptr;
}

Json write_chart(const Json& element, const Json& value) {
  Json out = element;
  // Done before the value is checked, so these two fields go even when the value is unusable.
  out.erase("data_labels_color");
  out.erase("grid");
  if (!value.is_object()) return out;
  // "chartType" decides whenever it is present: if its content is not a known type, "chart_type"
  // is not tried and the element's type stays.
  const Json* type = value.contains("chartType") ? member(value, "chartType") : member(value, "chart_type");
  if (type && type->is_string() && contains(TEMPLATE_CHART_TYPES, type->get_ref<const std::string&>()))
    out["chart_type"] = *type;
  if (const Json* title = member(value, "title"); title && title->is_string()) out["title"] = *title;
  // Empty lists are ignored, so the template's sample data stays rather than leaving an empty
  // chart.
  for (const char* key : {"categories", "series", "colors"})
    if (const Json* list = member(value, key); list && list->is_array() && !list->empty()) out[key] = *list;
  struct Field {
    const char* camel;
    const char* snake;
  };
  // Both spellings are accepted but only the snake-case key is written. It is tried last, so it
  // wins when a value carries both.
  for (const Field f : {Field{"axisColor", "axis_color"}, Field{"gridColor", "grid_color"},
                        Field{"legendColor", "legend_color"}, Field{"xAxisTitle", "x_axis_title"},
                        Field{"yAxisTitle", "y_axis_title"}, Field{"source", "source"}})
    for (const char* key : {f.camel, f.snake})
      if (const Json* v = member(value, key); v && v->is_string()) out[f.snake] = *v;
  for (const Field f : {Field{"xAxis", "x_axis"}, Field{"yAxis", "y_axis"}, Field{"xAxisGrid", "x_axis_grid"},
                        Field{"yAxisGrid", "y_axis_grid"}})
    for (const char* key : {f.camel, f.snake})
      if (const Json* v = member(value, key); v && v->is_boolean()) out[f.snake] = *v;
  // Unlike the fields above, a present key is written whatever its kind, so an unusable setting
  // overwrites the template's with null.
  for (const char* key : {"dataLabels", "data_labels"})
    if (const Json* v = member(value, key)) out["data_labels"] = data_labels_of(*v);
  return out;
}

// The texts an infographic draws: its title and labels, and its items' (an item given as a bare
// string is a heading). They are plain strings, drawn without runs, so the generated text's
// Markdown marks are taken out rather than shown; other strings (kinds, colours, icon
// addresses, where "_" is no mark) are left alone.
bool is_infographic_text_key(std::string_view key) {
  for (std::string_view k : {"heading", "description", "label", "title", "name", "focus", "center_label", "x_axis_label",
                             "y_axis_label"})
    if (key == k) return true;
  return false;
}

// items is true only directly inside an "items" array and is not passed further down. In {"items":
// ["**Plan**", {"heading": "**Do**"}], "icon": "a_b"} the first two texts are unmarked, and "icon"
// is left alone because its key is not listed.
void unmark_infographic_texts(Json& node, bool items = false) {
  const auto unmark = [](Json& v) { v = template_plain_text_from_markdown(v.get_ref<const std::string&>()); };
  if (node.is_array()) {
    for (auto& v : node) {
      if (v.is_string() && items) unmark(v);
      else unmark_infographic_texts(v);
    }
  } else if (node.is_object()) {
    for (auto& [k, v] : node.items()) {
      if (v.is_string() && is_infographic_text_key(k)) unmark(v);
      else if (v.is_array() || v.is_object()) unmark_infographic_texts(v, k == "items");
    }
  }
}

Json write_infographic(const Json& element, const Json& value) {
  if (!value.is_object()) return element;
  Json out = element;
  if (const Json* data = object_member(value, "data")) {
    // A copy, since the marks are removed in place and the value is const.
    Json incoming = *data;
    unmark_infographic_texts(incoming);
    if (const Json* current = object_member(element, "data")) {
      // The element keeps its kind; the incoming fields overwrite the rest.
      Json merged = *current;
      // The merge is one level deep: an incoming array or object replaces the element's whole, it
      // is not combined with it.
      for (const auto& [k, v] : incoming.items()) merged[k] = v;
      // Must follow the loop, which may just have overwritten the kind. If the element has no kind
      // in text form, the incoming one stays.
      if (const Json* kind = member(*current, "type"); kind && kind->is_string()) merged["type"] = *kind;
      out["data"] = std::move(merged);
    } else {
      out["data"] = std::move(incoming);
    }
  }
  // Independent of "data": a value with only colours recolours the element and keeps its content.
  if (const Json* colors = member(value, "colors"); colors && colors->is_array() && !colors->empty())
    out["colors"] = *colors;
  return out;
}

}  // namespace

// 5 and {"text": 5} both give "5", while true, null and arrays give none. Only one level of "text"
// is opened. An empty text is returned as it is, and callers decide what it means.
std::optional<std::string> template_value_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (auto n = number_text(value)) return n;
  if (const Json* text = member(value, "text")) {
    if (text->is_string()) return text->get<std::string>();
    return number_text(*text);
  }
  return std::nullopt;
}

// An element without a type in text form, or of a type not listed here, comes back unchanged.
Json apply_template_content_value(const Json& element, const Json& value) {
  const Json* t = member(element, "type");
  const std::string type = t && t->is_string() ? t->get<std::string>() : std::string();
  if (type == "text") return write_text(element, value);
  if (type == "math") return write_math(element, value);
  if (type == "image") return write_image(element, value);
  if (type == "text-list") return write_text_list(element, value);
  if (type == "table") return write_table(element, value);
  if (type == "chart") return write_chart(element, value);
  if (type == "infographic") return write_infographic(element, value);
  return element;
}

}  // namespace qv::slides
