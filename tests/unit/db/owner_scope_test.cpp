// Owner scoping, stamping, cascades and value round trips, on both engines. The tables come from
// table creation, which schema_migration_test proves equal to what the migration builds.
#include <gtest/gtest.h>

#include <thread>

#include "core/db/engine.hpp"
#include "core/db/errors.hpp"
#include "core/db/create_tables.hpp"
#include "core/db/models.hpp"
#include "core/owner/owner_context.hpp"
#include "db_test_env.hpp"

namespace qv::core::db {
namespace {

using test::DbEngineTest;

// The row goes back to the caller because the tests need its id, both to open an OwnerScope and to
// name the owner in conditions.
User make_user(DbSession& s, const std::string& name) {
  User u;
  u.username = name;
  u.hashed_password = "hash";
  Table<User>::insert(s, u);
  return u;
}

// No owner is passed in: insert takes it from the OwnerScope in force on this thread and writes it
// into p, so the returned copy carries it too. Called outside a scope, this makes a row without an
// owner.
PresentationModel make_presentation(DbSession& s, const std::string& title) {
  PresentationModel p;
  p.version = std::string(PRESENTATION_VERSION_V2);
  p.content = "content of " + title;
  p.n_slides = 1;
  p.language = "English";
  p.title = title;
  Table<PresentationModel>::insert(s, p);
  return p;
}

// The presentation id is stored as given, whoever owns that deck. JoinedTablesAreFilteredToo
// relies on this to hang a slide of A's on B's deck.
SlideModel make_slide(DbSession& s, const std::string& presentation, long long index) {
  SlideModel slide;
  slide.presentation = presentation;
  slide.layout_group = "general";
  slide.layout = "general:intro";
  slide.index = index;
  slide.content = Json::object();
  Table<SlideModel>::insert(s, slide);
  return slide;
}

// is_default marks a built-in template, which is what makes a row without an owner visible inside
// an owner's scope.
TemplateV2 make_template(DbSession& s, const std::string& name, bool is_default) {
  TemplateV2 t;
  t.name = name;
  t.is_default = is_default;
  Table<TemplateV2>::insert(s, t);
  return t;
}

// A set makes the comparison independent of row order, but it also hides duplicates, so a test
// that cares about the number of rows must check the size itself. A null title shows up as an
// empty string.
std::set<std::string> titles(const std::vector<PresentationModel>& rows) {
  std::set<std::string> out;
  for (const auto& p : rows) out.insert(p.title.value_or(""));
  return out;
}

// Gives each test two users with one deck, one slide and one template each, plus two templates
// that belong to nobody. The members keep the rows as they were after insertion, so their ids stay
// usable even once a test has deleted or changed the stored rows.
class OwnerScopeTest : public DbEngineTest {
 protected:
  void SetUp() override {
    DbEngineTest::SetUp();
    // A skip raised in the base SetUp returns only from that function, so without this check the
    // code below would go on to open a session for a skipped test.
    if (IsSkipped()) return;
    auto s = open_session();
    create_all_tables(s);
    a_ = make_user(s, "alice");
    b_ = make_user(s, "bob");
    {
      // The braces matter: the scope must end before A's begins and before the ownerless templates
      // are made, since every insert takes the owner in force at that moment.
      OwnerScope scope(b_.id, false);
      pb_ = make_presentation(s, "B deck");
      sb_ = make_slide(s, pb_.id, 0);
      make_template(s, "B template", false);
    }
    {
      OwnerScope scope(a_.id, false);
      pa_ = make_presentation(s, "A deck");
      sa_ = make_slide(s, pa_.id, 0);
      make_template(s, "A template", false);
    }
    // Both remaining templates are inserted outside any scope and so have no owner. They differ in
    // the flag, which lets the tests tell "built-in" apart from merely "ownerless".
    make_template(s, "built-in", true);
    make_template(s, "ownerless, not built-in", false);
  }

  User a_, b_;
  PresentationModel pa_, pb_;
  SlideModel sa_, sb_;
};

// The administrator flag is set on purpose: it must not widen what reads return. A's own deck is
// asserted as well, so that a filter hiding everything could not pass.
TEST_P(OwnerScopeTest, ReadsByIdAndByListSeeOnlyTheOwnersRowsEvenForAnAdministrator) {
  auto s = open_session();
  OwnerScope scope(a_.id, /*is_admin=*/true);
  EXPECT_FALSE(Table<PresentationModel>::get(s, pb_.id));
  ASSERT_TRUE(Table<PresentationModel>::get(s, pa_.id));
  EXPECT_EQ(titles(Table<PresentationModel>::list(s)), std::set<std::string>{"A deck"});
  // Counting has to apply the same filter as listing: two decks are stored, one is counted.
  EXPECT_EQ(Query<PresentationModel>().count(s), 1);
  EXPECT_FALSE(Table<SlideModel>::get(s, sb_.id));
  {
    // An owner id that is no UUID owns nothing, and breaks nothing.
    OwnerScope garbage("not-a-uuid", false);
    EXPECT_TRUE(Table<PresentationModel>::list(s).empty());
    EXPECT_EQ(Query<TemplateV2>().count(s), 1);  // the built-in one
  }
  // Without an owner in the context nothing is filtered.
  OwnerScope none(std::nullopt, false);
  EXPECT_EQ(titles(Table<PresentationModel>::list(s)), (std::set<std::string>{"A deck", "B deck"}));
}

TEST_P(OwnerScopeTest, JoinedTablesAreFilteredToo) {
  auto s = open_session();
  // A slide of A's that points at B's presentation: a join through it must not reach B's deck.
  {
    // The new slide is stamped with A while its deck is B's, so a filter on the slides table alone
    // would let it through.
    OwnerScope scope(a_.id, false);
    make_slide(s, pb_.id, 5);
  }
  OwnerScope scope(a_.id, false);
  // A now owns two slides, sa_ and the one with index 5. The second drops out because its joined
  // presentation row is B's, which leaves exactly sa_.
  const auto joined = Query<SlideModel>()
                          .join<PresentationModel>("p", "\"p\".\"id\" = \"slides\".\"presentation\"")
                          .all(s);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].id, sa_.id);
  // The same join from the other side: the base table is now presentations, and B's deck must stay
  // out although a slide of A's points at it.
  const auto decks = Query<PresentationModel>("p")
                         .join<SlideModel>("s", "\"s\".\"presentation\" = \"p\".\"id\"")
                         .order_by("\"s\".\"index\"")
                         .all(s);
  EXPECT_EQ(titles(decks), std::set<std::string>{"A deck"});
  // A left join keeps the base row but does not bring B's rows along.
  const auto left = Query<PresentationModel>("p")
                        .left_join<SlideModel>("s", "\"s\".\"presentation\" = \"p\".\"id\" AND \"s\".\"index\" = ?", {5})
                        .where("\"s\".\"id\" IS NULL")
                        .all(s);
  EXPECT_EQ(titles(left), std::set<std::string>{"A deck"});
}

TEST_P(OwnerScopeTest, BuiltInTemplatesAreVisibleToEveryOwner) {
  auto s = open_session();
  // The loop runs over pointers so that comparing addresses can pick the expected name. The
  // template that is ownerless but not built-in must be missing for both users.
  for (const auto* user : {&a_, &b_}) {
    OwnerScope scope(user->id, false);
    std::set<std::string> names;
    for (const auto& t : Query<TemplateV2>().order_by("\"template_v2\".\"name\"").all(s)) names.insert(t.name);
    const std::string own = user == &a_ ? "A template" : "B template";
    EXPECT_EQ(names, (std::set<std::string>{own, "built-in"}));
  }
}

TEST_P(OwnerScopeTest, InsertsTakeTheRequestsOwnerWhateverTheRowHeld) {
  auto s = open_session();
  PresentationModel p;
  {
    OwnerScope scope(a_.id, false);
    // A foreign owner is planted before the insert. The scope's owner must replace it both in the
    // object in memory and in the stored row.
    p.owner_id = b_.id;
    p.version = "v1-standard";
    p.content = "x";
    p.language = "en";
    Table<PresentationModel>::insert(s, p);
    EXPECT_EQ(p.owner_id, a_.id);
  }
  // The scope has ended, so this read is unfiltered and would find the row even if it had been
  // stored under B.
  const auto stored = Table<PresentationModel>::get(s, p.id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->owner_id, a_.id);
  // Outside a request nothing is stamped.
  auto orphan = make_presentation(s, "orphan");
  EXPECT_FALSE(Table<PresentationModel>::get(s, orphan.id)->owner_id);
}

TEST_P(OwnerScopeTest, UpdatesAndDeletesNeedTheOwnerCondition) {
  auto s = open_session();
  OwnerScope scope(a_.id, false);
  // These calls return the number of rows changed. A row of another owner counts as no match and
  // gives 0 instead of an exception, so callers have to look at the result.
  EXPECT_EQ(Table<PresentationModel>::update_owned(s, pb_.id, OwnerCondition::current(), {{"title", "stolen"}}), 0);
  EXPECT_EQ(Table<PresentationModel>::delete_owned(s, pb_.id, OwnerCondition::current()), 0);
  EXPECT_EQ(Table<PresentationModel>::update_owned(s, pa_.id, OwnerCondition::current(), {{"title", "renamed"}}), 1);
  EXPECT_EQ(Table<PresentationModel>::get(s, pa_.id)->title, "renamed");
  // A condition that names an owner is used instead of the current one, so B's row changes
  // although the scope is A's.
  EXPECT_EQ(Table<PresentationModel>::update_owned(s, pb_.id, OwnerCondition::owner(b_.id), {{"title", "B2"}}), 1);
  // Even with no owner restriction, an id that is no UUID matches nothing and does not raise an
  // error.
  EXPECT_EQ(Table<PresentationModel>::update_owned(s, "not-a-uuid", OwnerCondition::unrestricted(), {{"title", "x"}}), 0);
  // Values are checked against the column: a JSON column takes JSON only.
  EXPECT_THROW(Table<PresentationModel>::update_owned(s, pa_.id, OwnerCondition::current(), {{"theme", "text"}}),
               InvalidValueError);
  EXPECT_THROW(Table<PresentationModel>::update_owned(s, pa_.id, OwnerCondition::current(), {{"no_such_column", 1}}),
               std::invalid_argument);
  // save() writes a loaded row of the owner's, never another owner's row.
  auto mine = *Table<PresentationModel>::get(s, pa_.id);
  // Taken before the save, because saving must move updated_at strictly forward.
  const auto before = mine.updated_at;
  mine.theme = Json{{"name", "dark"}};
  EXPECT_TRUE(Table<PresentationModel>::save(s, mine));
  EXPECT_GT(Table<PresentationModel>::get(s, pa_.id)->updated_at, before);
  // The copy has B's real id and owner, so the row exists; save refuses it because the scope is
  // A's, and reports that by returning false.
  PresentationModel forged = pb_;
  forged.title = "forged";
  EXPECT_FALSE(Table<PresentationModel>::save(s, forged));
  // A statement written directly is not filtered: it must state the owner itself.
  EXPECT_EQ(s.execute("DELETE FROM presentations WHERE id = ?", {uuid_param(pb_.id)}), 1);
}

// The rows for A cover each table with an owner column that the loop below counts, so a table
// whose rows outlive their user shows up by name.
TEST_P(OwnerScopeTest, DeletingAUserRemovesEverythingItOwns) {
  auto s = open_session();
  {
    OwnerScope scope(a_.id, false);
    ChatHistoryMessageModel m;
    m.presentation_id = pa_.id;
    m.conversation_id = new_uuid();
    m.role = "user";
    m.content = "hi";
    Table<ChatHistoryMessageModel>::insert(s, m);
    ImageAsset img;
    img.path = "/x.png";
    Table<ImageAsset>::insert(s, img);
    AsyncTaskModel task;
    task.type = "export";
    task.status = "pending";
    Table<AsyncTaskModel>::insert(s, task);
    WebhookSubscription hook;
    hook.url = "https://example.com";
    hook.event = "presentation.generation.completed";
    Table<WebhookSubscription>::insert(s, hook);
  }
  // A key refers to users twice: the user it belongs to and the one who created it. The second key
  // belongs to B but was created by A, so it tests removal through the creator link alone.
  ApiKey own, made_for_b;
  own.secret_hash = made_for_b.secret_hash = "h";
  own.user_id = own.created_by_id = a_.id;
  made_for_b.user_id = b_.id;
  made_for_b.created_by_id = a_.id;
  own.expires_at = made_for_b.expires_at = get_current_utc_datetime();
  Table<ApiKey>::insert(s, own);
  Table<ApiKey>::insert(s, made_for_b);

  // The result counts the users row only, not the rows that go with it.
  EXPECT_EQ(Table<User>::remove(s, a_.id), 1);
  for (const char* table : {"presentations", "slides", "chat_history_messages", "imageasset", "async_tasks",
                            "webhook_subscriptions"}) {
    // A table name cannot be a bound parameter, so it is joined in from the fixed list above,
    // while the owner id is bound. Raw SQL is used because it bypasses owner filtering.
    EXPECT_EQ(s.select_value(std::string("SELECT COUNT(*) FROM ") + table + " WHERE owner_id = ?", {uuid_param(a_.id)}),
              "0")
        << table;
  }
  // Both keys are gone, including the one that belonged to B.
  EXPECT_EQ(s.select_value("SELECT COUNT(*) FROM api_keys"), "0");
  std::set<std::string> templates;
  for (const auto& t : Table<TemplateV2>::list(s)) templates.insert(t.name);
  // Only A's template is removed; rows with no owner are not touched by the deletion of a user.
  EXPECT_EQ(templates, (std::set<std::string>{"B template", "built-in", "ownerless, not built-in"}));
  EXPECT_TRUE(Table<PresentationModel>::get(s, pb_.id));
  EXPECT_TRUE(Table<SlideModel>::get(s, sb_.id));
}

// The scope is B's throughout, so the empty reads at the end mean that the rows are gone and not
// merely filtered out. The deletion still reports 1, the deck itself.
TEST_P(OwnerScopeTest, DeletingAPresentationRemovesItsSlidesAndMessages) {
  auto s = open_session();
  OwnerScope scope(b_.id, false);
  ChatHistoryMessageModel m;
  m.presentation_id = pb_.id;
  m.conversation_id = new_uuid();
  m.role = "assistant";
  m.content = "ok";
  Table<ChatHistoryMessageModel>::insert(s, m);
  EXPECT_EQ(Table<PresentationModel>::delete_owned(s, pb_.id, OwnerCondition::current()), 1);
  EXPECT_FALSE(Table<SlideModel>::get(s, sb_.id));
  EXPECT_FALSE(Table<ChatHistoryMessageModel>::get(s, m.id));
}

// The owner context belongs to a thread: a plain thread starts without one, while
// bind_owner_context carries the spawning thread's owner into the work it wraps.
TEST_P(OwnerScopeTest, OwnerContextTravelsWithSpawnedWork) {
  auto s = open_session();
  std::optional<std::string> seen_plain, seen_bound;
  size_t rows_bound = 0;
  {
    OwnerScope scope(a_.id, true);
    std::thread plain([&] { seen_plain = get_current_owner_id(); });
    plain.join();
    std::thread bound(bind_owner_context([&] {
      seen_bound = get_current_owner_id();
      // The worker opens its own session and does not share s. Its list holds one deck, which
      // shows that the carried owner also filters queries.
      auto worker_session = open_session();
      rows_bound = Table<PresentationModel>::list(worker_session).size();
      OwnerScope inner(b_.id, false);  // changes nothing for the spawning thread
    }));
    // Joining first is required, as the worker writes seen_bound and rows_bound through references
    // to this function's locals.
    bound.join();
    EXPECT_EQ(get_current_owner_id(), a_.id);
    EXPECT_TRUE(get_current_owner_is_admin());
  }
  EXPECT_FALSE(seen_plain);
  EXPECT_EQ(seen_bound, a_.id);
  EXPECT_EQ(rows_bound, 1u);
  EXPECT_FALSE(get_current_owner_id());
  // Tokens restore what was there before.
  auto token = set_current_owner_id(b_.id);
  auto admin = set_current_owner_is_admin(true);
  // The tokens are given back in the reverse order of setting.
  reset_current_owner_is_admin(admin);
  reset_current_owner_id(token);
  EXPECT_FALSE(get_current_owner_id());
  EXPECT_FALSE(get_current_owner_is_admin());
}

TEST_P(OwnerScopeTest, ValuesComeBackAsStored) {
  auto s = open_session();
  OwnerScope scope(a_.id, false);
  auto p = *Table<PresentationModel>::get(s, pa_.id);
  // Key order, integers against floats, non-ASCII text; microseconds and UTC; nulls and booleans.
  p.layout = Json::parse(R"({"z": 1, "a": [1.0, 2, "é"], "m": {"y": null, "b": true}})");
  // 1700000000 seconds is 2023-11-14 22:13:20 UTC, and the remaining 123456 microseconds must
  // survive storage; both text forms below spell out this same instant.
  p.created_at = Timestamp(std::chrono::microseconds(1700000000123456LL));
  p.include_title_slide = std::nullopt;
  p.web_search = true;
  ASSERT_TRUE(Table<PresentationModel>::save(s, p));
  const auto back = *Table<PresentationModel>::get(s, pa_.id);
  // Comparing the dumped text catches a changed key order or 1.0 coming back as 1.
  EXPECT_EQ(back.layout.dump(), p.layout.dump());
  EXPECT_EQ(back.created_at, p.created_at);
  EXPECT_FALSE(back.include_title_slide);
  EXPECT_EQ(back.web_search, true);
  // The test never sets this member or generation_mode, so these two checks pin their defaults.
  EXPECT_EQ(back.include_table_of_contents, false);
  EXPECT_EQ(back.generation_mode, "standard");
  const Json out = to_json(back);
  // The owner stays internal: the JSON form leaves it out.
  EXPECT_FALSE(out.contains("owner_id"));
  EXPECT_EQ(out["id"], pa_.id);
  EXPECT_EQ(out["created_at"], "2023-11-14T22:13:20.123456Z");
  EXPECT_EQ(out["layout"].dump(), p.layout.dump());
  // Storage forms: 32 hex digits and UTC text on SQLite, uuid and timestamptz on PostgreSQL.
  const auto raw = s.select_one(pg() ? "SELECT id::text, to_char(created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.US') "
                                       "FROM presentations WHERE id = ?"
                                     : "SELECT id, created_at FROM presentations WHERE id = ?",
                                {uuid_param(pa_.id)}, 2);
  ASSERT_TRUE(raw);
  EXPECT_EQ((*raw)[0], pg() ? pa_.id : *uuid_hex_digits(pa_.id));
  // The stored text has a space and no zone mark, unlike the JSON form with its T and Z.
  EXPECT_EQ((*raw)[1], "2023-11-14 22:13:20.123456");
  // Lookups take a UUID in any usual form; text that is no UUID finds nothing.
  EXPECT_TRUE(Table<PresentationModel>::get(s, *uuid_hex_digits(pa_.id)));
  EXPECT_FALSE(Table<PresentationModel>::get(s, "nope"));
  // Keys the database assigns are written back into the row.
  PresentationLayoutCodeModel code;
  code.presentation = pa_.id;
  code.layout_id = "l";
  code.layout_name = "L";
  Table<PresentationLayoutCodeModel>::insert(s, code);
  // The id is empty until the insert fills it in, and the assertion stops the test before an empty
  // value would be dereferenced.
  ASSERT_TRUE(code.id);
  EXPECT_EQ(Table<PresentationLayoutCodeModel>::get(s, *code.id)->layout_name, "L");
}

// The first transaction leaves its block without a commit, which undoes its insert. The second
// uses the same session, so the rollback must also leave that session fit for further work.
TEST_P(OwnerScopeTest, TransactionsRollBackUnlessCommitted) {
  auto s = open_session();
  {
    Transaction tx(s);
    make_presentation(s, "rolled back");
  }
  {
    Transaction tx(s);
    make_presentation(s, "kept");
    tx.commit();
  }
  const auto all = titles(Table<PresentationModel>::list(s));
  EXPECT_FALSE(all.count("rolled back"));
  EXPECT_TRUE(all.count("kept"));
}

QV_INSTANTIATE_ENGINES(OwnerScopeTest);

// These methods work on objects in memory, so this is a plain test without an engine or session. A
// copy gets a new id but keeps the owner.
TEST(RecordMethods, CopiesKeepOwnerAndContentRules) {
  PresentationModel p;
  p.owner_id = new_uuid();
  p.outlines = Json::object();
  p.layout = Json{{"slides", Json::array()}};
  const auto copy = p.get_new_presentation();
  EXPECT_NE(copy.id, p.id);
  EXPECT_EQ(copy.owner_id, p.owner_id);
  EXPECT_EQ(copy.layout, p.layout);
  EXPECT_FALSE(p.get_presentation_outline());  // an empty object is no outline
  p.outlines = Json::parse(R"({"slides": [{"content": "A"}]})");
  EXPECT_EQ(p.get_presentation_outline()->slides.at(0).content, "A");
  // The order 2, 0 must be kept, as the numbers are layout indexes listed slide by slide.
  p.set_structure(PresentationStructureModel{{2, 0}});
  EXPECT_EQ(p.structure, Json::parse(R"({"slides": [2, 0]})"));
  EXPECT_EQ(p.get_structure()->slides, (std::vector<long long>{2, 0}));

  SlideModel slide;
  slide.owner_id = p.owner_id;
  slide.content = Json{{"title", "own"}};
  const auto same = slide.get_new_slide(copy.id, Json::object());  // empty content: own content copied
  EXPECT_EQ(same.content, slide.content);
  EXPECT_EQ(same.presentation, copy.id);
  EXPECT_EQ(same.owner_id, slide.owner_id);
  EXPECT_NE(same.id, slide.id);
  // Content that is not empty replaces the slide's own.
  EXPECT_EQ(slide.get_new_slide(copy.id, Json{{"title", "new"}}).content["title"], "new");
}

}  // namespace
}  // namespace qv::core::db
