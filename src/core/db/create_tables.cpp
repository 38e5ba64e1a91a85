/*
 * Walks the registered tables inside one transaction, skipping those the schema inspector already
 * finds, and commits only after the last statement has run.
 */
#include "core/db/create_tables.hpp"

#include "core/db/engine.hpp"
#include "core/db/migrations/schema_inspector.hpp"
#include "core/db/model_registry.hpp"
#include "core/settings/settings_registry.hpp"

namespace qv::core::db {

void create_all_tables(DbSession& session) {
  Transaction tx(session);
  migrations::SchemaInspector inspector(session);
  for (const TableInfo* table : model_tables()) {
    if (inspector.has_table(table->name())) continue;  // existing tables are never altered
    for (const auto& sql : create_table_sql(table->schema, session.dialect())) session.execute(sql);
  }
  tx.commit();
}

void create_db_and_tables() {
  // With start-up migration on, this returns before it opens a session.
  if (settings::is_migrate_database_on_startup_enabled()) return;
  auto session = open_session();
  create_all_tables(session);
}

}  // namespace qv::core::db
