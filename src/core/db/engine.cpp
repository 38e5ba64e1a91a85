#include "core/db/engine.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "util/usable_cores.hpp"

namespace qv::core::db {
namespace {

std::mutex& engine_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<Engine>& engine_slot() {
  static std::shared_ptr<Engine> engine;
  return engine;
}

// The engine in the slot, for the lookup every session makes: the workers of a busy server
// queued on the mutex only to find the engine that was there all along. Set and cleared under
// the mutex, beside the slot.
std::atomic<Engine*>& current_engine() {
  static std::atomic<Engine*> engine{nullptr};
  return engine;
}

}  // namespace

Engine::Engine(DatabaseAddress address, PoolSettings settings)
    : pool_(std::make_shared<ConnectionPool>(std::move(address), settings)),
      reads_never_wait_(is_sqlite_file(pool_->address())) {}

PoolSettings pool_settings_for(const DatabaseAddress& address) {
  if (address.dialect == Dialect::postgresql) return read_pool_settings();
  PoolSettings s;
  s.pre_ping = false;
  s.recycle_seconds = -1;
  if (address.sqlite_path == ":memory:") {
    s.pool_size = 1;
    s.max_overflow = 0;
  } else {
    // Read connections: as many kept as the worker pool and the I/O threads (which run the
    // requests that only read) run requests at once, so that a busy server never closes and
    // reopens them (each keeps its prepared statements).
    const int cores = util::usable_cores();
    s.pool_size = std::max(8, 2 * cores) + std::max(2, cores / 2);
    s.max_overflow = -1;
  }
  return s;
}

Engine& create_engine() {
  std::lock_guard lock(engine_mutex());
  auto& slot = engine_slot();
  if (!slot) {
    DatabaseAddress address = current_database_address();
    const PoolSettings settings = pool_settings_for(address);
    slot = std::make_shared<Engine>(std::move(address), settings);
    current_engine().store(slot.get(), std::memory_order_release);
  }
  return *slot;
}

Engine& get_engine() {
  if (Engine* engine = current_engine().load(std::memory_order_acquire)) return *engine;
  return create_engine();
}

DbSession open_session() { return get_engine().session(); }

bool reads_never_wait() { return get_engine().reads_never_wait(); }

void dispose_engines() {
  std::lock_guard lock(engine_mutex());
  if (auto& slot = engine_slot()) slot->dispose();
}

void reset_engine() {
  std::shared_ptr<Engine> old;
  {
    std::lock_guard lock(engine_mutex());
    current_engine().store(nullptr, std::memory_order_release);
    old = std::move(engine_slot());
    engine_slot().reset();
  }
  if (old) old->dispose();
}

}  // namespace qv::core::db
