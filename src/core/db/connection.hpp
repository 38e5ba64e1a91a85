#pragma once
// One database connection (a SOCI session) with the set-up every connection gets:
// SQLite: foreign keys on (so ON DELETE CASCADE works), a busy time-out and the WAL journal;
// PostgreSQL: session time zone UTC (so timestamptz reads back in UTC), ISO dates, and notices
// kept off standard error. Each connection keeps the statements it has prepared.
#include <memory>
#include <string>

#include "core/db/database_url.hpp"
#include "core/db/statement_cache.hpp"

namespace soci {
class session;
}  // namespace soci

namespace qv::core::db {

// How long an SQLite writer waits for the write lock before "database is locked".
inline constexpr int kSqliteBusyTimeoutMs = 15000;

struct SessionCloser {
  void operator()(soci::session* session) const;
};

// A connection and the statements prepared on it (released before the connection closes).
class Connection {
 public:
  Connection() = default;
  Connection(std::unique_ptr<soci::session, SessionCloser> session, std::unique_ptr<StatementCache> statements);
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&& other) noexcept;
  ~Connection() { reset(); }

  explicit operator bool() const { return session_ != nullptr; }
  soci::session& session() { return *session_; }
  StatementCache& statements() { return *statements_; }
  // Closes the connection.
  void reset() noexcept;

 private:
  std::unique_ptr<soci::session, SessionCloser> session_;
  std::unique_ptr<StatementCache> statements_;
};

enum class ConnectionPurpose {
  server,
  // Migrations rebuild SQLite tables, which needs foreign-key enforcement off on that
  // connection; everything else is the same.
  migration,
  // An SQLite connection that only reads (query_only): a write sent to it by mistake fails
  // instead of racing the one writing connection.
  reading,
};

// Throws ConnectionError naming the cause (without the password).
Connection open_connection(const DatabaseAddress& address, ConnectionPurpose purpose = ConnectionPurpose::server);

// Runs one statement without bound values; `first_value` receives the first column of the first
// row when given.
void run_statement(soci::session& session, const std::string& sql, std::string* first_value = nullptr);

// A cheap round trip; false when the connection is no longer usable.
bool ping(Connection& connection);

// The driver error as a DbError (IntegrityError for constraint failures, ConnectionError for a
// lost connection), from SQLite's result code or PostgreSQL's SQLSTATE (empty when none). The
// message is the driver's own, never with the bound values, and already scrubbed of secrets.
[[noreturn]] void throw_sqlite_error(int result_code, std::string message);
[[noreturn]] void throw_postgresql_error(const std::string& sqlstate, std::string message, bool connection_lost);

}  // namespace qv::core::db
