// Owner-scoped reads through db::Table / db::Query on SQLite, beside the same SQL run directly
// through DbSession, so the typed layer's cost shows as a ratio.
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON
//   ninja -C build-release db_bench && build-release/bench/db_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "core/db/create_tables.hpp"
#include "core/db/engine.hpp"
#include "core/db/models.hpp"
#include "core/owner/owner_context.hpp"

namespace {

using namespace qv::core;
using namespace qv::core::db;

// A SQLite database in a temporary directory with two users and 1000 presentations for each. The
// second user's rows give the owner condition something to exclude.
struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<Engine> engine;
  std::string owner;
  // The presentation "Deck 500" of the first user, from the middle of that user's rows.
  std::string some_id;

  Fixture() {
    // The process id in the name keeps runs at the same time out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("qv-db-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    DatabaseAddress address;
    address.sqlite_path = (dir / "bench.db").string();
    PoolSettings pool;
    pool.pre_ping = false;
    engine = std::make_unique<Engine>(address, pool);
    auto s = engine->session();
    create_all_tables(s);
    // One transaction spans the users, the presentations and the index, up to the commit at the
    // end.
    Transaction tx(s);
    for (int u = 0; u < 2; ++u) {
      User user;
      user.username = "user" + std::to_string(u);
      user.hashed_password = "x";
      Table<User>::insert(s, user);
      if (u == 0) owner = user.id;
      // The presentations below are given no owner_id, so the scope in force during the inserts
      // says whose they are. It ends with each pass of the outer loop.
      OwnerScope scope(user.id, false);
      for (int i = 0; i < 1000; ++i) {
        PresentationModel p;
        p.version = "v2-standard";
        p.content = "A presentation about topic " + std::to_string(i);
        p.n_slides = 8;
        p.language = "English";
        p.title = "Deck " + std::to_string(i);
        p.outlines = qv::Json{{"slides", qv::Json::array({qv::Json{{"content", "## Intro\nSome text"}}})}};
        p.layout = qv::Json{{"name", "general"}, {"slides", qv::Json::array()}};
        Table<PresentationModel>::insert(s, p);
        if (u == 0 && i == 500) some_id = p.id;
      }
    }
    // Matches the list queries, which filter on owner_id and sort by created_at: SQLite can walk
    // the index backwards and stop after 50 rows instead of sorting 1000.
    s.execute("CREATE INDEX IF NOT EXISTS ix_bench_created ON presentations (owner_id, created_at)");
    tx.commit();
  }
  ~Fixture() {
    // The engine goes first, so that its connections to the database file are closed before the
    // directory is deleted.
    engine.reset();
    std::filesystem::remove_all(dir);
  }
};

// Filled on first use and kept until the program exits, so the benchmarks share one set of rows.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_GetByIdOwnerScoped(benchmark::State& state) {
  auto& f = fixture();
  auto s = f.engine->session();
  // The get below passes no owner, so this scope must stay alive through the loop.
  OwnerScope scope(f.owner, false);
  for (auto _ : state) {
    auto row = Table<PresentationModel>::get(s, f.some_id);
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_GetByIdOwnerScoped);

void BM_GetByIdRawSql(benchmark::State& state) {
  auto& f = fixture();
  auto s = f.engine->session();
  // The column list comes from the same table description as the typed read. The placeholders are
  // bound in order: owner, id, then 1 for the limit.
  const std::string sql = "SELECT " + detail::select_list(PresentationModel::table(), "\"presentations\"") +
                          " FROM \"presentations\" WHERE (\"presentations\".\"owner_id\" = ?) AND "
                          "(\"presentations\".\"id\" = ?) LIMIT ?";
  for (auto _ : state) {
    auto rows = s.select(sql, {uuid_param(f.owner), uuid_param(f.some_id), 1}, PresentationModel::table().access.size());
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_GetByIdRawSql);

void BM_List50OwnerScoped(benchmark::State& state) {
  auto& f = fixture();
  auto s = f.engine->session();
  OwnerScope scope(f.owner, false);
  for (auto _ : state) {
    // The query object is built anew in each iteration, so that cost is timed here, while the raw
    // peer prepares its SQL text once before the loop.
    auto rows = Query<PresentationModel>().order_by("\"presentations\".\"created_at\" DESC").limit(50).all(s);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_List50OwnerScoped);

void BM_List50RawSql(benchmark::State& state) {
  auto& f = fixture();
  auto s = f.engine->session();
  const std::string sql = "SELECT " + detail::select_list(PresentationModel::table(), "\"presentations\"") +
                          " FROM \"presentations\" WHERE (\"presentations\".\"owner_id\" = ?) ORDER BY "
                          "\"presentations\".\"created_at\" DESC LIMIT ?";
  for (auto _ : state) {
    auto rows = s.select(sql, {uuid_param(f.owner), 50}, PresentationModel::table().access.size());
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_List50RawSql);

// The session is destroyed at the end of each pass, so the time covers both obtaining and
// releasing it, with no query run in between.
void BM_SessionFromPool(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto s = f.engine->session();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SessionFromPool);

}  // namespace

BENCHMARK_MAIN();
