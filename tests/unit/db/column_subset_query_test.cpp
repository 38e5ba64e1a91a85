// Reads of some columns only: what is left out, paging, and rows whose stored JSON is damaged.
#include <gtest/gtest.h>

#include <cctype>
#include <nlohmann/json.hpp>

#include "core/db/column_subset_query.hpp"
#include "core/db/create_tables.hpp"
#include "core/db/engine.hpp"
#include "core/db/models.hpp"
#include "core/owner/owner_context.hpp"
#include "db_test_env.hpp"
#include "json/stored_text.hpp"
#include "json/writers.hpp"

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

// A carried member writes as the value read whole does; text left as text is handed over as
// stored and leaves its member at its default; a key is looked up as Table::get looks it up.
TEST_P(ColumnSubsetQueryTest, CarriedAndTextColumnsAndKeyLookups) {
  auto s = open_session();
  OwnerScope scope(owner_, false);
  const auto full = Table<PresentationModel>::get(s, ids_[2]).value();
  const auto carried =
      ColumnSubsetQuery<PresentationModel>({"id"}).carried({"theme", "layout"}).get(s, ids_[2]).value();
  EXPECT_TRUE(json::is_carried(carried.theme));
  EXPECT_EQ(json::dumps_compact(carried.theme, false), json::dumps_compact(full.theme, false));
  EXPECT_EQ(json::dumps_spaced(carried.layout), json::dumps_spaced(full.layout));
  EXPECT_EQ(json::value_of(carried.theme), full.theme);
  EXPECT_TRUE(carried.fonts.is_null()) << "a null column stays null, carried or not";
  EXPECT_THROW(ColumnSubsetQuery<PresentationModel>({"id"}).carried({"title"}), std::invalid_argument);

  std::vector<std::string> texts;
  ColumnSubsetQuery<PresentationModel>({"id", "title"})
      .as_text({"theme"})
      .where_eq("id", ids_[3])
      .each(s, [&](const PresentationModel& row, std::span<const CellView> cells) {
        EXPECT_EQ(row.title, "d3");
        EXPECT_TRUE(row.theme.is_null());
        texts.emplace_back(cells[PresentationModel::table().column_index("theme")].value_or("NULL"));
      });
  EXPECT_EQ(texts, (std::vector<std::string>{json::dumps_spaced(Json{{"n", 3}, {"scale", 0.5}})}));

  // Keys in another form than stored, and keys that cannot be one: as Table::get.
  std::string upper = ids_[0];
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& key : {upper, std::string("not-a-uuid"), std::string("")}) {
    const auto expected = Table<PresentationModel>::get(s, key);
    const auto found = ColumnSubsetQuery<PresentationModel>({"id", "title"}).get(s, key);
    ASSERT_EQ(found.has_value(), expected.has_value()) << key;
    if (found) {
      EXPECT_EQ(found->title, expected->title);
    }
  }
  {
    OwnerScope other(new_uuid(), false);
    EXPECT_FALSE(ColumnSubsetQuery<PresentationModel>({"id"}).get(s, ids_[0])) << "another owner's row";
  }
}

QV_INSTANTIATE_ENGINES(ColumnSubsetQueryTest);

}  // namespace
}  // namespace qv::core::db
