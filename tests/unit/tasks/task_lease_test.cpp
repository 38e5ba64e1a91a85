/*
 * Tests how task records are shared between servers through a runner name and a lease that ends at
 * a set time. Rows are put straight into the table in the state some server might have left, then
 * start-up cleanup, progress saves, retries and the periodic sweep run against them. The saves are
 * conditional: each reports whether it changed the row, and a refused one must leave the row
 * untouched. Results are read back through new sessions, not from the records in memory.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/engine.hpp"
#include "core/db/models/task_models.hpp"
#include "core/owner/owner_context.hpp"
#include "core/tasks/async_task_status.hpp"
#include "core/tasks/fail_interrupted_async_tasks.hpp"
#include "core/tasks/task_lease.hpp"
#include "tasks_test_env.hpp"

namespace qv::core {
namespace {

using std::chrono::seconds;

// A task record as some server left it: its runner (none for records written before records
// named one) and its lease's end relative to now.
struct LeftTask {
  // An empty value leaves the column unset, which differs from a lease that has already run out.
  std::optional<std::string> runner;
  std::optional<seconds> lease_from_now;
};

class TaskLeases : public test::TasksTestEnv {
 protected:
  db::AsyncTaskModel add(const LeftTask& left, const std::string& status = "pending") {
    OwnerScope scope(alice_, false);
    db::AsyncTaskModel task;
    task.type = "presentation.generate";
    task.status = status;
    task.message = "Queued for generation";
    task.data = Json{{"created_slides", 0}};
    task.runner = left.runner;
    // The offset becomes an absolute time here, so negative seconds give a lease that has already
    // ended.
    if (left.lease_from_now) task.lease_expires_at = db::get_current_utc_datetime() + *left.lease_from_now;
    auto session = db::open_session();
    db::Table<db::AsyncTaskModel>::insert(session, task);
    return task;
  }

  db::AsyncTaskModel stored(const std::string& id) {
    auto session = db::open_session();
    auto task = db::Table<db::AsyncTaskModel>::get(session, id);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a missing row is reported
    // and an empty record returned instead of dereferencing nothing.
    EXPECT_TRUE(task);
    return task ? *task : db::AsyncTaskModel{};
  }
};

// A pending task fails if it carries this server's own name, whatever its lease says, because at
// start-up no earlier run of this server can still be working on it. Under another name the lease
// decides: an hour left keeps the task, five seconds past fails it.
TEST_F(TaskLeases, StartUpFailsOnlyTasksThatNoLiveServerHolds) {
  struct Case {
    const char* what;
    LeftTask left;
    bool failed;
  };
  const Case cases[] = {
      {"this server's earlier run", {this_task_runner(), seconds(3600)}, true},
      {"written before records named a runner", {std::nullopt, std::nullopt}, true},
      {"a server whose lease ran out", {std::string("elsewhere:8000"), seconds(-5)}, true},
      {"a live server's", {std::string("elsewhere:8000"), seconds(3600)}, false},
  };
  std::vector<std::string> ids;
  for (const auto& c : cases) ids.push_back(add(c.left).id);
  // It has no runner and no lease, like the second case, so only its status protects it.
  const auto done = add({std::nullopt, std::nullopt}, "completed");

  auto session = db::open_session();
  EXPECT_EQ(fail_interrupted_async_tasks(session), 3);
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const auto task = stored(ids[i]);
    EXPECT_EQ(task.status, cases[i].failed ? "error" : "pending");
    if (cases[i].failed) {
      EXPECT_EQ(task.error, INTERRUPTED_TASK_ERROR());
    }
  }
  EXPECT_EQ(stored(done.id).status, "completed");
}

TEST_F(TaskLeases, AFinishedRunNeverWritesOverAFailureAndNothingFlipsBack) {
  // The record failed meanwhile (a sweep on another server found its lease run out).
  auto task = add({this_task_runner(), seconds(60)});
  {
    auto session = db::open_session();
    // The direct update leaves the task in memory pending, so the saves below work from an
    // outdated copy, as a running job would.
    session.execute("UPDATE \"async_tasks\" SET \"status\" = 'error' WHERE \"id\" = ?", {task.id});
  }
  auto session = db::open_session();
  task.message = "Generating slides";
  EXPECT_FALSE(save_running_task(session, task));
  task.status = "completed";
  task.data = Json{{"path", "/app_data/exports/x.pdf"}};
  // The final write is refused just like the progress write before it, although it carries a
  // finished result.
  EXPECT_FALSE(save_running_task(session, task));
  const auto after = stored(task.id);
  EXPECT_EQ(after.status, "error");
  // Message and data still have their first values, so a refused save writes no part of the
  // record.
  EXPECT_EQ(after.message, "Queued for generation");
  EXPECT_EQ(after.data, (Json{{"created_slides", 0}}));
}

TEST_F(TaskLeases, ProgressRenewsTheLeaseAndTheFinalWriteEndsIt) {
  // Starts without runner and lease, so both values found after the first save must come from that
  // save.
  auto task = add({std::nullopt, std::nullopt});
  auto session = db::open_session();
  task.message = "Generating slides";
  ASSERT_TRUE(save_running_task(session, task));
  auto running = stored(task.id);
  EXPECT_EQ(running.runner, this_task_runner());
  ASSERT_TRUE(running.lease_expires_at);
  // The lease is 60 seconds when the setting gives no usable value; checking for more than 30
  // leaves room for a slow run.
  EXPECT_GT(*running.lease_expires_at, db::get_current_utc_datetime() + seconds(30));

  task.status = "completed";
  ASSERT_TRUE(save_running_task(session, task));
  EXPECT_EQ(stored(task.id).status, "completed");
  // A finished task has no lease left for a sweep to find expired.
  EXPECT_FALSE(stored(task.id).lease_expires_at);
  // A second final write (a failure reported after the completion) changes nothing.
  task.status = "error";
  EXPECT_FALSE(save_running_task(session, task));
  EXPECT_EQ(stored(task.id).status, "completed");
}

TEST_F(TaskLeases, ARetryStartsFromTheFailureOnce) {
  auto task = add({std::string("elsewhere:8000"), std::nullopt}, "error");
  auto session = db::open_session();
  auto first = task;
  first.status = "pending";
  // Both copies start from the same failed record, like two retries requested at once.
  auto second = first;
  EXPECT_TRUE(save_task_from(session, first, "error"));
  // The save goes through only while the stored status is still the one named. The first retry
  // made it pending, so the second finds no error to start from and is refused.
  EXPECT_FALSE(save_task_from(session, second, "error"));
  // The retry also moves the task from the server that had it to this one.
  EXPECT_EQ(stored(task.id).runner, this_task_runner());
}

TEST_F(TaskLeases, TheSweepFailsExpiredLeasesAndRenewsOnlyTheTasksThisServerHolds) {
  const auto expired = add({std::string("gone:8000"), seconds(-1)});
  const auto alive = add({std::string("elsewhere:8000"), seconds(3600)});
  const auto held = add({this_task_runner(), seconds(5)});
  // Has the same runner and lease as the task above; the only difference is that no TaskHold is
  // made for it.
  const auto not_held = add({this_task_runner(), seconds(5)});

  auto session = db::open_session();
  {
    const TaskHold hold(held.id);
    EXPECT_EQ(renew_held_task_leases(session), 1);
  }
  EXPECT_GT(*stored(held.id).lease_expires_at, db::get_current_utc_datetime() + seconds(30));
  // Its lease is still the original 5 seconds, so the runner name alone does not earn a renewal.
  EXPECT_LT(*stored(not_held.id).lease_expires_at, db::get_current_utc_datetime() + seconds(6));
  // The hold ended with its job: nothing is renewed any more.
  EXPECT_EQ(renew_held_task_leases(session), 0);

  // Only the lease that ended a second ago counts. The one of 5 seconds that was not renewed is
  // still running at this point.
  EXPECT_EQ(fail_tasks_with_expired_leases(session), 1);
  EXPECT_EQ(stored(expired.id).status, "error");
  EXPECT_EQ(stored(expired.id).error, INTERRUPTED_TASK_ERROR());
  EXPECT_EQ(stored(alive.id).status, "pending");
  EXPECT_EQ(stored(held.id).status, "pending");
}

TEST_F(TaskLeases, LeaseTimeComesFromTheSetting) {
  // Blanks around the number are ignored. A value of 2 is not used as it stands but gives 60, as
  // do a word and an empty setting, while 4 is accepted.
  const std::pair<const char*, long long> cases[] = {{"10", 10}, {" 4 ", 4}, {"2", 60}, {"soon", 60}, {"", 60}};
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    set_for_test("TASK_LEASE_SECONDS", text);
    EXPECT_EQ(task_lease_duration(), seconds(expected));
  }
}

}  // namespace
}  // namespace qv::core
