#pragma once
// A fixture deck for the deck store's operations, on SQLite and on PostgreSQL: one owner, a
// template layout payload with two layouts, and slides with and without trees. Tests apply
// operations by name and arguments text (deck_harness.hpp) and compare stored rows before and
// after with `snapshot`.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/deck_store/deck_services.hpp"
#include "chat/deck_store/deck_store.hpp"
#include "core/db/session.hpp"
#include "db_test_env.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat::testing {

// The tree of fixture slide 0: component a at (100, 100) holding one text element at (0, 0) of
// 200 x 100, component b at (400, 300) holding one text element at (10, 10) of 100 x 50, and a
// component "Title Card" with a chart.
Json fixture_slide_tree();
// The layout payload: layouts "title-layout" (component `title`: a text `heading` and an image
// `photo`) and "cards-layout" (component `cards`: a flex `items` of four groups with a text
// `label`), icon weight "light".
Json fixture_layout_payload();

class DeckStoreDbTest : public test::DbEngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // A deck of `slide_count` slides: slide 0 with the fixture tree, slide 1 without a tree, the
  // rest blank trees. Returns its id.
  std::string make_deck(int slide_count = 3, std::string_view generation_mode = "standard");
  void insert_slide(const std::string& deck_id, long long index, Json ui, Json content = Json::object());

  // The operation's result envelope (deck_harness.hpp) on a fresh store of the deck.
  Json apply(const std::string& deck_id, const std::string& operation, const std::string& arguments,
             std::string_view type = "standard");
  // Every stored row of the deck (presentation and slides, in index order), as JSON text.
  std::string snapshot(const std::string& deck_id);
  // The stored ui of the slide at `index`.
  Json stored_ui(const std::string& deck_id, long long index);

  core::db::DbSession& session() { return *session_; }

  std::string owner_;
  std::optional<core::db::DbSession> session_;
  std::optional<ScopedDeckServices> services_;
};

// What one operation on a fresh fixture deck answers. A refusal (a result whose first member,
// its flag, is false) or a failure must leave every row exactly as it was; a success must change
// something.
struct OperationCase {
  const char* name;
  const char* operation;
  const char* arguments;
  const char* expected;  // the whole envelope; nullptr: any failure
};
void expect_operation_cases(DeckStoreDbTest& test, const std::vector<OperationCase>& cases);

}  // namespace qv::chat::testing
