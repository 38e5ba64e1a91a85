#pragma once
// Start-up step 3.
namespace qv::core::db {

// Does nothing unless MIGRATE_DATABASE_ON_STARTUP is "true" or "True" (the default). Otherwise
// brings the database to the head revision in a worker thread and waits for it, then prints
// "Migrations run successfully". On failure it prints "Error running migrations: " and the error
// (which never holds a password) and throws the error again, which stops start-up.
void migrate_database_on_startup();

}  // namespace qv::core::db
