/*
 * Reads table, column and index information from the system catalogs of SQLite or PostgreSQL and
 * gives both in one form. The table list and each table's columns are queried on first use and
 * then answered from memory, so after a schema change invalidate() must come before the next
 * question. Index lookups go to the database every time.
 */
#include "core/db/migrations/schema_inspector.hpp"

#include <algorithm>

namespace qv::core::db::migrations {

// Lowers ASCII letters only, independent of the locale. "CHAR (32)" becomes "char(32)" and
// matches; "VARCHAR(32)" does not.
bool type_text_is_uuid(std::string_view type) {
  std::string t;
  for (const char c : type) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    t += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return t == "char(32)" || t == "uuid";
}

void SchemaInspector::invalidate() {
  tables_.reset();
  columns_.clear();
}

std::vector<std::string> SchemaInspector::tables() {
  if (tables_) return *tables_;
  // Views are left out on both databases. In the SQLite pattern the underscore is escaped because
  // LIKE would otherwise take it for any character and also hide a table named, say, "sqlitedata".
  const bool pg = session_.dialect() == Dialect::postgresql;
  // pg_catalog rather than information_schema: the same answer, many times faster.
  const auto rows = session_.select(
      pg ? "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
           "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p') ORDER BY c.relname"
         : "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
           "ORDER BY name",
      {}, 1);
  std::vector<std::string> out;
  for (const auto& r : rows)
    if (r[0]) out.push_back(*r[0]);
  // An empty list is remembered too, so a database without tables isn't queried again.
  tables_ = out;
  return out;
}

bool SchemaInspector::has_table(std::string_view table) {
  for (const auto& t : tables())
    if (t == table) return true;
  return false;
}

// The reference points into the cache and is good until invalidate(); adding other tables to the
// map doesn't move it. An unknown table gives an empty list, which is cached as well, so a table
// created later seems to have no columns until then.
const std::vector<LiveColumn>& SchemaInspector::cached_columns(std::string_view table) {
  if (auto it = columns_.find(table); it != columns_.end()) return it->second;
  std::vector<LiveColumn> out;
  if (session_.dialect() == Dialect::postgresql) {
    // PostgreSQL keeps entries for dropped columns and gives system columns numbers below 1; the
    // conditions leave out both.
    const auto rows = session_.select(
        "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, t.typname, a.atttypmod "
        "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
        "JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_type t ON t.oid = a.atttypid "
        "WHERE n.nspname = current_schema() AND c.relname = ? AND a.attnum > 0 AND NOT a.attisdropped "
        "ORDER BY a.attnum",
        {std::string(table)}, 5);
    for (const auto& r : rows) {
      LiveColumn c;
      c.name = r[0].value_or("");
      c.type = r[1].value_or("");
      // The modifier of a char(n) column is n plus 4, so 36 becomes "char(32)". Without this
      // rewrite the type would read "character(32)", which type_text_is_uuid doesn't accept.
      const std::string typname = r[3].value_or("");
      // character(n) is what the type reads as when written the short way: char(n).
      if (typname == "bpchar" && r[4]) c.type = "char(" + std::to_string(std::stoi(*r[4]) - 4) + ")";
      c.nullable = r[2].value_or("f") != "t";
      c.is_uuid = typname == "uuid" || type_text_is_uuid(c.type);
      out.push_back(std::move(c));
    }
  } else {
    const auto rows = session_.select("SELECT name, type, \"notnull\" FROM pragma_table_info(?)",
                                      {std::string(table)}, 3);
    for (const auto& r : rows) {
      LiveColumn c;
      c.name = r[0].value_or("");
      c.type = r[1].value_or("");
      // This reflects the declared NOT NULL only: a primary key column declared without it reads
      // as nullable.
      c.nullable = r[2].value_or("0") == "0";
      c.is_uuid = type_text_is_uuid(c.type);
      out.push_back(std::move(c));
    }
  }
  return columns_.emplace(std::string(table), std::move(out)).first->second;
}

// Returns a copy, which outlives invalidate(), unlike the cached reference.
std::vector<LiveColumn> SchemaInspector::columns(std::string_view table) { return cached_columns(table); }

std::optional<LiveColumn> SchemaInspector::column(std::string_view table, std::string_view name) {
  for (const auto& c : cached_columns(table))
    if (c.name == name) return c;
  return std::nullopt;
}

bool SchemaInspector::has_column(std::string_view table, std::string_view name) {
  for (const auto& c : cached_columns(table))
    if (c.name == name) return true;
  return false;
}

// Searches by index name alone, whatever table it belongs to. Nothing is cached, so an index
// created a moment ago in this session is found without invalidate().
bool SchemaInspector::has_index(std::string_view index) {
  const bool pg = session_.dialect() == Dialect::postgresql;
  return session_
      .select_value(pg ? "SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() AND indexname = ?"
                       : "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?",
                    {std::string(index)})
      .has_value();
}

}  // namespace qv::core::db::migrations
