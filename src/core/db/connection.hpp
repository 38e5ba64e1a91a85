#pragma once
// One database connection (a SOCI session) with the set-up every connection gets:
// SQLite: foreign keys on (so ON DELETE CASCADE works), a busy time-out and the WAL journal;
// PostgreSQL: session time zone UTC (so timestamptz reads back in UTC), ISO dates, and notices
// kept off standard error.
#include <memory>
#include <string>

#include "core/db/database_url.hpp"

namespace soci {
class session;
class soci_error;
}  // namespace soci

namespace qv::core::db {

// How long an SQLite writer waits for the write lock before "database is locked".
inline constexpr int kSqliteBusyTimeoutMs = 15000;

struct SessionCloser {
  void operator()(soci::session* session) const;
};
using Connection = std::unique_ptr<soci::session, SessionCloser>;

enum class ConnectionPurpose {
  server,
  // Migrations rebuild SQLite tables, which needs foreign-key enforcement off on that
  // connection; everything else is the same.
  migration,
};

// Throws ConnectionError naming the cause (without the password).
Connection open_connection(const DatabaseAddress& address, ConnectionPurpose purpose = ConnectionPurpose::server);

// Runs one statement without bound values; `first_value` receives the first column of the first
// row when given.
void run_statement(soci::session& session, const std::string& sql, std::string* first_value = nullptr);

// A cheap round trip; false when the connection is no longer usable.
bool ping(soci::session& session);

// The driver error as a DbError (IntegrityError for constraint failures), with the driver's own
// message only: SOCI's context text lists the bound values, which may be secrets.
[[noreturn]] void throw_db_error(const soci::soci_error& error, Dialect dialect, const std::string& secret = {});

}  // namespace qv::core::db
