/*
 * Carries out schema changes by comparing the wanted state with the live one, which inspector_
 * reports, and running only the statements that are called for. Each statement goes through
 * execute, which drops the cached schema answers, so a later check in the same method sees the
 * change just made. Where SQLite's ALTER TABLE cannot make a change, the work goes to
 * sqlite_rebuild, which copies the rows into a new table; PostgreSQL alters the table in place.
 */
#include "core/db/migrations/migration_context.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace qv::core::db::migrations {
namespace {

std::string q(std::string_view name) { return quote_identifier(name); }

}  // namespace

void MigrationContext::ensure_table(const TableSchema& table) {
  if (!inspector_.has_table(table.name)) {
    for (const auto& sql : create_table_sql(table, dialect())) execute(sql);
    return;
  }
  // Columns join without a backfill, so a NOT NULL column that has no default becomes nullable
  // here. The index step runs for columns that were already there too, which restores an index
  // that alone is missing; for a new column it repeats what add_column did, so the statement from
  // create_index_sql must accept an existing index.
  for (const auto& c : table.columns) {
    add_column(table.name, c);
    ensure_index(table.name, c);
  }
  ensure_indexes(table);
}

void MigrationContext::add_column(std::string_view table, const ColumnDef& column, std::optional<ServerDefault> backfill) {
  if (!inspector_.has_table(table) || inspector_.has_column(table, column.name)) return;
  ColumnDef c = column;
  // Primary keys cannot be added to an existing table; such a column joins as a plain one.
  c.primary_key = false;
  bool drop_default_after = false;
  // Existing rows need some value for a new NOT NULL column. With a backfill of 0 the column is
  // added as NOT NULL DEFAULT 0; with no backfill the NOT NULL rule is given up instead. The
  // backfill is ignored for a nullable column or one with its own default.
  if (!c.nullable && c.server_default.kind == ServerDefault::Kind::none) {
    if (backfill) {
      c.server_default = *backfill;
      // PostgreSQL can drop the temporary default again; SQLite keeps it (harmless: the server
      // always gives the value itself).
      drop_default_after = dialect() == Dialect::postgresql;
    } else {
      c.nullable = true;
    }
  }
  const bool sqlite_unique = c.unique && sqlite();  // SQLite cannot add a UNIQUE column
  execute("ALTER TABLE " + q(table) + " ADD COLUMN " + column_sql(c, dialect(), /*for_add_column=*/true));
  if (drop_default_after)
    execute("ALTER TABLE " + q(table) + " ALTER COLUMN " + q(c.name) + " DROP DEFAULT");
  // A unique index stands in for the constraint. Being made by CREATE INDEX, it is later carried
  // through sqlite_rebuild by its saved SQL, not as a UNIQUE clause.
  if (sqlite_unique)
    execute("CREATE UNIQUE INDEX IF NOT EXISTS " + q("uq_" + std::string(table) + "_" + c.name) + " ON " + q(table) +
            " (" + q(c.name) + ")");
  // Has to follow the ALTER TABLE, because ensure_index does nothing until the inspector finds the
  // column.
  ensure_index(table, c);
}

void MigrationContext::drop_column(std::string_view table, std::string_view column) {
  if (!inspector_.has_table(table) || !inspector_.has_column(table, column)) return;
  execute("ALTER TABLE " + q(table) + " DROP COLUMN " + q(column));
}

void MigrationContext::drop_table(std::string_view table) {
  if (inspector_.has_table(table)) execute("DROP TABLE " + q(table));
}

void MigrationContext::ensure_index(std::string_view table, const ColumnDef& column) {
  if (!column.index || !inspector_.has_column(table, column.name)) return;
  execute(create_index_sql(table, column));
}

void MigrationContext::ensure_indexes(const TableSchema& table) {
  if (!inspector_.has_table(table.name)) return;
  for (const auto& index : table.indexes) {
    // An index over two columns is left out while one of them is missing, as the statement would
    // fail; a later call can create it.
    const bool complete = std::all_of(index.columns.begin(), index.columns.end(),
                                      [&](const std::string& c) { return inspector_.has_column(table.name, c); });
    if (complete) execute(create_index_sql(table.name, index));
  }
}

void MigrationContext::make_nullable(std::string_view table, std::string_view column) {
  const auto live = inspector_.column(table, column);
  if (!live || live->nullable) return;
  // Only the nullable flag is set in the change, so type, default and values are copied as they
  // are.
  if (sqlite()) sqlite_rebuild(table, {{std::string(column), std::nullopt, true, {}}});
  else execute("ALTER TABLE " + q(table) + " ALTER COLUMN " + q(column) + " DROP NOT NULL");
}

void MigrationContext::uuid_column_to_text(std::string_view table, std::string_view column) {
  const auto live = inspector_.column(table, column);
  // Besides making a repeat harmless, this check ends the recursion below: a column that is
  // already text is not converted again.
  if (!live || !live->is_uuid) return;
  if (sqlite()) {
    // For example, 0123456789abcdef0123456789abcdef becomes 01234567-89ab-cdef-0123-456789abcdef.
    // On SQLite the columns at the other end of a foreign key are not followed, so each side needs
    // its own call.
    const std::string c = q(column);
    // 32 hex digits become the 8-4-4-4-12 form; anything else is kept as it is.
    const std::string expr = "CASE WHEN length(" + c + ") = 32 THEN lower(substr(" + c + ", 1, 8) || '-' || substr(" +
                             c + ", 9, 4) || '-' || substr(" + c + ", 13, 4) || '-' || substr(" + c +
                             ", 17, 4) || '-' || substr(" + c + ", 21, 12)) ELSE " + c + " END";
    sqlite_rebuild(table, {{std::string(column), std::string("VARCHAR"), std::nullopt, expr}});
    return;
  }
  // PostgreSQL refuses a type change under a foreign key whose two sides would differ, so the
  // keys that involve the column are dropped first and made again afterwards.
  struct Fk {
    std::string name, table, column, ref_table, ref_column, on_delete;
  };
  std::vector<Fk> fks;
  // The table and column are bound twice, to find keys that start at the column as well as keys
  // that point to it. The rows are kept in memory because a dropped constraint can no longer be
  // read from the catalog.
  const auto rows = session_.select(
      "SELECT con.conname, src.relname, sa.attname, dst.relname, da.attname, con.confdeltype "
      "FROM pg_constraint con "
      "JOIN pg_class src ON src.oid = con.conrelid JOIN pg_class dst ON dst.oid = con.confrelid "
      "JOIN pg_namespace ns ON ns.oid = src.relnamespace "
      "JOIN pg_attribute sa ON sa.attrelid = con.conrelid AND sa.attnum = con.conkey[1] "
      "JOIN pg_attribute da ON da.attrelid = con.confrelid AND da.attnum = con.confkey[1] "
      "WHERE con.contype = 'f' AND ns.nspname = current_schema() AND "
      "((src.relname = ? AND sa.attname = ?) OR (dst.relname = ? AND da.attname = ?))",
      {std::string(table), std::string(column), std::string(table), std::string(column)}, 6);
  for (const auto& r : rows) {
    // PostgreSQL stores the delete rule as one letter: c becomes CASCADE, n becomes SET NULL, and
    // a, meaning no action, needs no clause.
    const std::string del = r[5].value_or("a");
    fks.push_back({r[0].value_or(""), r[1].value_or(""), r[2].value_or(""), r[3].value_or(""), r[4].value_or(""),
                   del == "c" ? "CASCADE" : del == "n" ? "SET NULL" : ""});
  }
  for (const auto& fk : fks) execute("ALTER TABLE " + q(fk.table) + " DROP CONSTRAINT " + q(fk.name));
  execute("ALTER TABLE " + q(table) + " ALTER COLUMN " + q(column) + " TYPE VARCHAR USING " + q(column) + "::text");
  // If the converted column is a parent id, the other side is the child column that refers to it.
  // That column is converted by the recursive call, which does not meet this key again since it is
  // already dropped, and only then is the key added.
  for (const auto& fk : fks) {
    // Both sides must be text again before the key returns.
    const std::string other_table = fk.table == table && fk.column == column ? fk.ref_table : fk.table;
    const std::string other_column = fk.table == table && fk.column == column ? fk.ref_column : fk.column;
    const auto other = inspector_.column(other_table, other_column);
    if (other && other->is_uuid) uuid_column_to_text(other_table, other_column);
    execute("ALTER TABLE " + q(fk.table) + " ADD CONSTRAINT " + q(fk.name) + " FOREIGN KEY (" + q(fk.column) +
            ") REFERENCES " + q(fk.ref_table) + " (" + q(fk.ref_column) + ")" +
            (fk.on_delete.empty() ? "" : " ON DELETE " + fk.on_delete));
  }
}

void MigrationContext::store_large_columns_last(const TableSchema& table) {
  if (!sqlite() || !inspector_.has_table(table.name)) return;
  std::vector<std::string> last;
  for (const ColumnDef* c : table.storage_order())
    if (c->stored_last) last.push_back(c->name);
  if (last.empty()) return;
  auto is_last = [&](const std::string& name) { return std::find(last.begin(), last.end(), name) != last.end(); };
  // One pass finds an ordinary column behind a large one. With live columns id, body, created and
  // body stored last, created is misplaced and the rebuild gives id, created, body. The order of
  // the large columns among themselves does not cause a rebuild.
  bool seen_large = false, misplaced = false;
  for (const auto& c : inspector_.columns(table.name)) {
    if (is_last(c.name)) seen_large = true;
    else if (seen_large) misplaced = true;
  }
  if (misplaced) sqlite_rebuild(table.name, {}, last);
}

// Reads the whole definition of the old table first, then composes the new CREATE TABLE, and only
// then starts to change anything. What is not collected before the drop cannot be recovered after
// it. Enforcement must be off because dropping a parent table would otherwise act on the rows that
// refer to it.
void MigrationContext::sqlite_rebuild(std::string_view table, const std::vector<RebuildChange>& changes,
                                      const std::vector<std::string>& last) {
  const std::string name(table);
  struct Col {
    std::string name, type, default_sql;
    bool not_null = false;
    // Position within the primary key, counted from 1; 0 means the column is not part of it.
    int pk = 0;
    std::string expr;
  };
  std::vector<Col> cols;
  for (const auto& r : session_.select("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)",
                                       {name}, 5)) {
    // The query returns notnull before the default, while Col holds them the other way round,
    // hence r[3] ahead of r[2].
    Col c{r[0].value_or(""), r[1].value_or(""), r[3].value_or(""), r[2].value_or("0") != "0",
          std::stoi(r[4].value_or("0")), {}};
    c.expr = q(c.name);
    // Each part of a change applies only when given; an unset type, flag or expression keeps what
    // the live table has.
    for (const auto& ch : changes) {
      if (ch.column != c.name) continue;
      if (ch.type) c.type = *ch.type;
      if (ch.nullable) c.not_null = !*ch.nullable;
      if (!ch.select_expression.empty()) c.expr = ch.select_expression;
    }
    cols.push_back(std::move(c));
  }
  if (!last.empty()) {
    std::vector<Col> ordered;
    for (auto& c : cols)
      if (std::find(last.begin(), last.end(), c.name) == last.end()) ordered.push_back(std::move(c));
    // The outer loop follows `last`, which sets the order at the end; a name the table lacks adds
    // nothing. Here `name` is a column and hides the table name outside.
    for (const auto& name : last)
      for (auto& c : cols)
        if (c.name == name) ordered.push_back(std::move(c));
    cols = std::move(ordered);
  }
  std::map<int, std::vector<std::string>> unique_groups;
  int group = 0;
  // Origin u marks indexes that SQLite made for UNIQUE constraints. They have no SQL of their own
  // to run again, so their columns are gathered per constraint and written back as UNIQUE clauses.
  for (const auto& idx : session_.select("SELECT name FROM pragma_index_list(?) WHERE origin = 'u'", {name}, 1)) {
    for (const auto& col : session_.select("SELECT name FROM pragma_index_info(?) ORDER BY seqno", {*idx[0]}, 1))
      unique_groups[group].push_back(col[0].value_or(""));
    ++group;
  }
  const auto fks = session_.select(
      "SELECT id, \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list(?) ORDER BY id, seq", {name}, 5);
  // Saved now because dropping the table also drops its indexes. The NULL filter leaves out the
  // automatic ones, which return with the constraints.
  const auto index_sql = session_.select(
      "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL", {name}, 1);
  // CHECK constraints of the old table are taken from its CREATE statement.
  const std::string create_sql =
      session_.select_value("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", {name}).value_or("");

  const std::string temp = "_qv_rebuild_" + name;
  std::string sql = "CREATE TABLE " + q(temp) + " (\n";
  std::vector<std::string> parts, keys;
  std::vector<std::pair<int, std::string>> pk_order;
  for (const auto& c : cols) {
    std::string part = "\t" + q(c.name) + (c.type.empty() ? "" : " " + c.type);
    if (c.not_null) part += " NOT NULL";
    if (!c.default_sql.empty()) part += " DEFAULT " + c.default_sql;
    parts.push_back(std::move(part));
    if (c.pk > 0) pk_order.emplace_back(c.pk, q(c.name));
  }
  // Sorting by key position keeps the key's own order: for columns a, b and PRIMARY KEY (b, a),
  // the pairs (2, a) and (1, b) sort to b, a.
  std::sort(pk_order.begin(), pk_order.end());
  if (!pk_order.empty()) {
    std::string pk = "\tPRIMARY KEY (";
    for (size_t i = 0; i < pk_order.size(); ++i) pk += (i ? ", " : "") + pk_order[i].second;
    parts.push_back(pk + ")");
  }
  for (const auto& [g, columns] : unique_groups) {
    std::string u = "\tUNIQUE (";
    for (size_t i = 0; i < columns.size(); ++i) u += (i ? ", " : "") + q(columns[i]);
    parts.push_back(u + ")");
  }
  for (size_t pos = create_sql.find("CONSTRAINT "); pos != std::string::npos;
       pos = create_sql.find("CONSTRAINT ", pos + 1)) {
    const size_t check = create_sql.find("CHECK", pos);
    if (check == std::string::npos) break;
    const size_t open = create_sql.find('(', check);
    if (open == std::string::npos) break;
    // Counts parentheses to find the one that closes the check. In CHECK (a IN (1, 2)) the depth
    // goes 1, 2, 1, 0, so the inner list does not end it early.
    int depth = 0;
    size_t end = open;
    for (; end < create_sql.size(); ++end) {
      if (create_sql[end] == '(') ++depth;
      else if (create_sql[end] == ')' && --depth == 0) break;
    }
    if (end >= create_sql.size()) break;
    // The 11 is the length of "CONSTRAINT ". Only a name may stand before CHECK; a comma or
    // parenthesis means the CHECK found belongs to a later constraint, as when a named foreign key
    // comes first. The search then moves on and reaches that constraint by itself.
    const std::string between = create_sql.substr(pos + 11, check - pos - 11);
    if (between.find(',') != std::string::npos || between.find('(') != std::string::npos) continue;
    parts.push_back("\t" + create_sql.substr(pos, end - pos + 1));
  }
  for (const auto& fk : fks) {
    // A reference written without a column names the parent's primary key.
    std::string part = "\tFOREIGN KEY(" + q(fk[2].value_or("")) + ") REFERENCES " + q(fk[1].value_or("")) +
                       (fk[3] ? " (" + q(*fk[3]) + ")" : "");
    const std::string del = fk[4].value_or("NO ACTION");
    // NO ACTION is the default, so it is left unwritten.
    if (del != "NO ACTION") part += " ON DELETE " + del;
    parts.push_back(std::move(part));
  }
  for (size_t i = 0; i < parts.size(); ++i) sql += parts[i] + (i + 1 < parts.size() ? ",\n" : "\n");
  sql += ")";

  std::string names, exprs;
  // Both lists come from the same loop, so each expression lands in its own column even after
  // reordering.
  for (size_t i = 0; i < cols.size(); ++i) {
    names += (i ? ", " : "") + q(cols[i].name);
    exprs += (i ? ", " : "") + cols[i].expr;
  }
  // A leftover table of this name would make the CREATE fail.
  execute("DROP TABLE IF EXISTS " + q(temp));
  execute(sql);
  execute("INSERT INTO " + q(temp) + " (" + names + ") SELECT " + exprs + " FROM " + q(name));
  // The old table goes before the rename, which needs its name free. The saved index statements
  // name the original table, so they run last.
  execute("DROP TABLE " + q(name));
  execute("ALTER TABLE " + q(temp) + " RENAME TO " + q(name));
  for (const auto& idx : index_sql) execute(*idx[0]);
}

}  // namespace qv::core::db::migrations
