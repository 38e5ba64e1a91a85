#pragma once
// New content for table elements: one cell, or the whole table. Cells are objects with `runs`
// (and an optional `font`); new cells are built on the old cell at the same place so that the
// table keeps its formatting.
#include <string>

#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr long long DEFAULT_TABLE_MAX_COLUMNS = 100;
inline constexpr long long DEFAULT_TABLE_MAX_ROWS = 100;

// The text of a cell value: an object's tagged runs, else its text/content/value/label/data; a
// list's items joined; null as ""; anything else in its plain text form.
std::string table_value_text(const Json& value);
// A copy of `existing` (an empty object when it is none) with runs for the value's text.
Json replacement_table_cell(const Json& value, const Json* existing);

// `table_cell` = {section: "columns" | "rows", column_index, row_index, text}. Throws
// ModelFacingError for an index that names no cell.
void update_table_cell(Json& element, const Json& table_cell);
// `table` = {columns or headers, rows}: the whole table, checked against the element's limits.
void update_table_element(Json& element, const Json& table);

}  // namespace qv::chat
