// Statements kept prepared per connection, on both engines: reused with other values, after a
// failure, after the table they read changed shape, and when the cache has to let some go.
#include <gtest/gtest.h>

#include <span>
#include <stdexcept>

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

// Rows handed over as they are read carry what select() gives (NULL apart from empty text and
// large text), and leave the statement ready for its next run
// however the visit ends, also inside a transaction.
TEST_P(KeptStatementsTest, RowsHandedOverAsTheyAreReadCarryWhatSelectGivesAndLeaveNothingOpen) {
  auto s = open_session();
  const std::string big(300000, 'x');
  s.execute("INSERT INTO item (id, name, note) VALUES (1, 'a', '')");
  s.execute("INSERT INTO item (id, name, note) VALUES (2, 'b', NULL)");
  s.execute("INSERT INTO item (id, name, note) VALUES (?, ?, ?)", {3, "c", big});
  const std::string read = "SELECT id, name, note FROM item WHERE id >= ? ORDER BY id";
  auto rows_of = [&](DbSession& session, long long from) {
    std::vector<Cells> rows;
    session.each_row(read, {from}, 3, [&](std::span<const CellView> row) {
      Cells& cells = rows.emplace_back();
      for (const auto& cell : row) cells.push_back(cell ? Cell(std::string(*cell)) : std::nullopt);
    });
    return rows;
  };
  EXPECT_EQ(rows_of(s, 1), s.select(read, {1}, 3));
  EXPECT_EQ(rows_of(s, 1), (std::vector<Cells>{{"1", "a", ""}, {"2", "b", std::nullopt}, {"3", "c", big}}));
  EXPECT_EQ(rows_of(s, 3).size(), 1u);

  // A visit that throws part-way; the statement runs again, and a change made meanwhile
  // through another session is seen (no read left open on the connection).
  EXPECT_THROW(s.each_row(read, {1}, 3, [](std::span<const CellView>) { throw std::runtime_error("stop"); }),
               std::runtime_error);
  open_session().execute("INSERT INTO item (id, name) VALUES (4, 'd')");
  EXPECT_EQ(rows_of(s, 2).size(), 3u);

  Transaction transaction(s);
  s.execute("INSERT INTO item (id, name) VALUES (5, 'e')");
  EXPECT_EQ(rows_of(s, 4), (std::vector<Cells>{{"4", "d", std::nullopt}, {"5", "e", std::nullopt}}));
}

QV_INSTANTIATE_ENGINES(KeptStatementsTest);

}  // namespace
}  // namespace qv::core::db
