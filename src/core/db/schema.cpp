/*
 * Builds the DDL for a table from its TableSchema, in the SQLite or PostgreSQL dialect.
 * create_table_sql joins the column definitions, keys and constraints into one statement and adds
 * the index statements after it; column_sql also serves for adding a single column to an existing
 * table. Identifiers are quoted throughout, while check expressions and ON DELETE actions are
 * inserted as they stand.
 */
#include "core/db/schema.hpp"
#include "util/concat.hpp"

namespace qv::core::db {

// The pointer refers into this schema's columns, so it is valid only while they live unchanged;
// null when no name matches exactly.
const ColumnDef* TableSchema::find(std::string_view column) const {
  for (const auto& c : columns)
    if (c.name == column) return &c;
  return nullptr;
}

// Copies the schema minus the named columns. An index goes as soon as one of its columns is
// dropped: without "b", an index on ("a", "b") disappears instead of shrinking to "a", which for a
// unique index would be a stricter rule.
TableSchema TableSchema::without(std::initializer_list<std::string_view> names) const {
  auto dropped = [&](std::string_view column) {
    for (const auto n : names)
      if (column == n) return true;
    return false;
  };
  TableSchema out{name, {}, {}};
  for (const auto& c : columns)
    if (!dropped(c.name)) out.columns.push_back(c);
  for (const auto& index : indexes) {
    bool keep = true;
    for (const auto& c : index.columns) keep = keep && !dropped(c);
    if (keep) out.indexes.push_back(index);
  }
  return out;
}

// Two passes keep the declared order within each group: a, b (stored_last), c comes out as a, c,
// b. The pointers refer into columns.
std::vector<const ColumnDef*> TableSchema::storage_order() const {
  std::vector<const ColumnDef*> out;
  for (const auto& c : columns)
    if (!c.stored_last) out.push_back(&c);
  for (const auto& c : columns)
    if (c.stored_last) out.push_back(&c);
  return out;
}

// An embedded double quote is doubled, so a"b becomes "a""b" and cannot end the identifier early.
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Existing databases hold indexes under these names; with another pattern, IF NOT EXISTS would no
// longer find them and would build duplicates.
std::string index_name(std::string_view table, std::string_view column) {
  return "ix_" + std::string(table) + "_" + std::string(column);
}

std::string column_sql_type(const ColumnDef& c, Dialect dialect) {
  const bool pg = dialect == Dialect::postgresql;
  switch (c.type) {
    case ColumnType::uuid: return pg ? "UUID" : "CHAR(32)";
    case ColumnType::text: return c.length > 0 ? "VARCHAR(" + std::to_string(c.length) + ")" : "VARCHAR";
    case ColumnType::long_text: return "TEXT";
    // SERIAL gives PostgreSQL a sequence to number rows from. SQLite needs no such type, as a lone
    // INTEGER primary key is its rowid and numbers itself.
    case ColumnType::integer: return pg && c.autoincrement ? "SERIAL" : "INTEGER";
    case ColumnType::boolean: return "BOOLEAN";
    case ColumnType::timestamp: return pg ? "TIMESTAMP WITH TIME ZONE" : "DATETIME";
    case ColumnType::local_timestamp: return pg ? "TIMESTAMP WITHOUT TIME ZONE" : "DATETIME";
    case ColumnType::json: return "JSON";
  }
  return "VARCHAR";
}

namespace {

std::string default_sql(const ServerDefault& d, Dialect dialect) {
  switch (d.kind) {
    case ServerDefault::Kind::none: return {};
    case ServerDefault::Kind::boolean:
      // PostgreSQL refuses an integer as the default of a BOOLEAN column, hence the words there
      // and 1 or 0 on SQLite.
      return dialect == Dialect::postgresql ? (d.integer ? "true" : "false") : (d.integer ? "1" : "0");
    case ServerDefault::Kind::integer: return std::to_string(d.integer);
    case ServerDefault::Kind::text: {
      // Single quotes are doubled, so it's becomes 'it''s'. An empty text default still yields a
      // pair of quotes, which keeps it distinct from no default at all.
      std::string out = "'";
      for (const char ch : d.text) {
        if (ch == '\'') out += '\'';
        out += ch;
      }
      return out + "'";
    }
  }
  return {};
}

std::string references_sql(const ForeignKey& fk) {
  std::string out = "REFERENCES " + quote_identifier(fk.table) + " (" + quote_identifier(fk.column) + ")";
  if (!fk.on_delete.empty()) out += " ON DELETE " + fk.on_delete;
  return out;
}

}  // namespace

// With for_add_column the constraints are written inline, since ADD COLUMN has no separate
// constraint list. Otherwise they are left out, because create_table_sql states them at table
// level and they would appear twice.
std::string column_sql(const ColumnDef& c, Dialect dialect, bool for_add_column) {
  std::string out = quote_identifier(c.name) + " " + column_sql_type(c, dialect);
  if (!c.nullable) out += " NOT NULL";
  if (const std::string d = default_sql(c.server_default, dialect); !d.empty()) out += " DEFAULT " + d;
  if (for_add_column) {
    // SQLite does not allow ADD COLUMN with a UNIQUE constraint, so the clause is written for
    // PostgreSQL only.
    if (c.unique && dialect == Dialect::postgresql) out += " UNIQUE";
    if (c.check) out += " CONSTRAINT " + quote_identifier(c.check->name) + " CHECK (" + c.check->expression + ")";
    if (c.foreign_key) out += " " + references_sql(*c.foreign_key);
  }
  return out;
}

// Gives an empty string for a column without the index flag, even if unique_index is set; the
// caller must skip it.
std::string create_index_sql(std::string_view table, const ColumnDef& c) {
  if (!c.index) return {};
  return std::string(c.unique_index ? "CREATE UNIQUE INDEX IF NOT EXISTS " : "CREATE INDEX IF NOT EXISTS ") +
         quote_identifier(index_name(table, c.name)) + " ON " + quote_identifier(table) + " (" +
         quote_identifier(c.name) + ")";
}

std::string create_index_sql(std::string_view table, const TableIndex& index) {
  std::string columns;
  for (const auto& c : index.columns) columns += (columns.empty() ? "" : ", ") + quote_identifier(c);
  return std::string(index.unique ? "CREATE UNIQUE INDEX IF NOT EXISTS " : "CREATE INDEX IF NOT EXISTS ") +
         quote_identifier(index.name) + " ON " + quote_identifier(table) + " (" + columns + ")";
}

// The table's statement comes first because the index statements after it need the table. IF NOT
// EXISTS makes a repeat run harmless but leaves an existing table as it is, even when its columns
// differ from the schema.
std::vector<std::string> create_table_sql(const TableSchema& table, Dialect dialect) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + quote_identifier(table.name) + " (\n";
  std::vector<std::string> parts;
  std::vector<std::string> keys;
  for (const ColumnDef* c : table.storage_order()) {
    parts.push_back(util::concat("\t", column_sql(*c, dialect, false)));
    if (c->primary_key) keys.push_back(quote_identifier(c->name));
  }
  // One table-level clause also covers a key of several columns, such as PRIMARY KEY ("a", "b"),
  // listed in storage order.
  if (!keys.empty()) {
    std::string pk = "\tPRIMARY KEY (";
    for (size_t i = 0; i < keys.size(); ++i) pk += (i ? ", " : "") + keys[i];
    parts.push_back(pk + ")");
  }
  // Table constraints must follow all column definitions in SQLite's grammar, so they are gathered
  // in passes of their own.
  for (const auto& c : table.columns) {
    if (c.unique) parts.push_back("\tUNIQUE (" + quote_identifier(c.name) + ")");
    if (c.check)
      parts.push_back("\tCONSTRAINT " + quote_identifier(c.check->name) + " CHECK (" + c.check->expression + ")");
  }
  for (const auto& c : table.columns)
    if (c.foreign_key)
      parts.push_back("\tFOREIGN KEY(" + quote_identifier(c.name) + ") " + references_sql(*c.foreign_key));
  for (size_t i = 0; i < parts.size(); ++i) sql += parts[i] + (i + 1 < parts.size() ? ",\n" : "\n");
  sql += ")";
  std::vector<std::string> out{sql};
  for (const auto& c : table.columns)
    if (auto idx = create_index_sql(table.name, c); !idx.empty()) out.push_back(std::move(idx));
  for (const auto& index : table.indexes) out.push_back(create_index_sql(table.name, index));
  return out;
}

}  // namespace qv::core::db
