#include "core/db/connection.hpp"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "core/db/errors.hpp"

namespace qv::core::db {
namespace {


std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

IntegrityError::Kind classify_sqlite(const std::string& message) {
  if (message.find("UNIQUE constraint failed") != std::string::npos) return IntegrityError::Kind::unique;
  if (message.find("PRIMARY KEY") != std::string::npos && message.find("constraint failed") != std::string::npos)
    return IntegrityError::Kind::unique;
  if (message.find("FOREIGN KEY constraint failed") != std::string::npos) return IntegrityError::Kind::foreign_key;
  if (message.find("CHECK constraint failed") != std::string::npos) return IntegrityError::Kind::check;
  if (message.find("NOT NULL constraint failed") != std::string::npos) return IntegrityError::Kind::not_null;
  return IntegrityError::Kind::other;
}

std::optional<IntegrityError::Kind> classify_sqlstate(const std::string& state) {
  if (state == "23505") return IntegrityError::Kind::unique;
  if (state == "23503") return IntegrityError::Kind::foreign_key;
  if (state == "23514") return IntegrityError::Kind::check;
  if (state == "23502") return IntegrityError::Kind::not_null;
  if (state.rfind("23", 0) == 0) return IntegrityError::Kind::other;
  return std::nullopt;
}

}  // namespace

void run_statement(soci::session& session, const std::string& sql, std::string* first_value) {
  // The statement API rather than `session << sql`: the latter's helper class has no exported
  // type information, which the undefined-behaviour sanitizer's checks need at link time.
  soci::statement st(session);
  st.alloc();
  st.prepare(sql, soci::details::st_one_time_query);
  std::string value;
  soci::indicator indicator = soci::i_ok;
  if (first_value) st.exchange(soci::into(value, indicator));
  st.define_and_bind();
  st.execute(true);
  if (first_value) *first_value = indicator == soci::i_null ? std::string() : value;
}

void SessionCloser::operator()(soci::session* session) const {
  if (!session) return;
  try {
    session->close();
  } catch (...) {
    // A connection that fails to close cleanly is gone either way.
  }
  delete session;
}

void throw_db_error(const soci::soci_error& error, Dialect dialect, const std::string& secret) {
  const std::string message = scrub_secret(trimmed(error.get_error_message()), secret);
  if (const auto* sqlite_error = dynamic_cast<const soci::sqlite3_soci_error*>(&error)) {
    // SQLite reports every constraint failure as SQLITE_CONSTRAINT (19) with no category; the
    // message says which constraint.
    if ((sqlite_error->result() & 0xFF) == 19 || message.find("constraint failed") != std::string::npos)
      throw IntegrityError(classify_sqlite(message), message);
  }
  if (const auto* pg_error = dynamic_cast<const soci::postgresql_soci_error*>(&error)) {
    if (const auto kind = classify_sqlstate(pg_error->sqlstate())) throw IntegrityError(*kind, message);
  }
  if (dialect == Dialect::sqlite && message.find("constraint failed") != std::string::npos)
    throw IntegrityError(classify_sqlite(message), message);
  if (error.get_error_category() == soci::soci_error::connection_error) throw ConnectionError(message);
  throw DbError(message);
}

Connection open_connection(const DatabaseAddress& address, ConnectionPurpose purpose) {
  Connection connection;
  try {
    if (address.dialect == Dialect::sqlite) {
      // SOCI reads "key=value" pairs from the connect string; a bare path is taken whole.
      if (address.sqlite_path.find('=') != std::string::npos)
        throw ConnectionError("The SQLite database path must not contain '=': " + address.sqlite_path);
      connection.reset(new soci::session(soci::sqlite3, address.sqlite_path));
      auto& s = *connection;
      run_statement(s, "PRAGMA busy_timeout = " + std::to_string(kSqliteBusyTimeoutMs));
      run_statement(s, purpose == ConnectionPurpose::migration ? "PRAGMA foreign_keys = OFF" : "PRAGMA foreign_keys = ON");
      if (address.sqlite_path != ":memory:") {
        std::string mode;
        run_statement(s, "PRAGMA journal_mode = WAL", &mode);
      }
    } else {
      connection.reset(new soci::session(soci::postgresql, address.pg_conninfo));
      auto& s = *connection;
      run_statement(s, "SET TIME ZONE 'UTC'");
      run_statement(s, "SET datestyle TO ISO");
      run_statement(s, "SET client_min_messages TO WARNING");
    }
  } catch (const ConnectionError&) {
    throw;
  } catch (const soci::soci_error& e) {
    throw ConnectionError("Cannot connect to the database " + address.redacted_url + ": " +
                          scrub_secret(trimmed(e.get_error_message()), address.password));
  } catch (const std::exception& e) {
    throw ConnectionError("Cannot connect to the database " + address.redacted_url + ": " +
                          scrub_secret(e.what(), address.password));
  }
  return connection;
}

bool ping(soci::session& session) {
  try {
    std::string one;
    run_statement(session, "SELECT 1", &one);
    return one == "1";
  } catch (...) {
    return false;
  }
}

}  // namespace qv::core::db
