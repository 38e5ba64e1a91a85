#pragma once
// Table creation for installations that switch start-up migration off.
namespace qv::core::db {

class DbSession;

// Start-up step 4: only when MIGRATE_DATABASE_ON_STARTUP is neither "true" nor "True", creates in
// one transaction every table of the data model that does not exist yet (with its indexes);
// existing tables are never altered.
void create_db_and_tables();

// The creation itself, on a given session, without the setting check.
void create_all_tables(DbSession& session);

}  // namespace qv::core::db
