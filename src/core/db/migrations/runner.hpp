#pragma once
// The revision-chained migration runner and the start-up repairs around it. Each step opens its
// own short-lived connection (never the server's pool) and closes it when the step ends.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/database_url.hpp"
#include "core/db/session.hpp"

namespace qv::core::db::migrations {

using Printer = std::function<void(const std::string& line)>;

// A fresh connection for migration work (SQLite: foreign-key enforcement off, for rebuilds).
DbSession open_migration_session(const DatabaseAddress& address);

// The stored revision (first row of the revision table); none when the table is missing or empty.
std::optional<std::string> current_revision(DbSession& session);
// Writes `revision` as the only stored revision (creating the revision table when needed).
void stamp_revision(DbSession& session, std::string_view revision);

// Runs every revision after the stored one, each in its own transaction together with the new
// stored id. Throws when the stored id is not in the chain.
void upgrade_to_head(DbSession& session);
// Runs the revisions up to and including `target` (tests build older databases with it).
void upgrade_to(DbSession& session, std::string_view target);

// The start-up steps: orphan repair, legacy stamp, upgrade (retried once after a stamp when the
// database is still unversioned and populated), then the tables whose large columns are stored
// before others are rebuilt with them last. Lines go to `print`.
void run_startup_migrations(const DatabaseAddress& address, const Printer& print);

}  // namespace qv::core::db::migrations
