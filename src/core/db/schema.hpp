#pragma once
// Table definitions as data, and their DDL for SQLite and PostgreSQL.
//
// Column types and their storage:
//   uuid             SQLite CHAR(32) (32 hex digits)   PostgreSQL UUID
//   text / text(n)   VARCHAR / VARCHAR(n)               VARCHAR / VARCHAR(n)
//   long_text        TEXT                               TEXT
//   integer          INTEGER                            INTEGER (SERIAL when assigned by the database)
//   boolean          BOOLEAN (0/1)                      BOOLEAN
//   timestamp        DATETIME (UTC text)                TIMESTAMP WITH TIME ZONE
//   local_timestamp  DATETIME                           TIMESTAMP WITHOUT TIME ZONE
//   json             JSON (text)                        JSON
// JSON columns use PostgreSQL's `json`, not `jsonb`: json keeps the text as written, so object
// keys come back in the order they were stored (layouts, themes and slide content rely on it),
// exactly as SQLite gives them back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/param.hpp"

namespace qv::core::db {

enum class ColumnType { uuid, text, long_text, integer, boolean, timestamp, local_timestamp, json };

struct ForeignKey {
  std::string table;
  std::string column;
  std::string on_delete;  // "CASCADE" or empty
};

// A default kept by the database itself (most defaults are applied by the server instead).
struct ServerDefault {
  enum class Kind { none, boolean, integer, text };
  Kind kind = Kind::none;
  long long integer = 0;
  std::string text;
};

struct CheckConstraint {
  std::string name;
  std::string expression;  // SQL over this table's columns; a code constant
};

struct ColumnDef {
  std::string name;
  ColumnType type = ColumnType::text;
  int length = 0;  // text(n)
  bool nullable = true;
  bool primary_key = false;
  bool autoincrement = false;  // integer key assigned by the database
  bool unique = false;         // a unique constraint on the column
  bool index = false;          // an index ix_<table>_<column>
  bool unique_index = false;   // that index is unique
  std::optional<ForeignKey> foreign_key;
  ServerDefault server_default;
  std::optional<CheckConstraint> check;
  // A large value that the frequent reads of the table leave out (a deck's layout payload).
  // Such columns are stored after all the others: SQLite keeps a row's columns in order and
  // spills what does not fit the page into a chain of overflow pages, so a column stored after
  // a large value can only be reached by reading through that value's pages.
  bool stored_last = false;
  // Data-model facts the DDL does not need:
  bool hidden = false;         // never part of the record's JSON output
  bool on_update_now = false;  // set to the current time whenever the row is updated
};

// An index over several columns, for a query that filters on all of them; single columns are
// indexed by their ColumnDef.
struct TableIndex {
  std::string name;
  std::vector<std::string> columns;
  bool unique = false;  // no two rows share the indexed values
};

struct TableSchema {
  std::string name;
  std::vector<ColumnDef> columns;
  std::vector<TableIndex> indexes;

  const ColumnDef* find(std::string_view column) const;
  // A copy without the named columns (and the indexes over them).
  TableSchema without(std::initializer_list<std::string_view> names) const;
  // The columns in the order they are stored: as declared, those marked stored_last moved to
  // the end (in their declared order).
  std::vector<const ColumnDef*> storage_order() const;
};

// "name" with embedded quotes doubled; for identifiers from code constants only.
std::string quote_identifier(std::string_view name);
std::string index_name(std::string_view table, std::string_view column);

// The SQL type of a column.
std::string column_sql_type(const ColumnDef& column, Dialect dialect);
// The column clause for CREATE TABLE / ADD COLUMN (type, NOT NULL, DEFAULT, and for ADD COLUMN
// the inline REFERENCES and CHECK).
std::string column_sql(const ColumnDef& column, Dialect dialect, bool for_add_column);
// CREATE TABLE IF NOT EXISTS, then CREATE INDEX IF NOT EXISTS for the indexed columns.
std::vector<std::string> create_table_sql(const TableSchema& table, Dialect dialect);
// CREATE [UNIQUE] INDEX IF NOT EXISTS for one column (empty when the column has no index).
std::string create_index_sql(std::string_view table, const ColumnDef& column);
// CREATE INDEX IF NOT EXISTS of an index over several columns.
std::string create_index_sql(std::string_view table, const TableIndex& index);

}  // namespace qv::core::db
