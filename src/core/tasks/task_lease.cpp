/*
 * Keeps pending task records leased to this server while it works on them, and fails those whose
 * lease ran out. A claim or a "pending" save enters the id in the held-task map, TaskHold counts
 * the jobs on it, and a final save removes it. The keeper thread periodically copies the held ids,
 * extends their leases in the database and then sweeps expired records. The map and the keeper
 * each have their own mutex, and neither is held during database work. The runner port must be set
 * before the runner's name is first used.
 */
#include "core/tasks/task_lease.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/engine.hpp"
#include "core/db/models/task_models.hpp"
#include "core/settings/settings.hpp"
#include "core/tasks/async_task_status.hpp"
#include "util/utf8.hpp"

namespace qv::core {
namespace {

using db::AsyncTaskModel;

constexpr long long kDefaultLeaseSeconds = 60;
constexpr long long kShortestLeaseSeconds = 3;

std::uint16_t& runner_port() {
  static std::uint16_t port = 0;
  return port;
}

std::string host_name() {
  char name[256] = {};
  // The buffer starts zeroed and its last byte is withheld from the call, so the name is
  // terminated even if it was cut short.
  if (::gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

// The tasks this server holds: a count of the live TaskHolds of each (a claimed task that no job
// has taken up yet counts 0 and is held all the same).
struct HeldTasks {
  std::mutex mutex;
  std::map<std::string, int> holds;
};

HeldTasks& held_tasks() {
  static auto* held = new HeldTasks();  // never destroyed: jobs may end while the process exits
  return *held;
}

void hold_task(const std::string& id) {
  auto& held = held_tasks();
  std::lock_guard lock(held.mutex);
  // try_emplace leaves an existing count alone: a progress save while a TaskHold lives must not
  // set its 1 back to 0, or the count would no longer match the holds.
  held.holds.try_emplace(id, 0);
}

void release_task(const std::string& id) {
  auto& held = held_tasks();
  std::lock_guard lock(held.mutex);
  // Removes the entry whatever its count, since a finished record needs no lease; TaskHold's
  // destructor therefore accepts a missing id.
  held.holds.erase(id);
}

std::vector<std::string> held_ids() {
  auto& held = held_tasks();
  std::lock_guard lock(held.mutex);
  std::vector<std::string> ids;
  ids.reserve(held.holds.size());
  for (const auto& [id, count] : held.holds) ids.push_back(id);
  return ids;
}

db::Timestamp lease_end() {
  return db::get_current_utc_datetime() + std::chrono::duration_cast<std::chrono::microseconds>(task_lease_duration());
}

const std::string& pending_text() {
  static const std::string text(records::enum_text(AsyncTaskStatus::PENDING));
  return text;
}

db::Param column_value(const std::vector<db::Param>& values, std::string_view column) {
  // Looked up by column name, so that the parameters of the UPDATE do not depend on the order of
  // the model's fields.
  return values[AsyncTaskModel::table().column_index(column)];
}

}  // namespace

void set_task_runner_port(std::uint16_t port) { runner_port() = port; }

const std::string& this_task_runner() {
  static const std::string name = host_name() + ":" + std::to_string(runner_port());
  return name;
}

std::chrono::seconds task_lease_duration() {
  const auto text = settings::get("TASK_LEASE_SECONDS");
  if (!text) return std::chrono::seconds(kDefaultLeaseSeconds);
  const std::string value = util::utf8::strip(*text);
  long long parsed = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  // The whole text must be a number: "90" gives 90 seconds, while "90s", an empty text and an
  // overflowing number give the default. So does "2", which is not raised to 3.
  if (ec != std::errc() || end != value.data() + value.size() || parsed < kShortestLeaseSeconds)
    return std::chrono::seconds(kDefaultLeaseSeconds);
  return std::chrono::seconds(parsed);
}

void claim_new_task(AsyncTaskModel& task) {
  task.runner = this_task_runner();
  task.lease_expires_at = lease_end();
  // Held before the record is inserted; a renewal that comes in between matches no row and does no
  // harm.
  hold_task(task.id);
}

bool save_task_from(db::DbSession& session, AsyncTaskModel& task, std::string_view from) {
  // The new status decides about the lease, while `from` only guards the write. The record in
  // memory gets its new time and lease even when the call then returns false.
  const bool running = task.status == pending_text();
  task.updated_at = db::get_current_utc_datetime();
  if (running) {
    task.runner = this_task_runner();
    task.lease_expires_at = lease_end();
  } else {
    task.lease_expires_at.reset();
  }
  const auto values = db::row_values(task);
  // The order must follow the question marks of the statement: seven columns to set, then the id
  // and the state to be left.
  const db::Params params{column_value(values, "status"),     column_value(values, "message"),
                          column_value(values, "error"),      column_value(values, "data"),
                          column_value(values, "updated_at"), column_value(values, "runner"),
                          column_value(values, "lease_expires_at"), column_value(values, "id"),
                          db::Param(std::string(from))};
  const long long changed = session.execute(
      "UPDATE \"async_tasks\" SET \"status\" = ?, \"message\" = ?, \"error\" = ?, \"data\" = ?, \"updated_at\" = ?, "
      "\"runner\" = ?, \"lease_expires_at\" = ? WHERE \"id\" = ? AND \"status\" = ?",
      params);
  // For example, a sweep has set the record to "error" and the job now saves "completed": no row
  // is still "pending", so the stored error stays.
  if (changed == 0) {
    spdlog::info("Task {} is no longer {}; its {} state was not written", task.id, from, task.status);
    return false;
  }
  if (running) hold_task(task.id);
  else release_task(task.id);
  return true;
}

bool save_running_task(db::DbSession& session, AsyncTaskModel& task) {
  return save_task_from(session, task, pending_text());
}

TaskHold::TaskHold(std::string task_id) : task_id_(std::move(task_id)) {
  auto& held = held_tasks();
  std::lock_guard lock(held.mutex);
  // A claimed task goes from 0 to 1 here; an id not yet in the map is created at 0 first.
  ++held.holds[task_id_];
}

TaskHold::~TaskHold() {
  auto& held = held_tasks();
  std::lock_guard lock(held.mutex);
  auto it = held.holds.find(task_id_);
  // The last hold to go drops the id, which ends the renewals. With two holds the first destructor
  // only lowers 2 to 1.
  if (it != held.holds.end() && --it->second <= 0) held.holds.erase(it);
}

long long renew_held_task_leases(db::DbSession& session) {
  const auto ids = held_ids();
  if (ids.empty()) return 0;
  long long renewed = 0;
  // In slices, so that one statement's list of values stays short whatever the number held.
  constexpr size_t kSlice = 200;
  // 450 held ids make three statements, with 200, 200 and 50 ids. The list is a copy, so a task
  // may finish meanwhile; the status condition then leaves its record alone.
  for (size_t start = 0; start < ids.size(); start += kSlice) {
    const size_t end = std::min(ids.size(), start + kSlice);
    std::string marks;
    db::Params params{db::Param(lease_end()), db::Param(this_task_runner()), db::Param(pending_text())};
    for (size_t i = start; i < end; ++i) {
      marks += marks.empty() ? "?" : ", ?";
      params.emplace_back(ids[i]);
    }
    // The update time stays: it tells clients when the task last made progress.
    renewed += session.execute("UPDATE \"async_tasks\" SET \"lease_expires_at\" = ? WHERE \"runner\" = ? AND "
                               "\"status\" = ? AND \"id\" IN (" + marks + ")",
                               params);
  }
  return renewed;
}

long long fail_tasks_with_expired_leases(db::DbSession& session) {
  // A record without a lease time does not match, because a comparison with NULL is not true in
  // SQL; fail_interrupted_async_tasks deals with those at start-up.
  const db::Where expired{"\"async_tasks\".\"status\" = ? AND \"async_tasks\".\"lease_expires_at\" < ?",
                          {db::Param(pending_text()), db::Param(db::get_current_utc_datetime())}};
  const long long failed = db::Table<AsyncTaskModel>::update_where(
      session, db::OwnerCondition::unrestricted(), expired,
      {{"status", std::string(records::enum_text(AsyncTaskStatus::ERROR))},
       {"message", "Background task interrupted by server restart"},
       {"error", db::json_param(INTERRUPTED_TASK_ERROR())},
       {"lease_expires_at", db::Param()}});
  if (failed > 0) spdlog::warn("Marked {} background task(s) of an unresponsive server as failed", failed);
  return failed;
}

namespace {

struct Keeper {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::thread thread;
};

Keeper& keeper() {
  // Never destroyed: destroying a std::thread that is still joinable would terminate the process.
  static auto* k = new Keeper();
  return *k;
}

void keep_leases() {
  auto& k = keeper();
  std::unique_lock lock(k.mutex);
  while (!k.stopping) {
    // A third of the lease leaves room for a missed round: 60 seconds give a round every 20. It is
    // worked out anew each round, and the floor of one second prevents a busy loop.
    const auto interval = std::max<std::chrono::milliseconds>(task_lease_duration() / 3, std::chrono::seconds(1));
    if (k.wake.wait_for(lock, interval, [&k] { return k.stopping; })) break;
    // Unlocked during the database work, so that stop_task_lease_keeper can set the flag
    // meanwhile; the loop condition sees it after relocking.
    lock.unlock();
    try {
      auto session = db::open_session();
      // Renewal comes before the sweep, so that after a long pause this server extends its own
      // late leases instead of failing its own running tasks. If renewal throws, this round's
      // sweep is skipped too.
      renew_held_task_leases(session);
      fail_tasks_with_expired_leases(session);
    } catch (const std::exception& e) {
      spdlog::warn("Renewing background task leases failed: {}", e.what());
    }
    lock.lock();
  }
}

}  // namespace

void start_task_lease_keeper() {
  auto& k = keeper();
  std::lock_guard lock(k.mutex);
  // A second call while the keeper runs does nothing. The new thread first waits for the mutex
  // held here, so it starts its loop after this function has returned.
  if (k.thread.joinable()) return;
  k.stopping = false;
  k.thread = std::thread(keep_leases);
}

void stop_task_lease_keeper() noexcept {
  auto& k = keeper();
  std::thread thread;
  {
    std::lock_guard lock(k.mutex);
    k.stopping = true;
    // Moved out under the lock and joined after it, because the keeper needs the same mutex to
    // end. A repeated stop gets an empty thread and skips the join. A round already under way is
    // waited for.
    thread = std::move(k.thread);
  }
  k.wake.notify_all();
  if (thread.joinable()) thread.join();
}

}  // namespace qv::core
