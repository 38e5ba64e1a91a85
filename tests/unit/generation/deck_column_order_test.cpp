// Databases written before a deck's large columns were stored last: start-up rebuilds the deck
// table once, and every stored value, every answer of the deck list and every key, index and
// check comes through unchanged.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/db/engine.hpp"
#include "core/db/errors.hpp"
#include "core/db/migrations/revisions.hpp"
#include "core/db/migrations/runner.hpp"
#include "core/db/migrations/startup_migration.hpp"
#include "core/db/model_registry.hpp"
#include "core/db/models.hpp"
#include "db_test_env.hpp"
#include "generation/records_api/presentation_list.hpp"

namespace qv::generation {
namespace {

using namespace core::db;

// The eighteen tables as servers before this change created them: columns in declared order.
void create_tables_in_declared_order(DbSession& s) {
  for (const TableInfo* table : model_tables()) {
    TableSchema as_before = table->schema;
    for (auto& c : as_before.columns) c.stored_last = false;
    for (const auto& sql : create_table_sql(as_before, s.dialect())) s.execute(sql);
  }
  migrations::stamp_revision(s, migrations::REVISION_HEAD);
}

// A layout payload of `kb` kilobytes, with text that JSON escapes and characters beyond ASCII.
Json layout_payload(int deck, int kb) {
  Json layouts = Json::array();
  for (int i = 0; layouts.dump().size() < static_cast<size_t>(kb) * 1024; ++i)
    layouts.push_back({{"id", "layout-" + std::to_string(i)},
                       {"html", "<div class=\"slide\">Zürich \"quoted\" \\ 東京 🚀 " + std::to_string(deck) + "</div>"}});
  return {{"name", "General"}, {"ordered", false}, {"slides", layouts}};
}

void insert_decks(DbSession& s, int decks) {
  for (int n = 0; n < decks; ++n) {
    PresentationModel deck;
    deck.version = "v1-standard";
    deck.content = "prompt " + std::to_string(n);
    deck.n_slides = 2;
    deck.language = "English";
    deck.title = "Deck " + std::to_string(n) + " été";
    deck.layout = layout_payload(n, 40 + n * 7);
    deck.outlines = {{"slides", Json::array({{{"content", std::string(3000, 'o')}}})}};
    deck.structure = {{"slides", Json::array({0, 1})}};
    deck.theme = {{"colors", {{"primary", "#123456"}}}, {"name", "Midnight " + std::to_string(n)}};
    deck.fonts = {{"textFont", {{"name", "Inter"}}}};
    deck.tone = "professional";
    if (n % 2) deck.community_design_ids = Json::array({n, n + 1});
    Table<PresentationModel>::insert(s, deck);
    for (long long index = 0; index < 2; ++index) {
      SlideModel slide;
      slide.presentation = deck.id;
      slide.layout_group = "general";
      slide.layout = "layout-" + std::to_string(index);
      slide.index = index;
      slide.content = {{"title", "Slide " + std::to_string(index)}, {"value", 1e-05}};
      slide.ui = layout_payload(n, 6);
      Table<SlideModel>::insert(s, slide);
    }
  }
}

// Every stored value of the deck and slide tables, as text, in a fixed order.
std::vector<Cells> stored_rows(DbSession& s, const TableInfo& table) {
  std::string sql = "SELECT ";
  for (size_t i = 0; i < table.schema.columns.size(); ++i)
    sql += (i ? ", " : "") + quote_identifier(table.schema.columns[i].name);
  sql += " FROM " + quote_identifier(table.name()) + " ORDER BY " + quote_identifier("id");
  return s.select(sql, {}, table.schema.columns.size());
}

std::vector<std::string> stored_column_order(DbSession& s, const std::string& table) {
  std::vector<std::string> out;
  for (const auto& r : s.select("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table}, 1))
    out.push_back(r[0].value_or(""));
  return out;
}

// Every table that has large columns stores them after all its others, in declared order (the
// others keep the order the revisions gave them).
void expect_large_columns_last(DbSession& s) {
  for (const TableInfo* table : model_tables()) {
    std::vector<std::string> large;
    for (const auto& c : table->schema.columns)
      if (c.stored_last) large.push_back(c.name);
    const auto order = stored_column_order(s, table->name());
    ASSERT_GE(order.size(), large.size()) << table->name();
    EXPECT_EQ(std::vector<std::string>(order.end() - static_cast<long>(large.size()), order.end()), large)
        << table->name();
  }
}

std::string list_body(bool include_slides) {
  PresentationListQuery query;
  query.include_slides = include_slides;
  return presentation_list_response(query).body;
}

class DeckColumnOrderTest : public test::DbEngineTest {
 protected:
  void migrate() {
    reset_engine();
    testing::internal::CaptureStdout();
    migrate_database_on_startup();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Migrations run successfully\n");
    reset_engine();
  }
};

TEST_P(DeckColumnOrderTest, OldDatabaseIsRebuiltOnceWithEveryValueAndAnswerKept) {
  {
    DbSession s = migrations::open_migration_session(current_database_address());
    create_tables_in_declared_order(s);
  }
  std::vector<Cells> decks_before, slides_before;
  std::string with_slides, without_slides;
  {
    auto s = open_session();
    insert_decks(s, 6);
    decks_before = stored_rows(s, PresentationModel::table());
    slides_before = stored_rows(s, SlideModel::table());
    if (!pg()) {
      const auto order = stored_column_order(s, "presentations");
      ASSERT_NE(order.back(), "structure");  // the fixture is the old order
    }
  }
  with_slides = list_body(true);
  without_slides = list_body(false);
  ASSERT_NE(with_slides, "[]");

  migrate();
  {
    auto s = open_session();
    if (!pg()) {
      const auto order = stored_column_order(s, "presentations");
      ASSERT_EQ(order.size(), PresentationModel::table().schema.columns.size());
      EXPECT_EQ(std::vector<std::string>(order.end() - 3, order.end()),
                (std::vector<std::string>{"outlines", "layout", "structure"}));
      EXPECT_EQ(order.front(), "id");
      expect_large_columns_last(s);
    }
    // The slides survive the deck table being dropped and made again.
    EXPECT_EQ(stored_rows(s, PresentationModel::table()), decks_before);
    EXPECT_EQ(stored_rows(s, SlideModel::table()), slides_before);
    EXPECT_EQ(migrations::current_revision(s), std::string(migrations::REVISION_HEAD));
  }
  EXPECT_EQ(list_body(true), with_slides);
  EXPECT_EQ(list_body(false), without_slides);

  std::optional<std::string> root_page;
  {
    auto s = open_session();
    if (!pg()) {
      EXPECT_TRUE(s.select_value("SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'ix_presentations_owner_id'"));
      root_page = s.select_value("SELECT rootpage FROM sqlite_master WHERE name = 'presentations'");
    }
  }
  migrate();  // a second start finds the order right and leaves the table alone
  auto s = open_session();
  if (!pg()) {
    EXPECT_EQ(s.select_value("SELECT rootpage FROM sqlite_master WHERE name = 'presentations'"), root_page);
  }

  // The rebuilt table keeps its check and its cascade to the slides.
  PresentationModel bad;
  bad.version = "v3-standard";
  bad.content = "c";
  bad.language = "en";
  EXPECT_THROW(Table<PresentationModel>::insert(s, bad), IntegrityError);
  const std::string first_deck = Table<PresentationModel>::list(s).front().id;
  s.execute("DELETE FROM presentations WHERE id = ?", {uuid_param(first_deck)});
  EXPECT_EQ(s.select_value("SELECT COUNT(*) FROM slides"), std::to_string(slides_before.size() - 2));
}

// A database that already has the order (a fresh one) is not rebuilt by a start.
TEST_P(DeckColumnOrderTest, FreshDatabaseGetsTheLargeColumnsLastAndKeepsThem) {
  if (pg()) GTEST_SKIP() << "PostgreSQL keeps large values out of the row whatever the order";
  migrate();
  auto s = open_session();
  expect_large_columns_last(s);
  const auto root_page = s.select_value("SELECT rootpage FROM sqlite_master WHERE name = 'presentations'");
  insert_decks(s, 1);
  migrate();
  auto again = open_session();
  EXPECT_EQ(again.select_value("SELECT rootpage FROM sqlite_master WHERE name = 'presentations'"), root_page);
  EXPECT_EQ(again.select_value("SELECT COUNT(*) FROM presentations"), "1");
}

QV_INSTANTIATE_ENGINES(DeckColumnOrderTest);

}  // namespace
}  // namespace qv::generation
