// Statements kept prepared per connection, on both engines: reused with other values, after a
// failure, after the table they read changed shape, and when the cache has to let some go.
#include <gtest/gtest.h>

#include "core/db/connection.hpp"
#include "core/db/engine.hpp"
#include "core/db/errors.hpp"
#include "core/db/session.hpp"
#include "db_test_env.hpp"

namespace qv::core::db {
namespace {

using test::DbEngineTest;

class KeptStatementsTest : public DbEngineTest {
 protected:
  void SetUp() override {
    DbEngineTest::SetUp();
    if (IsSkipped()) return;
    auto s = open_session();
    s.execute("CREATE TABLE item (id INTEGER PRIMARY KEY, name VARCHAR UNIQUE, note VARCHAR)");
  }
};

TEST_P(KeptStatementsTest, AStatementRunsAgainWithOtherValuesAndAfterItFailed) {
  auto s = open_session();
  const std::string insert = "INSERT INTO item (id, name, note) VALUES (?, ?, ?)";
  const std::string by_name = "SELECT id, note FROM item WHERE name = ?";
  struct Step {
    long long id;
    const char* name;
    Param note;
    bool refused;  // the name is taken
  };
  const Step steps[] = {
      {1, "a", Param("first"), false},
      {2, "a", Param("again"), true},
      {3, "b", Param(), false},  // NULL where text was bound before
      {4, "b", Param("x"), true},
      {5, "c", Param("it's"), false},
  };
  for (const auto& step : steps) {
    if (step.refused) {
      EXPECT_THROW(s.execute(insert, {step.id, step.name, step.note}), IntegrityError) << step.id;
    } else {
      EXPECT_EQ(s.execute(insert, {step.id, step.name, step.note}), 1) << step.id;
    }
  }
  EXPECT_EQ(s.select_one(by_name, {"a"}, 2), (Cells{"1", "first"}));
  EXPECT_EQ(s.select_one(by_name, {"b"}, 2), (Cells{"3", std::nullopt}));
  EXPECT_EQ(s.select_one(by_name, {"c"}, 2), (Cells{"5", "it's"}));
  EXPECT_FALSE(s.select_one(by_name, {"d"}, 2));
  EXPECT_EQ(*s.select_value("SELECT COUNT(*) FROM item"), "3");
}

TEST_P(KeptStatementsTest, AReadKeptBeforeItsTableChangedShapeSeesTheNewShape) {
  auto s = open_session();
  s.execute("INSERT INTO item (id, name) VALUES (1, 'a')");
  const std::string everything = "SELECT * FROM item WHERE id = ?";
  EXPECT_EQ(s.select_one(everything, {1}, 3), (Cells{"1", "a", std::nullopt}));
  s.execute("ALTER TABLE item ADD COLUMN extra VARCHAR DEFAULT 'new'");
  EXPECT_EQ(s.select_one(everything, {1}, 4), (Cells{"1", "a", std::nullopt, "new"}));
  auto other = open_session();
  EXPECT_EQ(other.select_one(everything, {1}, 4), (Cells{"1", "a", std::nullopt, "new"}));
}

TEST_P(KeptStatementsTest, StatementsLetGoToStayWithinTheBoundStillAnswer) {
  auto address = get_engine().address();
  Connection connection = open_connection(address);
  auto statements = pg() ? make_postgresql_statement_cache(connection.session(), address.password, 2)
                         : make_sqlite_statement_cache(connection.session(), 2);
  statements->run("INSERT INTO item (id, name) VALUES (?, ?)", {1, "a"}, 0);
  statements->run("INSERT INTO item (id, name) VALUES (?, ?)", {2, "b"}, 0);
  const char* reads[] = {"SELECT name FROM item WHERE id = ?", "SELECT id FROM item WHERE name = ?",
                         "SELECT COUNT(*) FROM item WHERE id >= ?"};
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(statements->run(reads[0], {2}, 1).rows, (std::vector<Cells>{{"b"}}));
    EXPECT_EQ(statements->run(reads[1], {"a"}, 1).rows, (std::vector<Cells>{{"1"}}));
    EXPECT_EQ(statements->run(reads[2], {1}, 1).rows, (std::vector<Cells>{{"2"}}));
  }
  EXPECT_EQ(statements->size(), 2u);
  EXPECT_FALSE(statements->in_transaction());
}

QV_INSTANTIATE_ENGINES(KeptStatementsTest);

}  // namespace
}  // namespace qv::core::db
