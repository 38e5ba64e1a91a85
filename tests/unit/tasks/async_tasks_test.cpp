/*
 * Tests background tasks from several sides: failing those left pending at start-up, the JSON form
 * of a task, the accepted list queries, and the service that runs jobs on other threads. The
 * database tests insert rows for two users through one fixture and read them back in a session of
 * their own. Query values are passed as strings, and parsing has to convert and check them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/db/engine.hpp"
#include "core/db/models/task_models.hpp"
#include "core/owner/owner_context.hpp"
#include "core/tasks/async_task_list_query.hpp"
#include "core/tasks/async_task_status.hpp"
#include "core/tasks/concurrent_service.hpp"
#include "core/tasks/fail_interrupted_async_tasks.hpp"
#include "records/errors.hpp"
#include "tasks_test_env.hpp"

namespace qv::core {
namespace {

class AsyncTasks : public test::TasksTestEnv {
 protected:
  // The record itself names no owner; only the scope open during the insert does. The scope ends
  // on return, so the callers' own sessions run outside it.
  db::AsyncTaskModel add(const std::string& owner, const std::string& status) {
    OwnerScope scope(owner, false);
    db::AsyncTaskModel task;
    task.type = "presentation.generate";
    task.status = status;
    task.data = Json{{"progress", 1}};
    auto session = db::open_session();
    db::Table<db::AsyncTaskModel>::insert(session, task);
    return task;
  }
};

TEST_F(AsyncTasks, StartUpFailsEveryPendingTaskOfEveryUserAndNothingElse) {
  const auto a = add(alice_, "pending");
  const auto b = add(bob_, "pending");
  const auto done = add(bob_, "completed");
  auto session = db::open_session();
  // Two of the three rows are pending, one for each user, so the count shows that the call is not
  // bound to a single owner.
  EXPECT_EQ(fail_interrupted_async_tasks(session), 2);
  for (const auto& id : {a.id, b.id}) {
    auto t = db::Table<db::AsyncTaskModel>::get(session, id);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->status, "error");
    EXPECT_EQ(t->message, "Background task interrupted by server restart");
    EXPECT_EQ(t->error, INTERRUPTED_TASK_ERROR());
    // Failing a task sets its status, message and error but leaves the progress data in place.
    EXPECT_EQ(t->data, (Json{{"progress", 1}}));
  }
  EXPECT_EQ(db::Table<db::AsyncTaskModel>::get(session, done.id)->status, "completed");
  // A second call finds nothing pending, so repeating it changes no rows.
  EXPECT_EQ(fail_interrupted_async_tasks(session), 0);
}

TEST_F(AsyncTasks, JsonHasExactlyThePublicFields) {
  const auto task = add(alice_, "pending");
  Json j = async_task_json(task);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Comparing vectors fixes the order of the keys too: a field added, dropped or moved fails the
  // test.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "type", "status", "message", "error", "data", "created_at",
                                            "updated_at"}));
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // check.
  EXPECT_EQ(task.id.rfind("task-", 0), 0u);
  EXPECT_EQ(task.id.size(), 5u + 64u);
}

struct QueryCase {
  Json query;
  bool valid;
};

class AsyncTaskQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(AsyncTaskQuery, Bounds) {
  const auto& c = GetParam();
  if (c.valid) {
    EXPECT_NO_THROW(records::parse<AsyncTaskListQuery>(c.query)) << c.query.dump();
  } else {
    EXPECT_THROW(records::parse<AsyncTaskListQuery>(c.query), records::ValidationError) << c.query.dump();
  }
}

// The upper limit is inclusive: 200 passes and 201 fails, while 0 is already too low. An empty
// query is valid, so no field is required.
INSTANTIATE_TEST_SUITE_P(
    Values, AsyncTaskQuery,
    ::testing::Values(QueryCase{Json::object(), true}, QueryCase{{{"limit", "200"}}, true},
                      QueryCase{{{"limit", "201"}}, false}, QueryCase{{{"limit", "0"}}, false},
                      QueryCase{{{"offset", "-1"}}, false}, QueryCase{{{"status", "pending"}}, true},
                      QueryCase{{{"status", "running"}}, false}, QueryCase{{{"order_by", "id"}}, false},
                      QueryCase{{{"order", "up"}}, false}, QueryCase{{{"created_at", "yesterday"}}, false},
                      QueryCase{{{"created_at_to", "2024-01-01T10:00:00Z"}}, true}));

TEST(AsyncTaskQueryBounds, FromWinsOverItsAlias) {
  auto q = records::parse<AsyncTaskListQuery>(
      Json{{"created_at", "2024-01-01T12:00:00"}, {"created_at_from", "2024-01-01T10:00:00"}});
  // A time without an offset is read as UTC, so 10:00 stays 10:00.
  EXPECT_EQ(db::format_iso_timestamp(*q.lower_bound()), "2024-01-01T10:00:00Z");
  // Noon at two hours ahead of UTC is 10:00 UTC, so the offset is applied and not just dropped.
  auto alias = records::parse<AsyncTaskListQuery>(Json{{"created_at", "2024-01-01T12:00:00+02:00"}});
  EXPECT_EQ(db::format_iso_timestamp(*alias.lower_bound()), "2024-01-01T10:00:00Z");
}

TEST(ConcurrentService, RunsDetachedUnderTheCallersOwnerAndForgetsFinishedJobs) {
  auto& service = CONCURRENT_SERVICE();
  // The job holds both variables by reference, so seen is read only after the service has gone
  // idle.
  std::optional<std::string> seen;
  std::atomic<bool> release{false};
  {
    OwnerScope scope("0f8fad5b-d9cb-469f-a165-70867728950e", false);
    service.run_task(std::chrono::milliseconds(0), "probe", [&] {
      seen = get_current_owner_id();
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // An exception that left a thread's function would end the whole process, so it has to be
    // caught inside the service. The idle wait below also shows that a failed job is no longer
    // counted.
    service.run_task(std::chrono::milliseconds(0), "failing", [] { throw std::runtime_error("boom"); });
  }
  // The probe cannot end before release is set, so at least one job is counted. The failing job
  // may or may not be gone already.
  EXPECT_GE(service.running_count(), 1u);
  release = true;
  ASSERT_TRUE(service.wait_until_idle(std::chrono::seconds(5)));
  // The owner seen inside the job is the caller's, though the caller's scope may have closed
  // before the job read it.
  EXPECT_EQ(seen, "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(get_current_owner_id(), std::nullopt);
}

}  // namespace
}  // namespace qv::core
