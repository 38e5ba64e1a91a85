#pragma once
// The database address: DATABASE_URL, or an SQLite file `fastapi.db` in the application-data
// folder, turned into what the drivers need.
//
// Accepted schemes: sqlite:// (and sqlite+aiosqlite://, sqlite+pysqlite://) with
// "sqlite:///relative/path" or "sqlite:////absolute/path"; postgresql:// (and postgresql+asyncpg://,
// postgresql+psycopg2://, postgresql+psycopg://) with user, password, host, port and database.
// Anything else, the short form postgres:// and MySQL included, is refused.
//
// The query string never reaches a driver. Its only effect: for PostgreSQL, a parameter
// `sslmode` (any letter case) whose value is not "disable" (any letter case) asks for TLS with
// certificate and host-name verification against the system's trust store; `sslmode` disable
// turns TLS off; without `sslmode` the driver's default applies.
#include <string>
#include <string_view>

#include "core/db/param.hpp"

namespace qv::core::db {

// The address with its driver and connection options, in the form the server's engine uses.
struct DatabaseUrlAndConnectArgs {
  std::string url;                  // scheme rewritten to its asynchronous driver, query removed
  bool sqlite_cross_thread = false;  // SQLite: connections may move between threads
  bool tls_verified = false;         // PostgreSQL: verified TLS requested
  bool tls_disabled = false;         // PostgreSQL: sslmode=disable given
};

// The rules above, read from DATABASE_URL and APP_DATA_DIRECTORY. For SQLite the folder that
// holds the database file is created with its parents. Throws DatabaseConfigError for an address
// that is not usable; the message names the cause and shows the address without its password.
DatabaseUrlAndConnectArgs get_database_url_and_connect_args();
// The same for an explicit address (an empty one means the default SQLite file).
DatabaseUrlAndConnectArgs database_url_and_connect_args_for(std::string_view database_url);

// The synchronous form for migrations: sqlite+aiosqlite:// -> sqlite://, postgresql+asyncpg://
// and postgresql:// -> postgresql+psycopg2://, mysql forms -> mysql+pymysql://.
std::string get_sync_database_url(std::string_view url);

// What a connection needs.
struct DatabaseAddress {
  Dialect dialect = Dialect::sqlite;
  std::string redacted_url;  // for messages: the password replaced by "***"
  std::string sqlite_path;   // SQLite: the file, or ":memory:"
  std::string pg_conninfo;   // PostgreSQL: a libpq keyword/value string (holds the password)
  std::string password;      // so that messages can be scrubbed of it
};

// Parses an address as returned by get_database_url_and_connect_args().
DatabaseAddress resolve_database_address(const DatabaseUrlAndConnectArgs& url_and_args);
// Both steps from the settings.
DatabaseAddress current_database_address();

// The URL with the password of its user part replaced by "***" (works on malformed URLs too).
std::string redact_database_url(std::string_view url);
// `message` with every occurrence of `secret` replaced by "***".
std::string scrub_secret(std::string message, const std::string& secret);

}  // namespace qv::core::db
