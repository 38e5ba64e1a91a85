#pragma once
// What a revision script works with: the migration session and idempotent schema operations.
//
// Every operation accepts a database where its change is already present, or where the table it
// touches is missing (inference can place a database below the revision it really reached, and
// hand-made or partial databases lack tables): creating an existing table adds only its missing
// columns, adding an existing column does nothing, and so on.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/migrations/schema_inspector.hpp"
#include "core/db/schema.hpp"

namespace qv::core::db::migrations {

class MigrationContext {
 public:
  explicit MigrationContext(DbSession& session) : session_(session), inspector_(session) {}

  DbSession& session() { return session_; }
  SchemaInspector& inspect() { return inspector_; }
  Dialect dialect() const { return session_.dialect(); }
  bool sqlite() const { return dialect() == Dialect::sqlite; }

  // Runs a statement; the schema answers cached so far are dropped, since it may change them.
  long long execute(std::string_view sql, const Params& params = {}) {
    inspector_.invalidate();
    return session_.execute(sql, params);
  }

  // Creates the table with its indexes when missing; otherwise adds the columns and indexes it
  // lacks.
  void ensure_table(const TableSchema& table);
  // Adds the column (with its index, unique rule, foreign key and check) when the table exists
  // and lacks it. A NOT NULL column without a database default is filled with `backfill` in the
  // existing rows; without a backfill it is added as nullable.
  void add_column(std::string_view table, const ColumnDef& column, std::optional<ServerDefault> backfill = {});
  void drop_column(std::string_view table, std::string_view column);
  void drop_table(std::string_view table);
  // The index of an indexed column, when the column exists.
  void ensure_index(std::string_view table, const ColumnDef& column);
  // The table's indexes over several columns, each when the table has all of its columns.
  void ensure_indexes(const TableSchema& table);

  // PostgreSQL: ALTER COLUMN ... DROP NOT NULL. SQLite: the table is rebuilt.
  void make_nullable(std::string_view table, std::string_view column);
  // Changes the column's type to VARCHAR, turning 32-digit UUID values into their hyphenated
  // form (PostgreSQL uuid values read as hyphenated text anyway). Foreign keys that refer to or
  // from the column are kept.
  void uuid_column_to_text(std::string_view table, std::string_view column);
  // Stores the table's stored_last columns after all its other columns, as a new table gets
  // them, when the live table has one of them before another column. SQLite: the table is
  // rebuilt (in the caller's transaction, so an interrupted rebuild leaves the table as it was).
  // PostgreSQL: nothing to do, since it moves a large value out of its row into a table of its
  // own (TOAST) and keeps only a pointer in the row, so later columns are reached without it.
  void store_large_columns_last(const TableSchema& table);

 private:
  struct RebuildChange {
    std::string column;
    std::optional<std::string> type;
    std::optional<bool> nullable;
    std::string select_expression;  // empty: the column itself
  };
  // The SQLite table-rebuild procedure: new table, copy, drop, rename, indexes back. Runs with
  // foreign-key enforcement off (migration connections have it off).
  // Columns named in `last` go to the end of the new table, in that order; the others keep
  // their order.
  void sqlite_rebuild(std::string_view table, const std::vector<RebuildChange>& changes,
                      const std::vector<std::string>& last = {});

  DbSession& session_;
  SchemaInspector inspector_;
};

}  // namespace qv::core::db::migrations
