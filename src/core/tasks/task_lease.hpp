#pragma once
// Who runs a background task, and until when.
//
// Several servers share one database, so a pending task record is not necessarily this
// process's. Each pending record names its runner, the server that holds it (host name and
// port: unique among servers running at once, the same again when that server restarts), and a
// lease: the time until which the runner promises to write the record again. A runner renews
// the leases of the tasks it holds every third of the lease time (TASK_LEASE_SECONDS, default
// 60), so a record whose lease ran out belongs to a server that died or hangs, and any server
// may fail it.
//
// A task's state changes only from the state it leaves: every write of a running task's record
// is conditional on the record being still "pending", so a task failed meanwhile (by a sweep,
// by a restart) is never overwritten with "completed", and nothing flips back.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::core::db {
class DbSession;
struct AsyncTaskModel;
}  // namespace qv::core::db

namespace qv::core {

// Recorded by the process entry before start-up, so that the runner's name is known before the
// socket is bound (0 when the process serves nothing: tests, one-shot commands).
void set_task_runner_port(std::uint16_t port);
// "<host name>:<port>", fixed at its first use.
const std::string& this_task_runner();

// TASK_LEASE_SECONDS: a whole number of at least 3; 60 when unset or not such a number.
std::chrono::seconds task_lease_duration();

// Names this server as the runner of a new record (before its insert) and starts its lease;
// the server holds the task from then on (TaskHold).
void claim_new_task(db::AsyncTaskModel& task);

// Writes the record's status, message, error and data (and its update time) when the stored
// record is still in state `from`; false, and nothing written, when it has left that state.
// A record written as "pending" is claimed by this server and its lease renewed; a record
// written in any other state is released.
bool save_task_from(db::DbSession& session, db::AsyncTaskModel& task, std::string_view from);
// The same from "pending": a running task's progress and its final state.
bool save_running_task(db::DbSession& session, db::AsyncTaskModel& task);

// Held by the job that runs a task: while any hold of a task lives (or from its claim until its
// final write), this server renews its lease. Ending the job without a final write lets the
// lease run out, and a sweep then fails the record.
class TaskHold {
 public:
  explicit TaskHold(std::string task_id);
  ~TaskHold();
  TaskHold(const TaskHold&) = delete;
  TaskHold& operator=(const TaskHold&) = delete;

 private:
  std::string task_id_;
};

// Renews the lease of every task this server holds; the number of records renewed.
long long renew_held_task_leases(db::DbSession& session);
// Fails every pending record whose lease ran out (whoever its runner), with the restart error
// of async_task_status.hpp; the number failed.
long long fail_tasks_with_expired_leases(db::DbSession& session);

// The periodic renewal and sweep above, on a thread of its own every third of the lease time.
// Started once at start-up; stopped (and joined) at shut-down. Database failures are logged and
// the next round tries again.
void start_task_lease_keeper();
void stop_task_lease_keeper() noexcept;

}  // namespace qv::core
