/*
 * Reads the schema a database really has and turns it into sorted maps and sets that tests can
 * compare. Table names and column types come from the schema inspector, while primary and foreign
 * keys are read from each engine's own catalog. The text form follows the sorted order of those
 * containers, so equal summaries give equal strings.
 */
#include "schema_summary.hpp"

#include <sstream>

#include "core/db/migrations/schema_inspector.hpp"
#include "core/db/schema.hpp"

namespace qv::test {

using core::db::Dialect;

SchemaSummary summarize_schema(core::db::DbSession& session) {
  SchemaSummary out;
  core::db::migrations::SchemaInspector inspector(session);
  const bool pg = session.dialect() == Dialect::postgresql;
  for (const auto& table : inspector.tables()) {
    LiveTable& t = out[table];
    // Columns go in first with the key flag off. The queries below only switch it on, so running
    // this loop after them would wipe the flags.
    for (const auto& c : inspector.columns(table)) t.columns[c.name] = {c.type, c.nullable, false};
    if (pg) {
      for (const auto& r : session.select(
               "SELECT a.attname FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid "
               "JOIN pg_namespace n ON n.oid = c.relnamespace "
               "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
               "WHERE i.indisprimary AND n.nspname = current_schema() AND c.relname = ?",
               {table}, 1))
        t.columns[*r[0]].primary_key = true;
      // Catalog arrays count from one, and the first column pair is enough for single-column keys.
      // The rule is a one-letter code: "c" becomes the word SQLite uses, others stay as letters.
      for (const auto& r : session.select(
               "SELECT sa.attname, dst.relname, da.attname, con.confdeltype FROM pg_constraint con "
               "JOIN pg_class src ON src.oid = con.conrelid JOIN pg_class dst ON dst.oid = con.confrelid "
               "JOIN pg_namespace ns ON ns.oid = src.relnamespace "
               "JOIN pg_attribute sa ON sa.attrelid = con.conrelid AND sa.attnum = con.conkey[1] "
               "JOIN pg_attribute da ON da.attrelid = con.confrelid AND da.attnum = con.confkey[1] "
               "WHERE con.contype = 'f' AND ns.nspname = current_schema() AND src.relname = ?",
               {table}, 4))
        t.foreign_keys.insert({*r[0], *r[1], *r[2], *r[3] == "c" ? "CASCADE" : *r[3]});
    } else {
      // pk is 0 for ordinary columns and the position within the key for the rest, so composite
      // keys are marked in full.
      for (const auto& r : session.select("SELECT name FROM pragma_table_info(?) WHERE pk > 0", {table}, 1))
        t.columns[*r[0]].primary_key = true;
      for (const auto& r : session.select(
               "SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list(?)", {table}, 4))
        t.foreign_keys.insert({*r[0], *r[1], *r[2], *r[3]});
    }
  }
  return out;
}

std::string describe(const SchemaSummary& schema) {
  std::ostringstream out;
  for (const auto& [name, t] : schema) {
    out << name << "\n";
    for (const auto& [c, info] : t.columns)
      out << "  " << c << " " << info.type << (info.nullable ? "" : " NOT NULL") << (info.primary_key ? " PK" : "")
          << "\n";
    for (const auto& fk : t.foreign_keys)
      out << "  FK " << fk.column << " -> " << fk.ref_table << "." << fk.ref_column << " " << fk.on_delete << "\n";
  }
  return out.str();
}

}  // namespace qv::test
