#pragma once
// The database's start-up lock: one server at a time brings the schema to its revision, creates
// missing tables and writes the rows every server expects at start (the first administrator,
// the provider settings row, the built-in templates). Servers started together on one database
// would otherwise run the same DDL at once and fail on each other's half-made tables.
//
// PostgreSQL: a session-level advisory lock, held by a connection of its own from construction
// to destruction; it is the database's (not the cluster's), so two databases on one cluster do
// not wait for each other, and a server that dies mid-start loses it with its connection.
// SQLite: an exclusive flock() on a file beside the database file (the database file itself
// cannot be held: the start-up steps open connections of their own to it); the lock goes with
// the process as well. An in-memory database is private to its process and needs no lock.
#include <memory>

#include "core/db/database_url.hpp"

namespace qv::core::db {

class StartupLock {
 public:
  // Waits until no other server holds the lock. Throws ConnectionError when the database cannot
  // be reached, std::system_error when the lock file cannot be opened.
  explicit StartupLock(const DatabaseAddress& address);
  ~StartupLock();
  StartupLock(const StartupLock&) = delete;
  StartupLock& operator=(const StartupLock&) = delete;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// The file an SQLite database's start-up lock is taken on.
std::string sqlite_startup_lock_path(const std::string& database_path);

}  // namespace qv::core::db
