/*
 * Rewrites the text of table cells while their formatting stays. Incoming values are flattened to
 * text, and replacement_runs turns that text into runs built on an old cell's runs and font. A
 * single-cell update changes one cell in place. A whole-table update passes its shape and limit
 * checks first, builds new header and body arrays beside the old ones, and stores both at the end,
 * so a refused table leaves the element as it was.
 */
#include "chat/elements/table_updates.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/elements/json_values.hpp"
#include "chat/elements/sibling_style.hpp"
#include "chat/elements/text_updates.hpp"
#include "chat/model_facing_error.hpp"
#include "slides/text_runs.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

const Json kAbsent;

// The entry of an array at `index`, when that is a non-negative integer below its size.
template <class J>
J* entry_at(J* array, const Json* index) {
  if (!array || !array->is_array()) return nullptr;
  auto i = integer_value(index);
  if (!i || *i < 0 || static_cast<size_t>(*i) >= array->size()) return nullptr;
  return &(*array)[static_cast<size_t>(*i)];
}

// A stored limit as an integer: integers, the integer part of other numbers, integer texts;
// zero or unusable values give nullopt so the default applies.
std::optional<long long> table_limit(const Json* value) {
  if (!value || value->is_boolean()) return std::nullopt;
  std::optional<long long> out;
  if (auto i = integer_value(value)) out = *i;
  else if (auto d = finite_number(value)) out = static_cast<long long>(std::trunc(*d));
  else if (value->is_string()) {
    const std::string text = util::utf8::strip(value->get_ref<const std::string&>());
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // The whole text has to be consumed: "12" is a limit of 12, while "12 rows" stops at the space
    // and gives none.
    if (!text.empty() && end && *end == '\0') out = parsed;
  }
  // This test comes after truncation, so 0.5 becomes 0 and counts as no limit, just as a stored 0
  // does.
  if (out && *out == 0) return std::nullopt;
  return out;
}

}  // namespace

std::string table_value_text(const Json& value) {
  if (value.is_object()) {
    if (const Json* runs = member(value, "runs"); runs && runs->is_array() && !runs->empty())
      return slides::text_runs_to_tagged_text(*runs);
    // The order of the keys is their priority. The value found is flattened by recursion, so
    // {"value": {"text": "A"}} gives "A".
    for (const char* key : {"text", "content", "value", "label", "data"})
      if (const Json* v = member(value, key)) return table_value_text(*v);
    return {};
  }
  if (value.is_array()) {
    std::string out;
    for (const auto& item : value) out += table_value_text(item);
    return out;
  }
  return plain_text(value).value_or("");
}

// The old cell is copied and only its runs are replaced, so its other fields carry over. `runs`
// and `font` point into that copy, which is why the new runs are finished before the assignment
// overwrites what `runs` points at.
Json replacement_table_cell(const Json& value, const Json* existing) {
  Json cell = existing && existing->is_object() ? *existing : Json::object();
  const Json* runs = member(cell, "runs");
  const Json* font = member(cell, "font");
  Json new_runs = replacement_runs(runs ? *runs : kAbsent, table_value_text(value), font ? *font : kAbsent);
  cell["runs"] = std::move(new_runs);
  return cell;
}

void update_table_cell(Json& element, const Json& table_cell) {
  const Json* section = member(table_cell, "section");
  const Json* column_index = member(table_cell, "column_index");
  Json* target = nullptr;
  // Any other section, a missing one included, is taken as a body cell and then needs a valid
  // row_index.
  if (section && section->is_string() && *section == "columns") {
    target = entry_at(member(element, "columns"), column_index);
    if (!target) refuse("Invalid table column index.");
  } else {
    Json* row = entry_at(member(element, "rows"), member(table_cell, "row_index"));
    if (!row) refuse("Invalid table row index.");
    target = entry_at(row, column_index);
    if (!target) refuse("Invalid table cell column index.");
  }
  if (!target->is_object()) refuse("Target table cell is invalid.");
  Json& cell = *target;
  const Json* text = member(table_cell, "text");
  // A missing text is handled as an empty one and not refused.
  const std::string new_text = text ? plain_text(*text).value_or("") : std::string();
  const Json* runs = member(cell, "runs");
  const Json* font = member(cell, "font");
  Json new_runs = replacement_runs(runs ? *runs : kAbsent, new_text, font ? *font : kAbsent);
  cell["runs"] = std::move(new_runs);
}

void update_table_element(Json& element, const Json& table) {
  const Json* headers = member(table, "columns");
  if (!is_truthy(headers)) headers = member(table, "headers");
  const Json* rows = member(table, "rows");
  if (!headers || !headers->is_array() || !rows || !rows->is_array())
    refuse("table update requires columns/headers and rows.");
  for (const auto& row : *rows)
    if (!row.is_array()) refuse("table rows must be lists.");
  if (headers->empty()) refuse("table must contain at least one column.");
  for (const auto& row : *rows)
    if (row.size() != headers->size()) refuse("each table row must match the column count.");

  const auto column_count = static_cast<long long>(headers->size());
  const auto row_count = static_cast<long long>(rows->size());
  const long long min_columns = table_limit(member(element, "min_columns")).value_or(0);
  // Without a stored maximum the limit is never below the incoming count: 120 columns against the
  // default of 100 give a limit of 120. Only a stored maximum can therefore refuse a table for
  // being too large. The row limit below works the same way.
  const long long max_columns =
      table_limit(member(element, "max_columns")).value_or(std::max(column_count, DEFAULT_TABLE_MAX_COLUMNS));
  const long long min_rows = table_limit(member(element, "min_rows")).value_or(0);
  const long long max_rows = table_limit(member(element, "max_rows")).value_or(std::max(row_count, DEFAULT_TABLE_MAX_ROWS));
  if (column_count < min_columns || column_count > max_columns)
    refuse("table column count is outside this element's limits.");
  if (row_count < min_rows || row_count > max_rows) refuse("table row count is outside this element's limits.");

  // A row, column or cell the edit adds is styled like its siblings (sibling_style.hpp).
  const Json old_headers = element.value("columns", Json());
  // A missing array becomes null here, for which the sibling lookups return nullptr, so the new
  // cells then start from an empty object.
  const Json old_rows = element.value("rows", Json());
  const auto style_of = [](const Json* cell) -> const Json* { return cell && cell->is_object() ? cell : nullptr; };

  Json new_columns = Json::array();
  for (size_t c = 0; c < headers->size(); ++c)
    new_columns.push_back(replacement_table_cell((*headers)[c], style_of(sibling_entry(&old_headers, c))));
  Json new_rows = Json::array();
  for (size_t r = 0; r < rows->size(); ++r) {
    Json row = Json::array();
    // With 4 old rows of 3 cells, a new row 4 is built on old row 2, and its cell 3 on that row's
    // cell 2. Without old rows this is null, and sibling_entry passes the null on.
    const Json* old_row = sibling_row(&old_rows, r);
    for (size_t c = 0; c < (*rows)[r].size(); ++c)
      row.push_back(replacement_table_cell((*rows)[r][c], style_of(sibling_entry(old_row, c))));
    new_rows.push_back(std::move(row));
  }
  element["columns"] = std::move(new_columns);
  element["rows"] = std::move(new_rows);
}

}  // namespace qv::chat
