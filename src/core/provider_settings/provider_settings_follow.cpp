/*
 * Keeps this server's settings in step with the database row. A background thread wakes at a fixed
 * interval, opens a session and compares the sanitised row with the object remembered for the
 * whole process; a difference goes first to the file, then into the live settings. Start-up takes
 * the first look itself, before the thread exists.
 */
#include "core/provider_settings/provider_settings_follow.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <nlohmann/json.hpp>

#include "core/db/engine.hpp"
#include "core/db/models/settings_models.hpp"
#include "core/provider_settings/provider_settings_fields.hpp"
#include "core/provider_settings/provider_settings_store.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/user_config/env_refresh.hpp"

namespace qv::core {

namespace {

struct FollowedRow {
  std::mutex mutex;  // one follower at a time: the mirror and the refresh go together
  // Empty until the first look. Holds the sanitised object, so a difference in "AUTH_" keys alone
  // does not count as a change.
  std::optional<Json> seen;
};

FollowedRow& followed_row() {
  static FollowedRow f;
  return f;
}

struct FollowThread {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::thread thread;

  void stop() noexcept {
    {
      // Set under the mutex, so the follower cannot miss it between testing the flag and going to
      // sleep. Released before the join, because the follower needs it to leave its wait.
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  }
  // A process that ends without its shutdown (a start that failed later) must not end with a
  // running thread.
  ~FollowThread() { stop(); }
};

FollowThread& follow_thread() {
  static FollowThread t;
  return t;
}

void follow_until_stopped() {
  auto& t = follow_thread();
  bool failing = false;
  std::unique_lock lock(t.mutex);
  // False on a timeout, which runs one check; true once stopping is set, which ends the loop.
  while (!t.wake.wait_for(lock, std::chrono::milliseconds(PROVIDER_SETTINGS_FOLLOW_INTERVAL_MS),
                          [&] { return t.stopping; })) {
    // Not held during database work, so stop() can set the flag meanwhile; the next wait tests it
    // before sleeping.
    lock.unlock();
    try {
      auto session = db::open_session();
      if (follow_provider_settings_row(session)) spdlog::info("Provider settings changed in the database; now in force.");
      if (failing) spdlog::info("Provider settings are read from the database again.");
      failing = false;
    } catch (const std::exception& e) {
      if (!failing) spdlog::warn("Could not read the provider settings from the database: {}", e.what());
      failing = true;
    }
    lock.lock();
  }
}

}  // namespace

bool follow_provider_settings_row(db::DbSession& session) {
  if (settings::is_can_change_keys_locked()) return false;
  auto row = db::Table<db::ProviderSettings>::get(session, PROVIDER_SETTINGS_ID);
  if (!row) return false;
  Json config = sanitize_provider_settings(row->config);
  auto& f = followed_row();
  std::lock_guard lock(f.mutex);
  if (f.seen && *f.seen == config) return false;
  if (!f.seen) {
    f.seen = std::move(config);
    return false;
  }
  // Remembered only once in force: a mirror that failed (the file's lock taken too long) is
  // tried again at the next look.
  mirror_provider_settings_into_file(config);
  update_env_with_user_config();
  f.seen = std::move(config);
  return true;
}

void start_following_provider_settings() {
  {
    // Without this look, a change saved before the thread's first check would be taken as the
    // starting point and never applied.
    auto session = db::open_session();
    follow_provider_settings_row(session);
  }
  auto& t = follow_thread();
  std::lock_guard lock(t.mutex);
  if (t.thread.joinable()) return;
  // Lets a start after a stop work: a flag left set would end the new thread at its first wait.
  t.stopping = false;
  t.thread = std::thread(follow_until_stopped);
}

void stop_following_provider_settings() noexcept { follow_thread().stop(); }

}  // namespace qv::core
