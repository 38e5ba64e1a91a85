/*
 * Creates the database state that the deck store tests run on and gives them calls to act on it.
 * SetUp opens the engine and session and inserts one user, whose id the helpers set as owner
 * before they touch deck rows. make_deck writes a deck and its slides, apply runs one operation,
 * and snapshot and stored_ui read rows back. expect_operation_cases joins these into a table check
 * that compares both the reply and the rows before and after.
 */
#include "deck_fixture.hpp"

#include "core/db/create_tables.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/models/user_models.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "deck_harness.hpp"

namespace qv::chat::testing {

using core::db::PresentationModel;
using core::db::SlideModel;
using core::db::Table;

// Element positions count from their component, so the text in b at (10, 10) stands at (410, 310)
// on the slide. Tests address this tree by index: another component here would move the first
// added one away from components[3], and another element in a would shift elements[1].
Json fixture_slide_tree() {
  return Json::parse(R"({
    "id": "fixture-tree", "description": "Fixture slide",
    "components": [
      {"id": "a", "description": "First", "position": {"x": 100, "y": 100}, "elements": [
        {"type": "text", "name": "heading", "decorative": false, "position": {"x": 0, "y": 0},
         "size": {"width": 200, "height": 100}, "text": "Alpha", "runs": [{"text": "Alpha", "font": {"size": 20}}]}]},
      {"id": "b", "description": "Second", "position": {"x": 400, "y": 300}, "elements": [
        {"type": "text", "name": "body", "decorative": false, "position": {"x": 10, "y": 10},
         "size": {"width": 100, "height": 50}, "text": "Beta", "runs": [{"text": "Beta"}]}]},
      {"id": "Title Card", "description": "Chart card", "position": {"x": 600, "y": 50}, "elements": [
        {"type": "chart", "name": "sales", "decorative": false, "position": {"x": 0, "y": 0},
         "size": {"width": 400, "height": 200}, "chart_type": "bar", "categories": ["Q1", "Q2"],
         "series": [{"name": "Sales", "values": [1, 2]}]}]}
    ]})");
}

// The icon_weight given here is the weight that icon search receives for a deck's icons. The flex
// `items` already holds four children, the most its max_children allows.
Json fixture_layout_payload() {
  return Json::parse(R"({
    "name": "Fixture", "template_id": "fixture", "icon_type": "light", "icon_weight": "light",
    "layouts": [
      {"id": "title-layout", "description": "A title with a photo", "components": [
        {"id": "title", "description": "Title block", "position": {"x": 80, "y": 80}, "elements": [
          {"type": "text", "name": "heading", "decorative": false, "position": {"x": 0, "y": 0},
           "size": {"width": 800, "height": 100}, "text": "Heading", "runs": [{"text": "Heading", "font": {"size": 40}}]},
          {"type": "image", "name": "photo", "decorative": false, "is_icon": false, "position": {"x": 0, "y": 120},
           "size": {"width": 400, "height": 300}, "data": "/static/images/placeholder.jpg"}]}]},
      {"id": "cards-layout", "description": "Four cards", "components": [
        {"id": "cards", "description": "Cards", "position": {"x": 40, "y": 200}, "elements": [
          {"type": "flex", "name": "items", "direction": "row", "min_children": 1, "max_children": 4,
           "position": {"x": 0, "y": 0}, "size": {"width": 1200, "height": 200}, "children": [
            {"type": "text", "name": "label", "decorative": false, "text": "One", "runs": [{"text": "One"}]},
            {"type": "text", "name": "label", "decorative": false, "text": "Two", "runs": [{"text": "Two"}]},
            {"type": "text", "name": "label", "decorative": false, "text": "Three", "runs": [{"text": "Three"}]},
            {"type": "text", "name": "label", "decorative": false, "text": "Four", "runs": [{"text": "Four"}]}]}]}]}
    ]})");
}

void DeckStoreDbTest::SetUp() {
  DbEngineTest::SetUp();
  // A skip inside the base SetUp ends only that function, so without this check the database work
  // below would still run for a skipped test.
  if (IsSkipped()) return;
  core::db::create_engine();
  // The session is optional because it can be opened only after the engine exists. The tables must
  // follow before the user is inserted.
  session_.emplace(core::db::open_session());
  core::db::create_all_tables(*session_);
  core::db::User user;
  user.username = "owner";
  user.hashed_password = "x";
  Table<core::db::User>::insert(*session_, user);
  owner_ = user.id;
  // Held for the whole test; a test may put its own ScopedDeckServices on top, as the image test
  // does.
  services_.emplace(default_deck_services());
}

// Releases in the reverse order of SetUp, with the session gone before the base class tears down.
// After a skipped SetUp both optionals are empty and reset does nothing.
void DeckStoreDbTest::TearDown() {
  services_.reset();
  session_.reset();
  DbEngineTest::TearDown();
}

// n_slides follows slide_count, but the outlines always have three entries. A slide_count of 0
// gives a deck without slides.
std::string DeckStoreDbTest::make_deck(int slide_count, std::string_view generation_mode) {
  core::OwnerScope owner(owner_, false);
  PresentationModel deck;
  deck.version = "v1-standard";
  deck.content = "Fixture deck";
  deck.language = "English";
  deck.layout = fixture_layout_payload();
  deck.theme = Json::parse(R"({"name": "Fixture", "data": {"colors": {"primary": "#112233", "graph_0": "#445566"}}})");
  deck.outlines = Json::parse(R"({"slides": [{"content": "# Intro"}, {"content": "Middle"}, {"content": "End"}]})");
  deck.generation_mode = std::string(generation_mode);
  deck.n_slides = slide_count;
  // The deck row goes in first because each slide stores the deck's id.
  Table<PresentationModel>::insert(*session_, deck);
  for (int i = 0; i < slide_count; ++i) {
    // Slide 1 gets a null ui, which is what operations refuse as having no editable layout; later
    // slides have a tree with an empty component list. A test that needs the slide without a tree
    // must ask for at least two slides.
    if (i == 0) insert_slide(deck.id, i, fixture_slide_tree(), Json{{"title", "first"}});
    else if (i == 1) insert_slide(deck.id, i, nullptr, Json{{"title", "second"}});
    else insert_slide(deck.id, i, Json{{"id", "blank"}, {"components", Json::array()}}, Json{{"title", "slide " + std::to_string(i)}});
  }
  return deck.id;
}

// Sets the owner itself because tests may call it directly, outside make_deck.
void DeckStoreDbTest::insert_slide(const std::string& deck_id, long long index, Json ui, Json content) {
  core::OwnerScope owner(owner_, false);
  SlideModel slide;
  slide.presentation = deck_id;
  slide.layout_group = "Fixture";
  slide.layout = "title-layout";
  slide.index = index;
  slide.content = std::move(content);
  slide.speaker_note = "note " + std::to_string(index);
  slide.ui = std::move(ui);
  Table<SlideModel>::insert(*session_, slide);
}

// Each call builds a new store, so nothing held in a store carries over from one operation to the
// next.
Json DeckStoreDbTest::apply(const std::string& deck_id, const std::string& operation, const std::string& arguments,
                            std::string_view type) {
  core::OwnerScope owner(owner_, false);
  PresentationContextStore store(*session_, deck_id, type);
  return apply_deck_operation(store, operation, arguments);
}

// The presentation comes first, then the slides. Joining them into one string lets a single
// comparison catch a change in any column that to_json writes.
std::string DeckStoreDbTest::snapshot(const std::string& deck_id) {
  core::OwnerScope owner(owner_, false);
  PresentationContextStore store(*session_, deck_id);
  Json rows = Json::array();
  if (auto p = store.get_presentation()) {
    Json j = core::db::to_json(*p);
    rows.push_back(std::move(j));
  }
  for (const auto& slide : store.get_slides()) rows.push_back(core::db::to_json(slide));
  return rows.dump();
}

// Null comes back both for a missing slide and for a slide without a tree, so this call cannot
// tell them apart.
Json DeckStoreDbTest::stored_ui(const std::string& deck_id, long long index) {
  core::OwnerScope owner(owner_, false);
  PresentationContextStore store(*session_, deck_id);
  auto slide = store.get_slide_by_index(index);
  return slide ? slide->ui : Json();
}

void expect_operation_cases(DeckStoreDbTest& t, const std::vector<OperationCase>& cases) {
  for (const auto& c : cases) {
    // A new deck for each case keeps paths and row comparisons independent of the cases before it.
    const std::string deck = t.make_deck();
    const std::string before = t.snapshot(deck);
    const Json envelope = t.apply(deck, c.operation, c.arguments);
    if (c.expected) {
      EXPECT_EQ(envelope, Json::parse(c.expected)) << c.name;
    } else {
      EXPECT_FALSE(envelope["ok"].get<bool>()) << c.name << ": " << envelope;
    }
    const Json& result = envelope["result"];
    // A refusal is either ok false or ok true with a leading flag of false, such as "deleted":
    // false. The flag is read through begin(), so it must stay the first member of the result. A
    // result that is empty or not an object counts as a success.
    const bool refused = !envelope["ok"].get<bool>() ||
                         (result.is_object() && !result.empty() && result.begin().value() == false);
    if (refused) {
      EXPECT_EQ(t.snapshot(deck), before) << c.name << ": a refusal changed the deck";
    } else {
      // A case that writes values equal to the stored ones fails here even if its reply matches,
      // so each success case needs a real change.
      EXPECT_NE(t.snapshot(deck), before) << c.name << ": a success changed nothing";
    }
  }
}

}  // namespace qv::chat::testing
