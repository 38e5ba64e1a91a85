/*
 * Builds the SQL behind Query and Table and converts values between row members, bound parameters,
 * database text and JSON output. Members leave through to_param and return through from_cell,
 * while values assigned by column name pass through coerce. Placeholders are matched by position
 * alone, so the select and update builders append each parameter in the order its "?" appears in
 * the text. Cells, parameters and access functions are likewise matched to columns by their index
 * in the schema.
 */
#include "core/db/table.hpp"

#include <charconv>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/db/errors.hpp"
#include "json/parse.hpp"
#include "json/stored_text.hpp"

namespace qv::core::db {

size_t TableInfo::column_index(std::string_view column) const {
  for (size_t i = 0; i < schema.columns.size(); ++i)
    if (schema.columns[i].name == column) return i;
  throw std::invalid_argument("Table " + schema.name + " has no column " + std::string(column));
}

namespace detail {
namespace {

// The whole text must be a number that fits: "42" gives 42, while "", "42a", "+42" and an
// out-of-range number give none.
std::optional<long long> parse_integer(std::string_view text) {
  long long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

[[noreturn]] void mismatch(const ColumnDef& c, std::string_view what) {
  throw InvalidValueError("Column " + c.name + " cannot take " + std::string(what));
}

}  // namespace

Param to_param(const std::string& value, ColumnType type) {
  if (type == ColumnType::uuid) {
    // A member that does not hold a UUID is bound as text, so the database refuses it (and a
    // lookup simply finds nothing) rather than the process failing here.
    auto canonical = parse_uuid(value);
    if (!canonical) return Param(value);
    Param p;
    p.kind = Param::Kind::uuid;
    p.text = std::move(*canonical);
    return p;
  }
  return Param(value);
}
Param to_param(long long value, ColumnType type) {
  // An integer member kept in a boolean column is bound as a boolean, so 5 is written as true.
  return type == ColumnType::boolean ? Param(value != 0) : Param(value);
}
Param to_param(bool value, ColumnType) { return Param(value); }
Param to_param(const Timestamp& value, ColumnType) { return Param(value); }
Param to_param(const LocalTimestamp& value, ColumnType) { return Param(value); }
Param to_param(const Json& value, ColumnType) { return json_param(value); }

void from_cell(std::string& out, const Cell& cell, ColumnType type) {
  if (!cell) return;
  // A cell that parses as a UUID is normalised, so an id reads the same whichever form the
  // database stores; other text falls through and is kept as it stands.
  if (type == ColumnType::uuid && parse_uuid_into(out, *cell)) return;
  out = *cell;
}

void from_cell(long long& out, const Cell& cell, ColumnType) {
  if (!cell) return;
  if (auto v = parse_integer(*cell)) out = *v;
  else if (*cell == "t" || *cell == "true") out = 1;
  else if (*cell == "f" || *cell == "false") out = 0;
}

void from_cell(bool& out, const Cell& cell, ColumnType) {
  if (!cell) return;
  const std::string& v = *cell;
  if (v == "1" || v == "t" || v == "true" || v == "TRUE" || v == "True") out = true;
  else if (v == "0" || v == "f" || v == "false" || v == "FALSE" || v == "False") out = false;
}

void from_cell(Timestamp& out, const Cell& cell, ColumnType) {
  if (!cell) return;
  if (auto t = parse_timestamp(*cell)) out = *t;
}

void from_cell(LocalTimestamp& out, const Cell& cell, ColumnType) {
  if (!cell) return;
  if (auto t = parse_local_timestamp(*cell)) out = *t;
}

// Unlike the other overloads, SQL NULL overwrites the member here, with JSON null, because JSON
// has a null of its own.
void from_cell(Json& out, const Cell& cell, ColumnType) {
  if (!cell) {
    out = nullptr;
    return;
  }
  out = qv::json::parse_or_discarded(*cell);
  // Text that is not JSON (hand-edited legacy rows) is kept as a string rather than lost.
  if (out.is_discarded()) out = *cell;
}

// The check is strict except for a few conversions: text or a UUID may stand for each other, and
// an integer given for a boolean column becomes true unless it is 0. A boolean for an integer
// column is refused. mismatch() does not return, so no case runs into the next.
Param coerce(const ColumnDef& c, Param value) {
  using K = Param::Kind;
  // NULL passes for every column type; a NOT NULL column is left for the database to enforce.
  if (value.is_null()) return value;
  switch (c.type) {
    case ColumnType::uuid:
      if (value.kind == K::uuid) return value;
      if (value.kind == K::text) return uuid_param(value.text);
      mismatch(c, "a value that is not a UUID");
    case ColumnType::text:
    case ColumnType::long_text:
      if (value.kind == K::text) return value;
      if (value.kind == K::uuid) return Param(value.text);
      mismatch(c, "a value that is not text");
    case ColumnType::integer:
      if (value.kind == K::integer) return value;
      mismatch(c, "a value that is not an integer");
    case ColumnType::boolean:
      if (value.kind == K::boolean) return value;
      if (value.kind == K::integer) return Param(value.integer != 0);
      mismatch(c, "a value that is not a boolean");
    case ColumnType::timestamp:
      if (value.kind == K::timestamp) return value;
      mismatch(c, "a value that is not a timestamp");
    case ColumnType::local_timestamp:
      if (value.kind == K::local_timestamp) return value;
      mismatch(c, "a value that is not a local timestamp");
    case ColumnType::json:
      if (value.kind == K::json) return value;
      mismatch(c, "a value that is not JSON (use json_param)");
  }
  return value;
}

// The table must have a primary key, since its index is used unchecked. For an integer key "42"
// becomes 42 and "abc" gives none; for a text key the integer 42 becomes "42". Callers take none
// as "no such row" and skip the statement.
std::optional<Param> key_param(const TableInfo& table, const Key& key) {
  const ColumnDef& c = table.schema.columns[table.primary_key];
  if (c.type == ColumnType::integer) {
    if (key.is_integer) return Param(key.integer);
    if (auto v = parse_integer(key.text)) return Param(*v);
    return std::nullopt;
  }
  const std::string text = key.is_integer ? std::to_string(key.integer) : key.text;
  if (c.type == ColumnType::uuid) {
    auto canonical = parse_uuid(text);
    if (!canonical) return std::nullopt;
    return uuid_param(*canonical);
  }
  return Param(text);
}

// Columns come in schema order because row_from_cells assigns cells by position; another order
// would put values into the wrong members.
std::string select_list(const TableInfo& table, std::string_view qualifier) {
  std::string out;
  for (size_t i = 0; i < table.schema.columns.size(); ++i) {
    if (i) out += ", ";
    out.append(qualifier).append(".").append(quote_identifier(table.schema.columns[i].name));
  }
  return out;
}

// `included` needs one entry per column, and the caller binds values for the included columns
// only, in the same order. With columns id and title and id left out, the result names title alone
// and has a single "?".
std::string insert_sql(const TableInfo& table, const std::vector<bool>& included, bool returning_key) {
  std::string names, marks;
  for (size_t i = 0; i < table.schema.columns.size(); ++i) {
    if (!included[i]) continue;
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += quote_identifier(table.schema.columns[i].name);
    marks += "?";
  }
  std::string sql = "INSERT INTO " + table.qualifier + " (" + names + ") VALUES (" + marks + ")";
  // An empty column list with empty VALUES is a syntax error in both databases, so a row made up
  // only of defaults needs this form.
  if (names.empty()) sql = "INSERT INTO " + table.qualifier + " DEFAULT VALUES";
  // This turns the insert into a statement that yields one value, which Table::insert reads back
  // into the row as its new key.
  if (returning_key) sql += " RETURNING " + quote_identifier(table.schema.columns[table.primary_key].name);
  return sql;
}

// Parameters are appended for the SET part only. The caller must add its WHERE conditions
// afterwards, to the text and to `params` alike, or the values would shift to the wrong
// placeholders.
std::string update_sql(const TableInfo& table, const Assignments& assignments, Params& params) {
  if (assignments.empty()) throw std::invalid_argument("An update of " + table.name() + " needs assignments");
  std::string sql = "UPDATE " + table.qualifier + " SET ";
  for (size_t i = 0; i < assignments.size(); ++i) {
    // Looking the name up in the schema makes an unknown column throw before any SQL runs.
    const ColumnDef& c = table.schema.columns[table.column_index(assignments[i].first)];
    if (i) sql += ", ";
    sql += quote_identifier(c.name) + " = ?";
    params.push_back(coerce(c, assignments[i].second));
  }
  return sql;
}

void append_condition(std::string& sql, Params& params, const std::optional<Condition>& condition, bool& first) {
  if (!condition) return;
  // The parentheses keep a condition whole: AND binds tighter than OR, so a bare "a = ? OR b = ?"
  // followed by the owner condition would let rows matching a alone escape the owner check.
  // `first` is shared by successive calls and stays true until a condition is really written.
  sql += first ? " WHERE (" : " AND (";
  sql += condition->sql + ")";
  first = false;
  params.insert(params.end(), condition->params.begin(), condition->params.end());
}

// Parameters follow the text: each join's own values and then its owner filter's, the base table's
// filter, the where conditions, and last the limit and offset. A count leaves out order, limit and
// offset, so it gives the total number of matches and not the size of one page.
std::string build_select(const TableInfo& base, const QuerySpec& q, bool count, Params& params) {
  // Once a table has an alias, SQL no longer accepts its own name as a qualifier, so columns and
  // the owner filter must both use the alias.
  const std::string qualifier = q.alias.empty() ? base.qualifier : quote_identifier(q.alias);
  std::string sql = count ? "SELECT COUNT(*)" : "SELECT " + select_list(base, qualifier);
  sql += " FROM " + base.qualifier;
  if (!q.alias.empty()) sql += " AS " + qualifier;
  for (const auto& j : q.joins) {
    const std::string alias = quote_identifier(j.alias);
    sql += (j.left ? " LEFT OUTER JOIN " : " JOIN ") + j.table->qualifier + " AS " + alias + " ON (" + j.on + ")";
    params.insert(params.end(), j.params.begin(), j.params.end());
    // In the ON clause, so that a left join keeps its base rows while hiding others' rows.
    if (auto filter = read_filter(j.table->owner_rule, alias)) {
      sql += " AND (" + filter->sql + ")";
      params.insert(params.end(), filter->params.begin(), filter->params.end());
    }
  }
  bool first = true;
  append_condition(sql, params, read_filter(base.owner_rule, qualifier), first);
  for (const auto& w : q.where)
    if (!w.condition.empty()) append_condition(sql, params, Condition{w.condition, w.params}, first);
  if (!count && !q.order_by.empty()) sql += " ORDER BY " + q.order_by;
  if (!count && q.limit) {
    sql += " LIMIT ?";
    params.emplace_back(*q.limit);
  }
  if (!count && q.offset) {
    // SQLite accepts OFFSET only after a LIMIT, and the two databases share no "no limit" word.
    if (!q.limit) {
      sql += " LIMIT ?";
      // The largest 64-bit integer stands for "no limit": an offset of 20 alone becomes LIMIT
      // 9223372036854775807 OFFSET 20.
      params.emplace_back(std::numeric_limits<long long>::max());
    }
    sql += " OFFSET ?";
    params.emplace_back(*q.offset);
  }
  return sql;
}

// `key` serves only to identify the row in the log, where a NULL key is shown as "?".
Json carried_json(const TableInfo& table, size_t column, const CellView& key, std::string_view stored) {
  if (auto carried = qv::json::carried_from_stored(stored)) return std::move(*carried);
  // As a row read whole shows it (from_cell): the text kept as a string rather than the row lost.
  spdlog::warn("[db] {} {}: stored {} is not JSON; shown as its text", table.name(), key.value_or("?"),
               table.schema.columns[column].name);
  return Json(std::string(stored));
}

Json record_json(const TableInfo& table, const std::vector<Param>& values) {
  return record_json(table, values, std::vector<const Json*>(values.size(), nullptr));
}

// Both vectors need an entry for every column, hidden ones included. Where a JSON member is given,
// its entry in `values` is ignored, which lets to_json leave a NULL there.
Json record_json(const TableInfo& table, const std::vector<Param>& values, const std::vector<const Json*>& json_members) {
  Json out = Json::object();
  for (size_t i = 0; i < table.schema.columns.size(); ++i) {
    const ColumnDef& c = table.schema.columns[i];
    if (c.hidden) continue;
    if (json_members[i]) {
      // The member as it is: a value read from stored text is what its text, written out
      // again, would read back as, and a carried text stays carried into the answer.
      out[c.name] = *json_members[i];
      continue;
    }
    const Param& v = values[i];
    // Indexing creates the member, so a NULL column still appears in the output, as null.
    Json& slot = out[c.name];
    switch (v.kind) {
      case Param::Kind::null: slot = nullptr; break;
      case Param::Kind::integer: slot = v.integer; break;
      case Param::Kind::boolean: slot = v.integer != 0; break;
      case Param::Kind::text:
      case Param::Kind::uuid: slot = v.text; break;
      case Param::Kind::timestamp: slot = format_iso_timestamp(Timestamp(std::chrono::microseconds(v.integer))); break;
      case Param::Kind::local_timestamp:
        slot = format_iso_local_timestamp(LocalTimestamp(std::chrono::microseconds(v.integer)));
        break;
      case Param::Kind::json: slot = qv::json::parse(v.text); break;
    }
  }
  return out;
}

}  // namespace detail
}  // namespace qv::core::db
