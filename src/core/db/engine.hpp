#pragma once
// The process-wide engine: the database address, its connection pool, and the sessions taken
// from it. It is created once at start (create_engine, which also creates the SQLite file's
// folder) and its connections are closed at shut-down (dispose_engines).
//
// One session per request or job: `auto session = qv::core::db::open_session();`. A session is
// never shared between threads.
#include <memory>

#include "core/db/session.hpp"

namespace qv::core::db {

class Engine {
 public:
  Engine(DatabaseAddress address, PoolSettings settings);
  Dialect dialect() const { return pool_->address().dialect; }
  const DatabaseAddress& address() const { return pool_->address(); }
  const PoolSettings& pool_settings() const { return pool_->settings(); }
  DbSession session() { return DbSession(pool_); }
  void dispose() { pool_->dispose(); }
  int open_connections() const { return pool_->open_connections(); }
  // Whether a read never waits: on an SQLite file reads run on read-only pooled connections,
  // which no writer holds up and which are never in short supply, over a local file. Such a
  // read counts as non-blocking, as a small file read does.
  bool reads_never_wait() const { return reads_never_wait_; }

 private:
  std::shared_ptr<ConnectionPool> pool_;
  bool reads_never_wait_ = false;
};

// Pool settings for an address: the DB_POOL_* settings for PostgreSQL; for an SQLite file
// read connections kept for every thread that runs requests (the worker pool's twice the cores,
// at least 8, and the I/O threads' half the cores, at least 2), no upper limit,
// no recycling or pre-ping (a local file needs none), and a single shared connection for an
// in-memory database (each connection would see its own).
PoolSettings pool_settings_for(const DatabaseAddress& address);

// Builds the engine from the settings when there is none yet, and returns it. Throws
// DatabaseConfigError for an unusable DATABASE_URL. Opens no connection.
Engine& create_engine();
// The engine, built on first use.
Engine& get_engine();
// A new session on the engine.
DbSession open_session();
// Engine::reads_never_wait() of the engine (built on first use).
bool reads_never_wait();
// Closes every pooled connection (shut-down). The engine stays usable: later sessions open new
// connections.
void dispose_engines();
// Disposes the engine and forgets it, so that the next use builds one from the settings again
// (tests that switch databases).
void reset_engine();

}  // namespace qv::core::db
