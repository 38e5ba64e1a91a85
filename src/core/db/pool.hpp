#pragma once
// A small connection pool: up to pool_size idle connections are kept, up to max_overflow more
// are opened under load and closed when returned; a caller waits at most timeout_seconds for a
// free connection. Connections older than recycle_seconds are replaced, and with pre_ping each
// one is tested before it is handed out.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/db/connection.hpp"
#include "core/db/pool_settings.hpp"

namespace qv::core::db {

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
  // SQLite admits one writer at a time; its own busy handler retries with sleeps of up to
  // 100 ms, which gives concurrent writers long tails. Writers of this process queue here
  // instead, so the lock passes straight to the next one.
  std::timed_mutex& sqlite_write_gate() { return sqlite_write_gate_; }
  const PoolSettings& settings() const { return settings_; }
  int open_connections() const;

 private:
  bool has_room() const;

  const DatabaseAddress address_;
  const PoolSettings settings_;
  mutable std::mutex mutex_;
  std::timed_mutex sqlite_write_gate_;
  std::condition_variable freed_;
  std::vector<Lease> idle_;
  int open_ = 0;  // idle and in use
  unsigned generation_ = 0;
};

}  // namespace qv::core::db
