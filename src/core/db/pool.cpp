#include "core/db/pool.hpp"

#include <fmt/format.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <map>
#include <optional>

#include "core/db/errors.hpp"
#include "util/memory_release.hpp"

namespace qv::core::db {

namespace {

// Each pool's hook that gives its idle readers' page caches back after a burst (see the
// constructor), by pool, so that the destructor can take it off again.
std::mutex release_hooks_mutex;
std::map<const ConnectionPool*, std::size_t> release_hooks;

// Gives a reader's unused cached pages back. SOCI exports no type information for its backends,
// which the sanitizer's check of this down-cast would need at link time; a pooled connection of
// an SQLite file is of this backend by construction.
__attribute__((no_sanitize("vptr"))) void release_cached_pages(soci::session& session) {
  auto* backend = static_cast<soci::sqlite3_session_backend*>(session.get_backend());
  if (backend && backend->conn_) sqlite_api::sqlite3_db_release_memory(backend->conn_);
}

}  // namespace

bool is_sqlite_file(const DatabaseAddress& address) {
  return address.dialect == Dialect::sqlite && !address.sqlite_path.empty() && address.sqlite_path != ":memory:";
}

ConnectionPool::ConnectionPool(DatabaseAddress address, PoolSettings settings)
    : address_(std::move(address)),
      settings_(settings),
      purpose_(is_sqlite_file(address_) ? ConnectionPurpose::reading : ConnectionPurpose::server),
      writer_(is_sqlite_file(address_) ? std::make_unique<SqliteWriter>(address_) : nullptr) {
  if (!is_sqlite_file(address_)) return;
  // Every reader keeps a page cache of its own (2 MB by default), filled by large reads such as
  // the deck list; twenty readers hold tens of MB of copies of the same pages, which the
  // kernel's page cache holds once anyway. Warm during a burst, they are emptied once it is over.
  const std::size_t id = util::add_release_after_burst([this] {
    std::lock_guard lock(mutex_);
    for (auto& lease : idle_) release_cached_pages(lease.connection.session());
  });
  std::lock_guard lock(release_hooks_mutex);
  release_hooks[this] = id;
}

ConnectionPool::~ConnectionPool() {
  std::optional<std::size_t> hook;
  {
    std::lock_guard lock(release_hooks_mutex);
    if (auto it = release_hooks.find(this); it != release_hooks.end()) {
      hook = it->second;
      release_hooks.erase(it);
    }
  }
  if (hook) util::remove_release_after_burst(*hook);
  dispose();
}

bool ConnectionPool::has_room() const {
  if (settings_.max_overflow < 0 || settings_.pool_size == 0) return true;
  return open_ < settings_.pool_size + settings_.max_overflow;
}

int ConnectionPool::open_connections() const {
  std::lock_guard lock(mutex_);
  return open_ + (writer_ && writer_->is_open() ? 1 : 0);
}

ConnectionPool::Lease ConnectionPool::acquire() {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                           std::chrono::duration<double>(settings_.timeout_seconds));
  Lease lease;
  unsigned generation = 0;
  {
    std::unique_lock lock(mutex_);
    while (idle_.empty() && !has_room()) {
      if (freed_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() && !has_room())
        throw ConnectionError(fmt::format(
            "QueuePool limit of size {} overflow {} reached, connection timed out, timeout {:.2f}",
            settings_.pool_size, settings_.max_overflow, settings_.timeout_seconds));
    }
    generation = generation_;
    if (!idle_.empty()) {
      lease = std::move(idle_.back());
      idle_.pop_back();
    } else {
      ++open_;  // reserve the slot before connecting outside the lock
    }
  }
  try {
    if (lease.connection) {
      const bool too_old = settings_.recycle_seconds >= 0 &&
                           clock::now() - lease.opened > std::chrono::seconds(settings_.recycle_seconds);
      if (too_old || (settings_.pre_ping && !ping(lease.connection))) lease.connection.reset();
    }
    if (!lease.connection) {
      lease.connection = open_connection(address_, purpose_);
      lease.opened = clock::now();
    }
  } catch (...) {
    std::lock_guard lock(mutex_);
    --open_;
    freed_.notify_one();
    throw;
  }
  lease.generation = generation;
  return lease;
}

void ConnectionPool::release(Lease lease, bool reusable) {
  // A connection still inside a transaction (its rollback failed) is closed, which ends it.
  const bool healthy = reusable && lease.connection && !lease.connection.statements().broken() &&
                       !lease.connection.statements().in_transaction();
  Connection closing;
  {
    std::lock_guard lock(mutex_);
    const bool keep = healthy && lease.generation == generation_ &&
                      (settings_.pool_size == 0 || static_cast<int>(idle_.size()) < settings_.pool_size);
    if (keep) {
      idle_.push_back(std::move(lease));
    } else {
      closing = std::move(lease.connection);
      --open_;
    }
  }
  freed_.notify_one();
  // `closing` is closed here, outside the lock.
}

void ConnectionPool::dispose() {
  std::vector<Lease> closing;
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    closing.swap(idle_);
    open_ -= static_cast<int>(closing.size());
  }
  freed_.notify_all();
  if (writer_) writer_->dispose();
}

}  // namespace qv::core::db
