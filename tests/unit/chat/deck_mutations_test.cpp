/*
 * Exercises the operations that change a deck and checks both the reply and the rows left in the
 * database. Each test builds its own decks, applies operations by name with JSON arguments, and
 * reads the slides and the presentation row back through the fixture's helpers. Between them they
 * pin down index clamping, the shifting of later slides, the limit of 50, refusals that must write
 * nothing, Smart slide HTML and simultaneous edits. Some tests install their own DeckServices
 * through ScopedDeckServices, to observe a call or make it fail; that object has to stay alive for
 * as long as the replacement is wanted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "chat/deck_store/component_operations.hpp"
#include "chat/deck_store/outline_mutations.hpp"
#include "chat/deck_store/slide_mutations.hpp"
#include "chat_test_support.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "deck_fixture.hpp"
#include "deck_harness.hpp"
#include "generation/smart_slide/smart_html_store.hpp"

namespace qv::chat::testing {
namespace {

using core::db::PresentationModel;
using core::db::SlideModel;
using core::db::Table;

// The helpers return copies, so a value read before an operation stays as it was and can be
// compared with a later read.
class DeckMutations : public DeckStoreDbTest {
 protected:
  // The id must be that of a stored deck, because the row found is dereferenced directly.
  PresentationModel presentation(const std::string& deck) {
    core::OwnerScope owner(owner_, false);
    return *Table<PresentationModel>::get(session(), deck);
  }
  // Tests index the result by slide position, so it is expected in index order.
  std::vector<SlideModel> slides(const std::string& deck) {
    core::OwnerScope owner(owner_, false);
    return PresentationContextStore(session(), deck).get_slides();
  }
  // The stored slides as [index, layout] pairs, and whether indexes are 0..n-1.
  Json layout_order(const std::string& deck) {
    Json out = Json::array();
    // Each pair becomes a two-element array, such as [2, "__blank_slide__"], which lets one
    // literal check order, indexes and layouts together.
    for (const auto& s : slides(deck)) out.push_back({s.index, s.layout});
    return out;
  }
};
QV_INSTANTIATE_ENGINES(DeckMutations);

TEST_P(DeckMutations, OutlineRefusalsAndFailuresLeaveTheDeckUnchanged) {
  // A case is a label, an operation, its arguments and the whole expected envelope. The expected
  // counts show that each case starts from three outlines: both adds end at four. Add and update
  // raise a negative index to 0, and add lowers 99 to 3, the end. Update and delete refuse an
  // index past the end and echo it back unchanged.
  expect_operation_cases(*this, {
      {"update past the end", "update_outline", R"({"index": 3, "content": "x"})",
       R"({"ok": true, "result": {"saved": false, "message": "No outline slide found at index 3.", "index": 3, "slide_count": 3}})"},
      {"delete past the end", "delete_outline", R"({"index": 30})",
       R"({"ok": true, "result": {"deleted": false, "message": "No outline slide found at index 30.", "index": 30, "slide_count": 3}})"},
      {"add at the front", "add_outline", R"({"content": "  New  ", "index": -3})",
       R"({"ok": true, "result": {"saved": true, "action": "created", "message": "Outline slide added at index 0.", "index": 0, "slide_count": 4}})"},
      {"add past the end", "add_outline", R"({"content": "New", "index": 99})",
       R"({"ok": true, "result": {"saved": true, "action": "created", "message": "Outline slide added at index 3.", "index": 3, "slide_count": 4}})"},
      {"update below zero", "update_outline", R"({"index": -1, "content": "First"})",
       R"({"ok": true, "result": {"saved": true, "action": "updated", "message": "Outline slide at index 0 was updated.", "index": 0, "slide_count": 3}})"},
      {"delete", "delete_outline", R"({"index": 1})",
       R"({"ok": true, "result": {"deleted": true, "action": "deleted", "message": "Outline slide at index 1 was deleted.", "index": 1, "slide_count": 2}})"},
  });
}

TEST_P(DeckMutations, OutlineEditsRewriteCountTitleAndMemory) {
  const std::string deck = make_deck();
  Json remembered;
  DeckServices services = default_deck_services();
  // Captures the outline handed to memory, so that it can be compared with the stored one. The
  // lambda holds remembered by reference, which is why that variable is declared first and
  // outlives the scope.
  services.store_generated_outlines = [&](const std::string&, const Json& outline) { remembered = outline; };
  ScopedDeckServices scoped(services);
  // The \n is a JSON escape, so the content has two lines. Only the first feeds the title, which
  // loses the heading marks, the "Page 2:" prefix and the slash.
  apply(deck, "update_outline", R"({"index": 0, "content": "## Page 2: Cats / dogs\nmore"})");
  PresentationModel p = presentation(deck);
  // The deck title rule of presentation generation: the first line, words single-spaced.
  EXPECT_EQ(p.title, "Cats dogs");
  EXPECT_EQ(p.n_slides, 3);
  // Memory must receive the complete outline document as stored, not just the entry that was
  // edited.
  EXPECT_EQ(remembered, p.outlines);
  // Three outlines and 47 more make exactly 50, so the add after the loop is the first one over
  // the limit.
  for (int i = 0; i < 47; ++i) apply(deck, "add_outline", R"({"content": "more"})");
  EXPECT_EQ(presentation(deck).n_slides, 50);
  EXPECT_EQ(apply(deck, "add_outline", R"({"content": "one too many"})")["result"],
            J(R"({"saved": false, "message": "Outline slide limit reached. You can have at most 50 outlines.",
                  "slide_count": 50, "max_slide_count": 50})"));
}

TEST_P(DeckMutations, SlideRefusalsAndFailuresLeaveTheDeckUnchanged) {
  // The content in the replace case satisfies its schema, so the missing slide is the only ground
  // for refusal. Replacing needs a slide at exactly that index, whereas an insert at a high index
  // is clamped. Refusals that do not concern content carry an empty validation_errors list, except
  // for an unknown layout, which is listed there.
  expect_operation_cases(*this, {
      {"unknown layout", "save_slide", R"({"content": {}, "layout_id": "nope", "index": 0})",
       R"({"ok": true, "result": {"saved": false, "message": "Layout 'nope' was not found in this presentation.",
           "validation_errors": ["Unknown layout_id 'nope'."]}})"},
      {"content breaking the schema", "save_slide", R"({"content": {"title": 5}, "layout_id": "title-layout", "index": 0})",
       R"({"ok": true, "result": {"saved": false, "message": "Slide content failed schema validation.",
           "validation_errors": ["title: 5 is not of type 'object'"]}})"},
      {"replace a missing slide", "save_slide",
       R"({"content": {"title": {"heading": "x", "photo": {"image_prompt": "p"}}}, "layout_id": "title-layout", "index": 9, "replace": true})",
       R"({"ok": true, "result": {"saved": false, "message": "No existing slide found at index 9 to replace.", "validation_errors": []}})"},
      {"html on a standard deck", "save_html_slide", R"({"html": "<section></section>", "index": 0})",
       R"({"ok": true, "result": {"saved": false, "message": "Only Smart presentations can save HTML slides.", "validation_errors": []}})"},
      {"delete a missing slide", "delete_slide", R"({"index": 3})",
       R"({"ok": true, "result": {"deleted": false, "message": "No slide found at index 3.", "index": 3}})"},
  });
}

TEST_P(DeckMutations, SchemaErrorsAreListed) {
  const std::string deck = make_deck();
  // The content breaks the schema twice, with a number as heading and an unknown member, so the
  // check has to collect errors instead of stopping at the first.
  const Json out = apply(deck, "save_slide", R"({"content": {"title": {"photo": {"image_prompt": "p"}, "heading": 5}, "extra": 1}, "layout_id": "title-layout", "index": 0})");
  EXPECT_EQ(out["result"]["message"], "Slide content failed schema validation.") << out;
  // Sorted by path: the root before the member.
  EXPECT_EQ(out["result"]["validation_errors"], J(R"js(["$: Additional properties are not allowed ('extra' was unexpected)",
                                                        "title.heading: 5 is not of type 'string'"])js"));
}

TEST_P(DeckMutations, BlankSlidesShiftLaterSlidesUp) {
  const std::string deck = make_deck(5);
  // Inserting at 2 in a deck of five moves the slides at 2, 3 and 4 to 3, 4 and 5. slide_number
  // counts from one, hence 3 for index 2.
  const Json out = apply(deck, "add_blank_slide", R"({"index": 2})")["result"];
  EXPECT_EQ(out["message"], "Blank slide added at index 2.");
  EXPECT_EQ(out["slide_number"], 3);
  EXPECT_EQ(layout_order(deck), J(R"([[0, "title-layout"], [1, "title-layout"], [2, "__blank_slide__"],
      [3, "title-layout"], [4, "title-layout"], [5, "title-layout"]])"));
  EXPECT_EQ(presentation(deck).n_slides, 6);
  EXPECT_EQ(slides(deck)[2].layout_group, "Fixture");
}

// Shifts write only indexes and the count only the count: every other column of the moved
// slides and of the deck row is as it was.
TEST_P(DeckMutations, ShiftsAndCountsLeaveTheRestOfEveryRowAsItWas) {
  const std::string deck = make_deck(4);
  const auto before = slides(deck);
  const PresentationModel deck_before = presentation(deck);
  // If slide 0 had no tree, the ui comparison below could pass without showing that a tree
  // survives a shift.
  ASSERT_TRUE(before[0].ui.is_object());
  // Slides are paired by id, since the index is what changes. shift is the distance each original
  // slide should have moved from its first position: 1 after the insert at the front, 0 once that
  // blank slide is gone again.
  const auto expect_unchanged_but_index = [&](long long shift) {
    std::vector<SlideModel> after = slides(deck);
    for (const auto& old : before) {
      auto now = std::find_if(after.begin(), after.end(), [&](const SlideModel& s) { return s.id == old.id; });
      // Protects the dereferences below. A failed ASSERT leaves only this lambda, so the test
      // itself would carry on.
      ASSERT_NE(now, after.end());
      SCOPED_TRACE(old.index);
      EXPECT_EQ(now->index, old.index + shift);
      EXPECT_EQ(now->ui, old.ui);
      EXPECT_EQ(now->content, old.content);
      EXPECT_EQ(now->speaker_note, old.speaker_note);
      EXPECT_EQ(now->layout, old.layout);
      EXPECT_EQ(now->layout_group, old.layout_group);
    }
    const PresentationModel p = presentation(deck);
    EXPECT_EQ(p.layout, deck_before.layout);
    EXPECT_EQ(p.theme, deck_before.theme);
    EXPECT_EQ(p.outlines, deck_before.outlines);
    EXPECT_EQ(p.structure, deck_before.structure);
    EXPECT_EQ(p.title, deck_before.title);
    // after includes the added blank slide, which before lacks, so the count must be 5 on the
    // first call and 4 on the second.
    EXPECT_EQ(p.n_slides, static_cast<long long>(after.size()));
  };
  apply(deck, "add_blank_slide", R"({"index": 0})");
  expect_unchanged_but_index(1);
  apply(deck, "delete_slide", R"({"index": 0})");
  expect_unchanged_but_index(0);
}

TEST_P(DeckMutations, SavedSlidesAreFilledIntoTheLayoutTreeAndInsertedAtAClampedIndex) {
  const std::string deck = make_deck(5);
  const char* content = R"({"title": {"heading": "Hello **world**", "photo": {"image_prompt": "p"}}, "__speaker_note__": "say hi"})";
  // The deck has five slides, so index 40 is clamped to 5. That is an append, and no slide has to
  // shift.
  Json out = apply(deck, "save_slide", Json{{"content", J(content)}, {"layout_id", "title-layout"}, {"index", 40}}.dump());
  EXPECT_EQ(out["result"]["message"], "New slide saved at index 5.") << out;
  EXPECT_EQ(out["result"]["shifted_slide_count"], 0);
  auto stored = slides(deck);
  ASSERT_EQ(stored.size(), 6u);
  // The note travels inside the content under __speaker_note__ but ends up in the slide's own
  // column.
  EXPECT_EQ(stored[5].speaker_note, "say hi");
  EXPECT_EQ(stored[5].layout_group, "Fixture");
  // The heading's markdown is split in two: text holds the plain words, and runs holds the styled
  // pieces, of which the second is the bold "world".
  const Json& heading = stored[5].ui["components"][0]["elements"][0];
  EXPECT_EQ(heading["text"], "Hello world");
  EXPECT_EQ(heading["runs"][1]["font"]["bold"], true);
  EXPECT_EQ(heading["runs"][1]["font"]["size"], 40);

  // Six slides exist by now, so an insert at 0 shifts all six and the deck grows to seven.
  out = apply(deck, "save_slide", Json{{"content", J(content)}, {"layout_id", "title-layout"}, {"index", 0}}.dump());
  EXPECT_EQ(out["result"]["shifted_slide_count"], 6);
  EXPECT_EQ(presentation(deck).n_slides, 7);

  // Replacing a layout slide stores a new id at the same index, unlike a Smart slide, which keeps
  // its id. The count must stay at seven.
  const std::string old_id = slides(deck)[1].id;
  out = apply(deck, "save_slide",
              Json{{"content", J(R"({"cards": {"items": [{"label": "x"}]}})")}, {"layout_id", "cards-layout"}, {"index", 1},
                   {"replace", true}}.dump());
  EXPECT_EQ(out["result"]["message"], "Slide at index 1 was replaced successfully.") << out;
  EXPECT_NE(out["result"]["slide_id"], old_id);
  stored = slides(deck);
  EXPECT_EQ(stored.size(), 7u);
  EXPECT_EQ(stored[1].layout, "cards-layout");
  EXPECT_EQ(stored[1].id, out["result"]["slide_id"]);
}

TEST_P(DeckMutations, AFailingFillLeavesTheDeckExactlyAsItWas) {
  const std::string deck = make_deck(2);
  DeckServices services = default_deck_services();
  // Fails in the asset step of a save at index 0, a position that would need both slides shifted.
  // Had the save already moved or written a row by then, the snapshots would differ.
  services.fill_new_slide_assets = [](Json&, const Json&, const std::string&, Json&) -> std::vector<core::db::ImageAsset> {
    throw std::runtime_error("image service down");
  };
  ScopedDeckServices scoped(services);
  const std::string before = snapshot(deck);
  const Json out = apply(deck, "save_slide", R"({"content": {"title": {"heading": "x", "photo": {"image_prompt": "p"}}}, "layout_id": "title-layout", "index": 0})");
  // The exception text reaches the caller unchanged as the envelope's error, which sets a failure
  // apart from a refusal.
  EXPECT_EQ(out, J(R"({"ok": false, "error": "image service down"})"));
  EXPECT_EQ(snapshot(deck), before);
}

TEST_P(DeckMutations, SmartSlidesAreSanitisedAndKeepTheirIdWhenReplaced) {
  // Starting empty makes it plain that a refused save stored nothing.
  const std::string deck = make_deck(0, "smart");
  // The real checks refuse a fragment without its section root, with their reason.
  const Json refused = apply(deck, "save_html_slide", R"({"html": "<div>x</div>", "index": 0})", "smart")["result"];
  EXPECT_EQ(refused["message"], "Smart slide HTML failed validation.") << refused;
  ASSERT_EQ(refused["validation_errors"].size(), 1u);
  EXPECT_FALSE(refused["validation_errors"][0].get<std::string>().empty());
  EXPECT_TRUE(slides(deck).empty());
  DeckServices services = default_deck_services();
  // The stub follows the contract the save relies on: return the HTML to store, or throw
  // SmartHtmlRejected, whose message becomes the single validation error. Wrapping the input in a
  // section lets the test see that the returned HTML is stored, not the HTML passed in.
  services.normalize_smart_slide_html = [](const std::string& html) -> std::string {
    if (html.find("<script") != std::string::npos) throw SmartHtmlRejected("scripts are not allowed");
    return "<section>" + html + "</section>";
  };
  ScopedDeckServices scoped(services);
  EXPECT_EQ(apply(deck, "save_html_slide", R"({"html": "<script>x</script>", "index": 0})", "smart")["result"]["validation_errors"],
            J(R"(["scripts are not allowed"])"));
  // The refused saves left the deck empty, so index 7 is clamped to 0.
  Json out = apply(deck, "save_html_slide", R"({"html": "<h1>Plan</h1>", "index": 7, "speaker_note": "n"})", "smart")["result"];
  EXPECT_EQ(out["message"], "Smart slide added at index 0.");
  const std::string id = out["slide_id"];
  // This call leaves speaker_note out, so the note "n" from the first save must still be there
  // afterwards.
  out = apply(deck, "save_html_slide", R"({"html": "<h2>Next</h2>", "index": 0, "replace": true})", "smart")["result"];
  EXPECT_EQ(out["message"], "Smart slide at index 0 was replaced.");
  EXPECT_EQ(out["slide_id"], id);
  auto stored = slides(deck);
  EXPECT_EQ(stored[0].html_content, "<section><h2>Next</h2></section>");
  // The content title is derived from the HTML: the h2 "Next" becomes the title.
  EXPECT_EQ(stored[0].content, J(R"({"title": "Next"})"));
  EXPECT_EQ(stored[0].speaker_note, "n");
  // Here the note is given but empty, which overwrites the old one instead of keeping it.
  apply(deck, "save_html_slide", R"({"html": "<h2>Next</h2>", "index": 0, "replace": true, "speaker_note": ""})", "smart");
  EXPECT_EQ(slides(deck)[0].speaker_note, "");
}

// The chat's Smart slide saves are judged as the records routes judge a client's save: a chart
// script is kept whole or the model hears, word for word, what the 422 says, and nothing is stored.
TEST_P(DeckMutations, AChatSavedSmartSlideKeepsItsChartScriptWholeOrHearsTheRecordsRefusal) {
  const std::string deck = make_deck(0, "smart");
  // Wraps a script in an otherwise complete slide, so the refused and the accepted saves differ in
  // the script alone.
  const auto slide_with = [](const std::string& script) {
    return "<section data-slide-type=\"content\" class=\"relative h-[720px] w-[1280px] overflow-hidden bg-white\">"
           "<div class=\"flex h-full flex-col gap-6 p-12\"><h2 class=\"text-4xl font-bold text-slate-900\">Share</h2>"
           "<canvas id=\"chart-000001\" width=\"900\" height=\"420\"></canvas><script>" +
           script + "</script></div></section>";
  };
  const std::string chart = "new Chart(document.getElementById('chart-000001'), {type: 'bar'});";
  // Each extra statement follows a chart call that is accepted on its own. The slide has to be
  // refused as a whole, rather than stored with the extra statement cut out.
  for (const std::string extra : {"fetch('//evil.example')", "setTimeout('document.body.remove()')"}) {
    const std::string html = slide_with(chart + " " + extra);
    // The expected wording comes from calling the records path on the same HTML, so both paths are
    // held to one text. If that call did not throw, the string would stay empty and the ASSERT
    // below would fail.
    std::string records_refusal;
    try {
      generation::smart_slide_html_to_store(html);
    } catch (const generation::SmartHtmlNotStored& e) {
      records_refusal = e.what();
    }
    ASSERT_NE(records_refusal.find("Nothing was stored"), std::string::npos) << extra;
    const Json out = apply(deck, "save_html_slide", Json{{"html", html}, {"index", 0}}.dump(), "smart")["result"];
    EXPECT_EQ(out["saved"], false) << out;
    // Comparing with a one-element array also checks that no second error is added.
    EXPECT_EQ(out["validation_errors"], Json::array({records_refusal})) << out;
    EXPECT_TRUE(slides(deck).empty()) << extra;
  }
  // The same slide without the extra statement must be stored, which shows that the refusals above
  // were due to that statement and not to the markup around it.
  const Json out = apply(deck, "save_html_slide", Json{{"html", slide_with(chart)}, {"index", 0}}.dump(), "smart")["result"];
  EXPECT_EQ(out["saved"], true) << out;
  const auto stored = slides(deck);
  ASSERT_EQ(stored.size(), 1u);
  // The script is stored in a rewritten form, so the stored text is what gets compared: {type:
  // 'bar'} becomes {"type":"bar"}, and the single quotes around the canvas id become double
  // quotes.
  EXPECT_NE(stored[0].html_content->find(R"(<script>new Chart(document.getElementById("chart-000001"), {"type":"bar"});</script>)"),
            std::string::npos)
      << *stored[0].html_content;
}

TEST_P(DeckMutations, DeletingTheLastSlideLeavesAFallbackSlide) {
  const std::string standard = make_deck(1);
  // Delete raises -2 to 0. A deck is not left without slides, so removing the last one puts a
  // blank slide in its place.
  Json out = apply(standard, "delete_slide", R"({"index": -2})")["result"];
  EXPECT_EQ(out["message"], "Deleted the final slide and added a blank fallback slide.");
  EXPECT_EQ(out["blank_fallback"], true);
  auto stored = slides(standard);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].layout, "__blank_slide__");
  EXPECT_EQ(stored[0].layout_group, "Fixture");
  // The reply names the fallback slide, not the one that was deleted.
  EXPECT_EQ(stored[0].id, out["slide_id"]);

  const std::string smart = make_deck(1, "smart");
  apply(smart, "delete_slide", R"({"index": 0})", "smart");
  stored = slides(smart);
  ASSERT_EQ(stored.size(), 1u);
  // A Smart deck gets its own fallback, with a title and HTML instead of a blank layout.
  EXPECT_EQ(stored[0].content, J(R"({"title": "Untitled slide"})"));
  EXPECT_EQ(stored[0].html_content, SMART_FALLBACK_SLIDE_HTML);
  EXPECT_EQ(presentation(smart).n_slides, 1);

  const std::string three = make_deck(3);
  // Removing the middle one of three slides moves only the last, from index 2 to 1.
  out = apply(three, "delete_slide", R"({"index": 1})")["result"];
  EXPECT_EQ(out["shifted_slide_count"], 1);
  EXPECT_EQ(layout_order(three).size(), 2u);
  EXPECT_EQ(slides(three)[1].index, 1);
  EXPECT_EQ(presentation(three).n_slides, 2);
}

TEST_P(DeckMutations, FiftySlidesAtMost) {
  const std::string deck = make_deck(3);
  // Three slides and 47 blank ones reach the limit of 50. The ASSERT stops at the first refused
  // add, since the checks below mean nothing on a shorter deck.
  for (int i = 0; i < 47; ++i) ASSERT_TRUE(apply(deck, "add_blank_slide", "")["result"]["added"].get<bool>());
  const std::string before = snapshot(deck);
  EXPECT_EQ(apply(deck, "add_blank_slide", "")["result"],
            J(R"({"added": false, "message": "Slide limit reached. You can have at most 50 slides.", "slide_count": 50, "max_slide_count": 50})"));
  // The content is valid for its layout, so only the limit can refuse this save.
  EXPECT_EQ(apply(deck, "save_slide", R"({"content": {"title": {"heading": "x", "photo": {"image_prompt": "p"}}}, "layout_id": "title-layout", "index": 0})")["result"]["message"],
            "Slide limit reached. You can have at most 50 slides.");
  EXPECT_EQ(snapshot(deck), before);
}

// Two requests changing one deck at once, each with its own session and store as two chat turns
// would have, each alternating between two slides of the deck. Every one of the 200 edits must
// be in the final deck.
TEST_P(DeckMutations, ConcurrentEditsOfOneDeckAreNeverLost) {
  const std::string deck = make_deck(3);
  // The prefix keeps the ids of the two workers apart, so no component has a reason to be renamed.
  const auto worker = [&](const std::string& prefix) {
    core::OwnerScope owner(owner_, false);
    auto session = core::db::open_session();
    for (int i = 0; i < 100; ++i) {
      // A new store for each edit means that no edit can lean on state held by the store of the
      // one before.
      PresentationContextStore store(session, deck);
      const std::string id = prefix + std::to_string(i);
      Json component{{"id", id}, {"elements", Json::array({{{"type", "text"}, {"decorative", false}, {"text", id}}})}};
      // Even rounds add to slide 0 and odd ones to slide 2, so each worker puts 50 components on
      // either slide.
      const Json out = apply_deck_operation(store, "add_slide_ui_component",
                                            Json{{"index", i % 2 == 0 ? 0 : 2}, {"component", component}}.dump());
      EXPECT_EQ(out["result"]["component_id"], id) << out;
    }
  };
  std::thread other(worker, "b");
  worker("a");
  // Both workers must have finished before the deck is read back.
  other.join();
  for (long long slide : {0, 2}) {
    std::set<std::string> ids;
    const Json ui = stored_ui(deck, slide);
    for (const auto& c : ui["components"]) ids.insert(c["id"].get<std::string>());
    // Each slide receives 50 components from each worker, 100 in all, and slide 0 already had
    // three. The set drops repeated ids, so the size also shows that all of them are distinct.
    EXPECT_EQ(ids.size(), (slide == 0 ? 3u : 0u) + 100u) << "slide " << slide;
    // The count alone would not say which edit went missing, so every expected id is looked up as
    // well, even numbers on slide 0 and odd ones on slide 2.
    for (const char* prefix : {"a", "b"})
      for (int i = slide == 0 ? 0 : 1; i < 100; i += 2) EXPECT_TRUE(ids.count(prefix + std::to_string(i))) << prefix << i;
  }
}

}  // namespace
}  // namespace qv::chat::testing
