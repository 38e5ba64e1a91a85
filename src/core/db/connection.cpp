#include "core/db/connection.hpp"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <mutex>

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

Connection::Connection(std::unique_ptr<soci::session, SessionCloser> session, std::unique_ptr<StatementCache> statements)
    : session_(std::move(session)), statements_(std::move(statements)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    reset();
    session_ = std::move(other.session_);
    statements_ = std::move(other.statements_);
  }
  return *this;
}

void Connection::reset() noexcept {
  // SQLite refuses to close a connection with statements still prepared on it.
  statements_.reset();
  session_.reset();
}

void throw_sqlite_error(int result_code, std::string message) {
  message = trimmed(std::move(message));
  // SQLite reports every constraint failure as SQLITE_CONSTRAINT (19) with no category; the
  // message says which constraint.
  if ((result_code & 0xFF) == 19 || message.find("constraint failed") != std::string::npos)
    throw IntegrityError(classify_sqlite(message), message);
  throw DbError(message);
}

void throw_postgresql_error(const std::string& sqlstate, std::string message, bool connection_lost) {
  message = trimmed(std::move(message));
  if (const auto kind = classify_sqlstate(sqlstate)) throw IntegrityError(*kind, message);
  if (connection_lost || sqlstate.rfind("08", 0) == 0) throw ConnectionError(message);
  throw DbError(message);
}

// The most of the database file a reading connection maps (address space, not memory): beyond
// it SQLite reads the rest the usual way.
constexpr long long kSqliteReaderMapBytes = 1LL << 30;

Connection open_connection(const DatabaseAddress& address, ConnectionPurpose purpose) {
  std::unique_ptr<soci::session, SessionCloser> session;
  try {
    if (address.dialect == Dialect::sqlite) {
      static std::once_flag configured;
      // SQLite's memory statistics take one process-wide lock for every allocation, which
      // concurrent readers contend on; nothing here reads them. Nor does a connection need a
      // lock of its own around every call (each column read of every row of a list): a
      // connection is only ever used by the one thread that leased it from the pool or holds
      // the writer. Possible only before the library's first use (a later call is refused and
      // changes nothing).
      std::call_once(configured, [] {
        sqlite_api::sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite_api::sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
      });
      // SOCI reads "key=value" pairs from the connect string; a bare path is taken whole.
      if (address.sqlite_path.find('=') != std::string::npos)
        throw ConnectionError("The SQLite database path must not contain '=': " + address.sqlite_path);
      session.reset(new soci::session(soci::sqlite3, address.sqlite_path));
      auto& s = *session;
      run_statement(s, "PRAGMA busy_timeout = " + std::to_string(kSqliteBusyTimeoutMs));
      run_statement(s, purpose == ConnectionPurpose::migration ? "PRAGMA foreign_keys = OFF" : "PRAGMA foreign_keys = ON");
      if (address.sqlite_path != ":memory:") {
        std::string mode;
        run_statement(s, "PRAGMA journal_mode = WAL", &mode);
      }
      if (purpose == ConnectionPurpose::reading) {
        run_statement(s, "PRAGMA query_only = ON");
        // Readers see the file through a mapping of it: the pages of a list then come straight
        // from the kernel's page cache. Through SQLite's own page cache (2 MB a connection) a
        // list of a few hundred decks, a page per deck and per first slide, no longer fitted,
        // and every read of a longer one copied each page in again: 5 us a deck at 200 decks,
        // 12 at 1,000. Address space only; the pages are the kernel's, shared by all readers.
        if (address.sqlite_path != ":memory:") run_statement(s, "PRAGMA mmap_size = " + std::to_string(kSqliteReaderMapBytes));
      }
      auto statements = make_sqlite_statement_cache(s);
      return Connection(std::move(session), std::move(statements));
    }
    session.reset(new soci::session(soci::postgresql, address.pg_conninfo));
    auto& s = *session;
    run_statement(s, "SET TIME ZONE 'UTC'");
    run_statement(s, "SET datestyle TO ISO");
    run_statement(s, "SET client_min_messages TO WARNING");
    auto statements = make_postgresql_statement_cache(s, address.password);
    return Connection(std::move(session), std::move(statements));
  } catch (const ConnectionError&) {
    throw;
  } catch (const soci::soci_error& e) {
    throw ConnectionError("Cannot connect to the database " + address.redacted_url + ": " +
                          scrub_secret(trimmed(e.get_error_message()), address.password));
  } catch (const std::exception& e) {
    throw ConnectionError("Cannot connect to the database " + address.redacted_url + ": " +
                          scrub_secret(e.what(), address.password));
  }
}

bool ping(Connection& connection) {
  try {
    const auto result = connection.statements().run("SELECT 1", {}, 1);
    return result.rows.size() == 1 && result.rows[0][0] == "1";
  } catch (...) {
    return false;
  }
}

}  // namespace qv::core::db
