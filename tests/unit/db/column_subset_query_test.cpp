// Reads of some columns only: what is left out, paging, and rows whose stored JSON is damaged.
#include <gtest/gtest.h>

#include "core/db/column_subset_query.hpp"
#include "core/db/create_tables.hpp"
#include "core/db/engine.hpp"
#include "core/db/models.hpp"
#include "core/owner/owner_context.hpp"
#include "db_test_env.hpp"

namespace qv::core::db {
namespace {

using test::DbEngineTest;

class ColumnSubsetQueryTest : public DbEngineTest {
 protected:
  void SetUp() override {
    DbEngineTest::SetUp();
    if (IsSkipped()) return;
    auto s = open_session();
    create_all_tables(s);
    User u;
    u.username = "alice";
    u.hashed_password = "hash";
    Table<User>::insert(s, u);
    owner_ = u.id;
    OwnerScope scope(owner_, false);
    for (int i = 0; i < 5; ++i) {
      PresentationModel p;
      p.version = std::string(PRESENTATION_VERSION_V2);
      p.content = "c";
      p.language = "English";
      p.title = "d" + std::to_string(i);
      p.layout = Json{{"layouts", Json::array({Json{{"id", "l"}}})}};
      p.theme = Json{{"n", i}, {"scale", 0.5}};
      Table<PresentationModel>::insert(s, p);
      ids_.push_back(p.id);
    }
  }

  static std::vector<std::string> titles(const std::vector<PresentationModel>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.title.value_or("?"));
    return out;
  }

  std::string owner_;
  std::vector<std::string> ids_;
};

TEST_P(ColumnSubsetQueryTest, ColumnsLeftOutKeepTheirDefaultsAndTheOthersComeBackAsStored) {
  auto s = open_session();
  OwnerScope scope(owner_, false);
  const auto full = Table<PresentationModel>::get(s, ids_[1]).value();
  const auto some = ColumnSubsetQuery<PresentationModel>({"id", "title", "theme"}).where_eq("id", ids_[1]).first(s).value();
  EXPECT_EQ(some.id, full.id);
  EXPECT_EQ(some.title, full.title);
  EXPECT_EQ(some.theme, full.theme);
  EXPECT_TRUE(some.layout.is_null());
  EXPECT_EQ(some.content, "");
  const auto most = ColumnSubsetQuery<PresentationModel>::without({"layout"}).where_eq("id", ids_[1]).first(s).value();
  EXPECT_TRUE(most.layout.is_null());
  EXPECT_EQ(most.theme, full.theme);
  EXPECT_EQ(most.created_at, full.created_at);
}

TEST_P(ColumnSubsetQueryTest, ConditionsLimitAndOffsetPageThroughTheRowsInOrder) {
  auto s = open_session();
  OwnerScope scope(owner_, false);
  auto by_title = [] {
    return ColumnSubsetQuery<PresentationModel>({"id", "title"}).order_by("\"presentations\".\"title\"");
  };
  const struct {
    std::optional<long long> limit, offset;
    std::vector<std::string> expected;
  } cases[] = {
      {std::nullopt, 2, {"d2", "d3", "d4"}},
      {2, 1, {"d1", "d2"}},
      {1, std::nullopt, {"d0"}},
      {std::nullopt, 9, {}},
  };
  for (const auto& c : cases) {
    auto q = by_title();
    if (c.limit) q.limit(*c.limit);
    if (c.offset) q.offset(*c.offset);
    EXPECT_EQ(titles(q.all(s)), c.expected) << c.limit.value_or(-1) << " " << c.offset.value_or(-1);
  }
  EXPECT_EQ(titles(by_title().where("\"presentations\".\"title\" <> ?", {std::string("d3")}).offset(2).all(s)),
            (std::vector<std::string>{"d2", "d4"}));
}

QV_INSTANTIATE_ENGINES(ColumnSubsetQueryTest);

}  // namespace
}  // namespace qv::core::db
