#pragma once
// Runs a database test against SQLite (a file in a temporary folder) and against PostgreSQL (a
// fresh database on the shared throw-away server), through DATABASE_URL like the server does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/db/engine.hpp"
#include "core/db/param.hpp"

namespace qv::test {

enum class EngineKind { sqlite, postgresql };

std::string engine_name(const ::testing::TestParamInfo<EngineKind>& info);
void PrintTo(EngineKind kind, std::ostream* out);

// A temporary folder removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class DbEngineTest : public ::testing::TestWithParam<EngineKind> {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool pg() const { return GetParam() == EngineKind::postgresql; }
  core::db::Dialect dialect() const { return pg() ? core::db::Dialect::postgresql : core::db::Dialect::sqlite; }
  // A second, empty database of the same engine (for comparisons).
  std::string another_database_url();

  std::string database_url_;
  std::unique_ptr<TempDir> temp_;

 private:
  std::vector<std::string> pg_databases_;
  int other_databases_ = 0;
};

#define QV_INSTANTIATE_ENGINES(Suite)                                                              \
  INSTANTIATE_TEST_SUITE_P(Engines, Suite,                                                         \
                           ::testing::Values(::qv::test::EngineKind::sqlite,                       \
                                             ::qv::test::EngineKind::postgresql),                  \
                           ::qv::test::engine_name)

}  // namespace qv::test
