#pragma once
// A small connection pool: up to pool_size idle connections are kept, up to max_overflow more
// are opened under load and closed when returned; a caller waits at most timeout_seconds for a
// free connection. Connections older than recycle_seconds are replaced, and with pre_ping each
// one is tested before it is handed out.
//
// On an SQLite file the pooled connections only read, and the pool's one SqliteWriter does every
// write; elsewhere (PostgreSQL, an in-memory SQLite database) a pooled connection does both.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "core/db/connection.hpp"
#include "core/db/pool_settings.hpp"
#include "core/db/sqlite_writer.hpp"

namespace qv::core::db {

// Whether the address is an SQLite file, whose connections see each other's commits (each
// connection to ":memory:" would have a database of its own).
bool is_sqlite_file(const DatabaseAddress& address);

class ConnectionPool {
 public:
  struct Lease {
    Connection connection;
    std::chrono::steady_clock::time_point opened;
    unsigned generation = 0;
  };

  ConnectionPool(DatabaseAddress address, PoolSettings settings);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Throws ConnectionError when no connection can be opened or none becomes free in time.
  Lease acquire();
  // `reusable` false closes the connection (it failed, or its transaction state is unknown).
  void release(Lease lease, bool reusable);
  // Closes every idle connection; connections in use are closed when they come back.
  void dispose();

  const DatabaseAddress& address() const { return address_; }
  // The writer of an SQLite file; none when pooled connections write themselves.
  SqliteWriter* sqlite_writer() { return writer_.get(); }
  const PoolSettings& settings() const { return settings_; }
  // Pooled connections, idle and in use, and the writer's connection when it is open.
  int open_connections() const;

 private:
  bool has_room() const;

  const DatabaseAddress address_;
  const PoolSettings settings_;
  const ConnectionPurpose purpose_;
  const std::unique_ptr<SqliteWriter> writer_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<Lease> idle_;
  int open_ = 0;  // idle and in use
  unsigned generation_ = 0;
};

}  // namespace qv::core::db
