/*
 * Exercises the deck store against a database session: reading slides, saving an edited slide
 * tree, reading the theme and building blank slides. The fixture writes one deck for alice_ with
 * four slides of different ui shapes, and the tests then build a store over that same session. The
 * owner scope in force decides which rows the store finds, so it has to be open before anything is
 * read. Edits follow one path: load_editable_slide hands out the slide and a copy of its tree, the
 * caller changes the copy, and save_slide_ui writes it back. The last two tests need no database.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "chat/deck_store/blank_slide.hpp"
#include "chat/deck_store/deck_store.hpp"
#include "chat/deck_store/layout_group.hpp"
#include "chat_test_support.hpp"
#include "core/db/engine.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "two_user_sqlite_env.hpp"

namespace qv::chat {
namespace {

using core::db::PresentationModel;
using core::db::SlideModel;
using core::db::Table;
using testing::J;

class DeckStoreCore : public test::TwoUserSqliteEnv {
 protected:
  // The base SetUp must run first, as the session and alice_ come from what it prepares. The owner
  // scope here ends with this method, so a test that reads the deck has to open its own.
  void SetUp() override {
    TwoUserSqliteEnv::SetUp();
    session_.emplace(core::db::open_session());
    core::OwnerScope owner(alice_, false);
    PresentationModel deck;
    deck.version = "v1-standard";
    deck.content = "About cats";
    deck.language = "English";
    deck.theme = J(R"({"name": "Dark", "data": {"colors": {"primary": "#111111"}}})");
    // The spaces around the name are deliberate: the layout group test expects them to be trimmed
    // to "Corporate".
    deck.layout = J(R"({"name": "  Corporate  ", "layouts": []})");
    Table<PresentationModel>::insert(*session_, deck);
    // Kept before the slides are added, because add_slide links them to the deck through deck_id_.
    deck_id_ = deck.id;
    // Stored out of order on purpose: reads must order by index.
    add_slide(1, J(R"({"id": "two", "components": [{"id": "c", "size": {"width": 1, "height": 1}, "elements": []}]})"));
    // An empty components array still counts as an editable tree, which the save tests rely on for
    // slide 0.
    add_slide(0, J(R"({"id": "one", "components": []})"));
    // Slides 2 and 3 are the two ways to have no editable tree: an object without components, and
    // a ui value that is a plain string.
    add_slide(2, J(R"({"id": "three", "elements": []})"));
    add_slide(3, Json("not a tree"));
  }
  // Undoes SetUp in reverse: the session is closed before the base class takes down the
  // environment it was opened in.
  void TearDown() override {
    session_.reset();
    TwoUserSqliteEnv::TearDown();
  }

  // Needs deck_id_ to be set and an owner scope to be open. The layout name follows the index, so
  // index 2 gives "layout-2".
  void add_slide(long long index, Json ui) {
    SlideModel slide;
    slide.presentation = deck_id_;
    slide.layout_group = "Corporate";
    slide.layout = "layout-" + std::to_string(index);
    slide.index = index;
    slide.content = Json::object();
    slide.ui = std::move(ui);
    Table<SlideModel>::insert(*session_, slide);
  }

  // Optional so that it can be opened after the base SetUp and closed before the base TearDown,
  // instead of living as long as the fixture object.
  std::optional<core::db::DbSession> session_;
  std::string deck_id_;
};

TEST_F(DeckStoreCore, SlideAccessOrdersByIndexAndClampsNegativeIndexes) {
  core::OwnerScope owner(alice_, false);
  PresentationContextStore store(*session_, deck_id_);
  EXPECT_FALSE(store.is_smart());
  const auto slides = store.get_slides();
  ASSERT_EQ(slides.size(), 4u);
  EXPECT_EQ(slides[0].ui["id"], "one");
  EXPECT_EQ(slides[1].ui["id"], "two");
  // -5 is clamped to 0, while 9 is past the last slide (3) and gives nothing; there is no clamping
  // at the upper end.
  EXPECT_EQ(store.get_slide_by_index(-5)->ui["id"], "one");
  EXPECT_FALSE(store.get_slide_by_index(9));

  // A null refusal means the slide was found. When there is one, its first key is the word passed
  // in as the second argument, here "updated".
  EXPECT_EQ(store.load_editable_slide(-2, "updated").refusal, Json());
  EXPECT_EQ(store.load_editable_slide(9, "updated").refusal,
            J(R"({"updated": false, "message": "No slide found at index 9."})"));
}

TEST_F(DeckStoreCore, SlidesWithoutAComponentsArrayHaveNoEditableTree) {
  core::OwnerScope owner(alice_, false);
  PresentationContextStore store(*session_, deck_id_);
  for (long long index : {2, 3}) {
    auto lookup = store.load_editable_slide(index, "added");
    EXPECT_FALSE(lookup.found());
    EXPECT_EQ(lookup.refusal, J(R"({"added": false,
      "message": "This slide has no editable ui layout; use saveSlide instead."})"));
  }
  // Slide 1 of the same deck does have a components array, so the same call succeeds and the
  // refusals above depend on the tree alone.
  auto lookup = store.load_editable_slide(1, "added");
  ASSERT_TRUE(lookup.found());
  EXPECT_EQ(lookup.ui["id"], "two");
}

TEST_F(DeckStoreCore, SaveStripsComponentSizesAndCommits) {
  core::OwnerScope owner(alice_, false);
  PresentationContextStore store(*session_, deck_id_);
  auto lookup = store.load_editable_slide(1, "updated");
  ASSERT_TRUE(lookup.found());
  lookup.ui["components"].push_back(J(R"({"id": "d", "size": {"width": 5, "height": 5}, "elements": [
      {"type": "text", "size": {"width": 5, "height": 5}}]})"));
  // An entry that is no object must pass through the size stripping unharmed and keep its place in
  // the list.
  lookup.ui["components"].push_back("junk");
  // The copy handed out is not the stored tree.
  EXPECT_EQ(store.get_slide_by_index(1)->ui["components"].size(), 1u);

  store.save_slide_ui(*lookup.slide, lookup.ui);
  // The save also updates the slide object passed to it, so the caller's copy matches the stored
  // row without a reload.
  EXPECT_FALSE(lookup.slide->ui["components"][0].contains("size"));

  // Another session sees the change: it was committed.
  auto other = core::db::open_session();
  auto stored = Table<SlideModel>::get(other, lookup.slide->id);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->ui["components"].size(), 3u);
  EXPECT_FALSE(stored->ui["components"][0].contains("size"));
  EXPECT_FALSE(stored->ui["components"][1].contains("size"));
  // Stripping goes one level deep: a component loses its size, but the elements inside it keep
  // theirs, since those are what its box is measured from.
  EXPECT_EQ(stored->ui["components"][1]["elements"][0]["size"], J(R"({"width": 5, "height": 5})"));
  EXPECT_EQ(stored->ui["components"][2], "junk");
}

TEST_F(DeckStoreCore, SaveInsideAnOpenTransactionStillCommits) {
  core::OwnerScope owner(alice_, false);
  PresentationContextStore store(*session_, deck_id_);
  auto lookup = store.load_editable_slide(0, "updated");
  ASSERT_TRUE(lookup.found());
  lookup.ui["description"] = "saved";
  session_->begin();
  store.save_slide_ui(*lookup.slide, lookup.ui);
  // The save ends the transaction the caller began, so a caller cannot roll the change back
  // afterwards.
  EXPECT_FALSE(session_->in_transaction());
  auto other = core::db::open_session();
  EXPECT_EQ(Table<SlideModel>::get(other, lookup.slide->id)->ui["description"], "saved");
}

TEST_F(DeckStoreCore, SaveOfAVanishedSlideFails) {
  core::OwnerScope owner(alice_, false);
  PresentationContextStore store(*session_, deck_id_);
  auto lookup = store.load_editable_slide(0, "updated");
  ASSERT_TRUE(lookup.found());
  // Deleting the row between load and save leaves lookup.slide pointing to a slide that no longer
  // exists. The save must report this by throwing, not by quietly writing nothing.
  Table<SlideModel>::delete_owned(*session_, lookup.slide->id, core::db::OwnerCondition::current());
  EXPECT_THROW(store.save_slide_ui(*lookup.slide, lookup.ui), std::runtime_error);
}

TEST_F(DeckStoreCore, AnotherOwnerSeesNothing) {
  // The session and deck id are the same as in the other tests; the owner is the one thing that
  // hides the deck, and the reads come back empty instead of throwing.
  core::OwnerScope owner(bob_, false);
  PresentationContextStore store(*session_, deck_id_, "smart");
  EXPECT_TRUE(store.is_smart());
  EXPECT_EQ(store.presentation_type(), "smart");
  EXPECT_FALSE(store.get_presentation());
  EXPECT_TRUE(store.get_slides().empty());
  EXPECT_EQ(store.get_current_theme(), Json());
  // A negative index addresses slide 0, and the refusal names index 0.
  EXPECT_EQ(store.load_editable_slide(-4, "updated").refusal,
            J(R"({"updated": false, "message": "No slide found at index 0."})"));
}

TEST_F(DeckStoreCore, ThemeIsACopyOfTheDeckThemeObject) {
  core::OwnerScope owner(alice_, false);
  PresentationContextStore store(*session_, deck_id_, "anything");
  // A type other than "smart", such as "anything", falls back to "standard".
  EXPECT_EQ(store.presentation_type(), "standard");
  EXPECT_EQ(store.get_current_theme()["data"]["colors"]["primary"], "#111111");
  // The theme becomes a plain string behind the store's back. The same store then returns null,
  // which shows both that the theme is read afresh and that a theme which is no object is not
  // handed out.
  Table<PresentationModel>::update_owned(*session_, deck_id_, core::db::OwnerCondition::current(),
                                         {{"theme", core::db::json_param(Json("dark"))}});
  EXPECT_EQ(store.get_current_theme(), Json());
}

TEST_F(DeckStoreCore, RefusesAPresentationIdThatIsNoUuid) {
  EXPECT_THROW(PresentationContextStore(*session_, "../etc"), std::invalid_argument);
  // Any usual UUID spelling names the same deck.
  core::OwnerScope owner(alice_, false);
  std::string upper = deck_id_;
  // The cast to unsigned char is needed because std::toupper is undefined for negative char
  // values.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  PresentationContextStore store(*session_, upper);
  EXPECT_EQ(store.presentation_id(), deck_id_);
  EXPECT_EQ(store.get_slides().size(), 4u);
}

TEST_F(DeckStoreCore, BlankSlideFromAReferenceSlide) {
  core::OwnerScope owner(alice_, false);
  PresentationContextStore store(*session_, deck_id_);
  auto deck = store.get_presentation();
  ASSERT_TRUE(deck);
  SlideModel reference = *store.get_slide_by_index(0);

  EXPECT_EQ(PresentationContextStore::resolve_layout_group(&*deck), "Corporate");
  EXPECT_EQ(PresentationContextStore::resolve_layout_group(nullptr), "presentation");

  // The reference slide's own group comes first, trimmed, ahead of the deck's "Corporate".
  reference.layout_group = "  Sales  ";
  SlideModel blank = store.create_blank_slide_from_reference(&*deck, &reference, 4);
  EXPECT_EQ(blank.layout_group, "Sales");
  EXPECT_EQ(blank.presentation, deck_id_);
  EXPECT_EQ(blank.layout, "__blank_slide__");
  EXPECT_EQ(blank.index, 4);
  EXPECT_EQ(blank.content, Json::object());
  EXPECT_EQ(blank.speaker_note, "");
  EXPECT_EQ(blank.ui, blank_slide_ui());
  EXPECT_NE(blank.id, reference.id);

  // A group of spaces counts as missing, so the choice falls to the deck's layout name, and
  // without a deck to the default "presentation".
  reference.layout_group = "   ";
  EXPECT_EQ(store.create_blank_slide_from_reference(&*deck, &reference, 0).layout_group, "Corporate");
  EXPECT_EQ(store.create_blank_slide_from_reference(nullptr, &reference, 0).layout_group, "presentation");

  // It is only built here; storing it is the caller's part, and then it stores as any slide.
  Table<SlideModel>::insert(*session_, blank);
  EXPECT_EQ(store.get_slide_by_index(4)->layout, "__blank_slide__");
}

TEST(DeckStoreBlankSlide, TreeIsAWhiteStageAndAFreshCopy) {
  Json tree = blank_slide_ui();
  EXPECT_EQ(tree, J(R"({"id": "__blank_slide__", "description": "Empty slide.", "background": "#FFFFFF",
    "components": [], "elements": [{"type": "vector", "shape": "polygon",
      "points": [{"x": 0, "y": 0}, {"x": 1280, "y": 0}, {"x": 1280, "y": 720}, {"x": 0, "y": 720}],
      "closed": true, "fill": {"color": "#FFFFFF"}}]})"));
  // Emptying this tree must not reach the next call's result, so callers may edit what they get.
  tree["elements"].clear();
  EXPECT_EQ(blank_slide_ui()["elements"].size(), 1u);
}

// A usable name is trimmed and wins. Without one, a layouts array gives "template", and anything
// else gives the fallback: a layouts object, a slides array or null all end in "presentation".
TEST(DeckStoreLayoutGroup, FromTheLayoutPayload) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name": " Pitch ", "layouts": []})", "Pitch"},
      {R"({"name": "   ", "layouts": []})", "template"},
      {R"({"layouts": [{"id": "a"}]})", "template"},
      {R"({"name": 5, "slides": []})", "presentation"},
      {R"({"layouts": {"a": 1}})", "presentation"},
      {"null", "presentation"},
  };
  for (const auto& [payload, expected] : cases) EXPECT_EQ(resolve_layout_group(J(payload)), expected) << payload;
  EXPECT_EQ(resolve_layout_group(J("{}"), "custom"), "custom");
}

}  // namespace
}  // namespace qv::chat
