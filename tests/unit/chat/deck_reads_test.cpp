/*
 * Checks what the reading operations report about a deck: its outline, search hits, slides,
 * layouts, blocks, source documents and Smart context. Most tests store a deck, sometimes alter
 * its presentation row or add a template row, and compare the reply to a read made by name. The
 * two plain tests call text helpers directly and need no deck. Many expectations concern limits,
 * such as clamped indexes, result caps and character budgets, and the source an answer falls back
 * to when the preferred one has nothing.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "chat/deck_store/block_catalog.hpp"
#include "chat/deck_store/deck_reads.hpp"
#include "chat/deck_store/source_documents.hpp"
#include "chat_test_support.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/models/template_models.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "deck_fixture.hpp"

namespace qv::chat::testing {
namespace {

using core::db::PresentationModel;
using core::db::Table;

class DeckReads : public DeckStoreDbTest {
 protected:
  // Changes one column of the deck's presentation row.
  template <class F>
  void edit_presentation(const std::string& deck, F f) {
    core::OwnerScope owner(owner_, false);
    auto p = Table<PresentationModel>::get(session(), deck);
    // f changes the loaded row in place and the whole row is saved afterwards, so a test only has
    // to assign the members it wants changed.
    f(*p);
    Table<PresentationModel>::save(session(), *p);
  }
};
QV_INSTANTIATE_ENGINES(DeckReads);

TEST_P(DeckReads, OutlineViewComesFromSlideRowsWhenThereAreAny) {
  const std::string deck = make_deck();
  // An unknown key answers null and not an error.
  EXPECT_EQ(apply(deck, "get", R"({"key": "other"})")["result"], Json());
  const Json view = apply(deck, "get", R"({"key": "presentation_outline"})")["result"];
  EXPECT_EQ(view["source"], "slides_table");
  EXPECT_EQ(view["slide_count"], 3);
  EXPECT_EQ(view["slides"][1]["content"], J(R"({"title": "second"})"));
  EXPECT_EQ(view["slides"][1]["speaker_note"], "note 1");
  // Without slide rows the view is built from the stored outlines, whose content is markdown text
  // instead of a slide's JSON.
  const std::string empty = make_deck(0);
  EXPECT_EQ(apply(empty, "get", R"({"key": "presentation_outline"})")["result"]["slides"][0]["content"], "# Intro");
}

TEST_P(DeckReads, SearchScoresWholeQueryAndWordsWithTiesInIndexOrder) {
  const std::string deck = make_deck(4);
  // A match of the whole query scores 8 and each matching word of more than one letter adds 1.
  // "first" therefore scores 9, while "title second" scores 2 on the slide holding both words
  // apart and 1 on the rest. "slide 3" gives 9 where the phrase stands and 1 wherever only "slide"
  // is found.
  struct Case {
    const char* query;
    long long limit;
    const char* expected;  // [[index, score], ...]
  } cases[] = {
      {"   ", 5, "[]"},
      {"first", 5, "[[0, 9]]"},
      {"slide", 0, "[[0, 9]]"},  // every search text holds "slide_index"; a limit of 0 gives one hit
      {"slide 3", 5, "[[3, 9], [0, 1], [1, 1], [2, 1]]"},
      {"title second", 5, "[[1, 2], [0, 1], [2, 1], [3, 1]]"},
      {"x y", 5, "[]"},   // one-letter words score nothing alone
      {"e 0", 5, "[[0, 8]]"},  // ... but the whole query still can ("note 0")
  };
  for (const auto& c : cases) {
    const Json hits = apply(deck, "search", Json{{"query", c.query}, {"limit", c.limit}}.dump())["result"];
    Json got = Json::array();
    // Only index and score are kept, so the comparison covers ranking and leaves the other members
    // of a hit to the checks below.
    for (const auto& h : hits) got.push_back({h["index"], h["score"]});
    EXPECT_EQ(got, J(c.expected)) << c.query;
  }
  // The query is in capitals and the stored text is not, so a hit shows that case is ignored.
  const Json hit = apply(deck, "search", R"({"query": "SECOND"})")["result"][0];
  EXPECT_EQ(hit["slide_number"], 2);
  // The snippet shows what is searched: the index, the layout id, the content as compact JSON and
  // the speaker note, joined by spaces.
  EXPECT_EQ(hit["snippet"], "slide_index=1 layout_id=title-layout {\"title\":\"second\"} note 1");
  EXPECT_EQ(hit["layout_id"], "title-layout");
}

TEST(DeckReadText, SnippetsHtmlTextAndSmartTitles) {
  EXPECT_EQ(build_snippet("", "x"), "");
  const std::string long_text = std::string(400, 'a') + " needle " + std::string(400, 'b');
  const std::string snippet = build_snippet(long_text, "NEEDLE");
  // The window is 320 characters long and puts the match about a third of the way in, 320 / 3 =
  // 106, so text on both sides of it stays visible.
  EXPECT_EQ(snippet.size(), 320u);
  EXPECT_EQ(snippet.find("needle"), 106u);
  // A query that is not found still gives a snippet, with runs of spaces and line breaks folded
  // into one space.
  EXPECT_EQ(build_snippet("one   two\n three", "zzz"), "one two three");

  // A script goes together with its contents, even when its opening and closing tags differ in
  // case. Entities are left undecoded.
  EXPECT_EQ(html_to_text("<p>A&amp;B</p><SCRIPT type=x>\nalert(1)\n</script><b>c</b>"), "A&amp;B c");
  // The cases follow the order of preference. The title attribute wins over a heading and is
  // trimmed; an empty attribute gives way to the first heading, without its inner tags; with
  // neither, the index supplies the name, so 3 becomes "Slide 4".
  struct Case {
    const char* html;
    const char* title;
  } cases[] = {
      {R"(<section DATA-SLIDE-TITLE = ' Plan '><h1>Other</h1></section>)", "Plan"},
      {R"(<section data-slide-title=""><h2 class="x">The <b>Goal</b></h2></section>)", "The Goal"},
      {R"(<section><p>no heading</p></section>)", "Slide 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(smart_slide_title(c.html, 3), c.title) << c.html;
}

TEST_P(DeckReads, SlideViewAndEditableListing) {
  const std::string deck = make_deck();
  // This read does not clamp: a negative index finds no slide and answers null.
  EXPECT_EQ(apply(deck, "get_slide_at_index", R"({"index": -1})")["result"], Json());
  const Json first = apply(deck, "get_slide_at_index", R"({"index": 0})")["result"];
  EXPECT_EQ(first["slide_number"], 1);
  // By default the tree is replaced by a summary, and with include_full_content the summary by the
  // tree. A slide without a tree then still has a ui member, holding null.
  EXPECT_FALSE(first.contains("ui"));
  EXPECT_EQ(first["ui_summary"]["component_count"], 3);
  EXPECT_FALSE(first["ui_summary"].contains("ui"));
  const Json second = apply(deck, "get_slide_at_index", R"({"index": 1, "include_full_content": true})")["result"];
  EXPECT_FALSE(second.contains("ui_summary"));
  EXPECT_EQ(second["ui"], Json());
  EXPECT_EQ(second["content"], J(R"({"title": "second"})"));

  // Unlike the slide view, the listing raises a negative index to 0, so -5 describes the first
  // slide.
  const Json listing = apply(deck, "get_slide_ui_elements", R"({"index": -5})")["result"];
  EXPECT_EQ(listing["message"], "Slide 1 renders from its ui layout with 3 component(s) and " +
                                    std::to_string(listing["elements"].size()) + " editable element(s).");
  EXPECT_EQ(listing["layout_id"], "fixture-tree");
  // The slide exists but has no tree to edit, so found is true and editable false. An index past
  // the end, checked next, gives found false.
  EXPECT_EQ(apply(deck, "get_slide_ui_elements", R"({"index": 1})")["result"],
            J(R"({"found": true, "editable": false, "index": 1, "slide_number": 2,
                  "message": "This slide is not a rendered template (ui) slide. Use saveSlide or updateSlide to edit it instead."})"));
  EXPECT_EQ(apply(deck, "get_slide_ui_elements", R"({"index": 8})")["result"],
            J(R"({"found": false, "message": "No slide found at index 8."})"));
}

TEST_P(DeckReads, LayoutsAndSchemasComeFromTheLayoutPayloadOrTheNamedTemplate) {
  const std::string deck = make_deck();
  const Json layouts = apply(deck, "get_available_layouts", "")["result"];
  ASSERT_EQ(layouts.size(), 2u);
  EXPECT_EQ(layouts[0], J(R"({"id": "title-layout", "name": "title-layout", "description": "A title with a photo"})"));
  EXPECT_TRUE(apply(deck, "get_content_schema_from_layout_id", R"({"layout_id": "title-layout"})")["result"].is_object());
  // Layout ids are matched with their exact case, and an unknown id answers null.
  EXPECT_EQ(apply(deck, "get_content_schema_from_layout_id", R"({"layout_id": "Title-Layout"})")["result"], Json());

  // A changed payload is read as it now stands, not as it was last listed.
  edit_presentation(deck, [](PresentationModel& p) {
    p.layout["layouts"][0]["description"] = "A new description";
    p.layout["layouts"].erase(1);
  });
  EXPECT_EQ(apply(deck, "get_available_layouts", "")["result"],
            J(R"([{"id": "title-layout", "name": "title-layout", "description": "A new description"}])"));
  EXPECT_EQ(apply(deck, "get_content_schema_from_layout_id", R"({"layout_id": "cards-layout"})")["result"], Json());

  // A payload that is neither a layout list nor a catalogue record falls back to its template.
  edit_presentation(deck, [](PresentationModel& p) { p.layout = J(R"({"name": " custom-tpl-1 ", "other": 1})"); });
  // The name leads to a template that is not stored yet, so the list is empty and no error is
  // raised. The same call after the insert below must find it.
  EXPECT_EQ(apply(deck, "get_available_layouts", "")["result"], Json::array());
  {
    core::OwnerScope owner(owner_, false);
    core::db::TemplateV2 row;
    // The payload's name " custom-tpl-1 " reaches this row once its outer spaces and the "custom-"
    // prefix are removed.
    row.id = "tpl-1";
    row.name = "T";
    row.layouts = Json{{"layouts", fixture_layout_payload()["layouts"]}};
    row.assets = J(R"({"settings": {"icon_type": "thin"}})");
    Table<core::db::TemplateV2>::insert(session(), row);
  }
  EXPECT_EQ(apply(deck, "get_available_layouts", "")["result"].size(), 2u);
}

TEST_P(DeckReads, BlockListingIdsCapsAndFilters) {
  const std::string deck = make_deck();
  {
    core::OwnerScope owner(owner_, false);
    core::db::TemplateV2 row;
    // This template repeats the layouts already in the deck's payload, so each of their components
    // turns up twice and the ids have to be made distinct.
    row.id = "fixture";
    row.name = "Fixture";
    row.layouts = Json{{"layouts", fixture_layout_payload()["layouts"]}};
    row.merged_components = J(R"({"components": [{"id": "hero", "description": "Hero", "variants": [
        {"id": "hero_a", "position": {"x": 0, "y": 0}, "elements": [{"type": "text", "decorative": true,
         "position": {"x": 0, "y": 0}, "size": {"width": 10, "height": 10}}]}, "junk"]}]})");
    Table<core::db::TemplateV2>::insert(session(), row);
  }
  const Json all = apply(deck, "get_available_blocks", R"({"max_results": 80})")["result"];
  // Comparing the ids as one list checks the order and the suffixes together. The merged block
  // comes last because its only element is decorative.
  Json ids = Json::array();
  for (const auto& b : all["blocks"]) ids.push_back(b["block_id"]);
  // Non-decorative first, then discovery order; the template's copies of the payload's
  // components get ":2".
  EXPECT_EQ(ids, J(R"(["layout:title-layout:title", "layout:cards-layout:cards", "layout:title-layout:title:2",
                       "layout:cards-layout:cards:2", "merged:hero:0"])"));
  // The variants array also holds the string "junk"; only the entry that is an object is counted.
  EXPECT_EQ(all["blocks"][4]["variant_count"], 1);
  EXPECT_EQ(all["blocks"][4]["layout_id"], Json());
  EXPECT_EQ(all["blocks"][0]["box"], J(R"({"x": 80, "y": 80, "width": 800, "height": 420})"));
  // Types are gathered from nested children too: the cards component is a flex element with text
  // elements inside it.
  EXPECT_EQ(all["blocks"][1]["element_types"], J(R"(["flex", "text"])"));

  // A request for 0 blocks is raised to one. total_matches still counts all five, which is why the
  // reply is marked as truncated.
  const Json one = apply(deck, "get_available_blocks", R"({"max_results": 0})")["result"];
  EXPECT_EQ(one["count"], 1);
  EXPECT_EQ(one["total_matches"], 5);
  EXPECT_TRUE(one["truncated"].get<bool>());
  EXPECT_FALSE(one["blocks"][0].contains("component"));
  // Two blocks match because the payload and the template each contribute a copy of the cards
  // component. The component itself is included only when full content is asked for.
  const Json by_layout = apply(deck, "get_available_blocks", R"({"layout_id": "cards-layout", "include_full_content": true})")["result"];
  EXPECT_EQ(by_layout["count"], 2);
  EXPECT_EQ(by_layout["blocks"][0]["component"]["id"], "cards");
  // The element type is compared without regard to case, and both copies of the title component
  // hold an image.
  EXPECT_EQ(apply(deck, "get_available_blocks", R"({"element_type": "IMAGE"})")["result"]["count"], 2);
  const Json photo = apply(deck, "get_available_blocks", R"({"query": "photo title"})")["result"];
  EXPECT_EQ(photo["blocks"][0]["block_id"], "layout:title-layout:title");
  EXPECT_EQ(apply(deck, "get_available_blocks", R"({"query": "nothing-like-this"})")["result"]["message"],
            "No matching blocks were found.");
}

TEST(SourceDocumentBudget, RequestsAreBoundedAndTextsMarkedWhenCut) {
  // No request and 0 both mean the default of 12000. Other values are kept within 1000 and 30000,
  // so 500 and -4 become 1000, 100000 becomes 30000 and 5000 stays.
  struct Case {
    std::optional<long long> asked;
    long long budget;
  } cases[] = {{std::nullopt, 12000}, {0, 12000}, {500, 1000}, {100000, 30000}, {-4, 1000}, {5000, 5000}};
  for (const auto& c : cases) EXPECT_EQ(source_document_budget(c.asked), c.budget);
  EXPECT_EQ(trim_document_text("  abc  ", 10), "abc");
  // Cutting at four characters leaves "abc " with a trailing space, which is dropped before the
  // marker is added on a new line.
  EXPECT_EQ(trim_document_text("abc def", 4), "abc\n[Document content truncated]");
}

TEST_P(DeckReads, SourceDocumentsFromUploadsThenFromMemory) {
  const std::string deck = make_deck();
  // The temporary tree is fixed (and wiped) at its first use in the process: a folder of this
  // test process's own, never the server's default.
  core::settings::set("TEMP_DIRECTORY", "/tmp/qv-chat-test-temp-" + std::to_string(::getpid()));
  std::filesystem::path upload;
  {
    // The folder is created under the deck's owner, since only paths in that owner's temporary
    // tree are read.
    core::OwnerScope owner(owner_, false);
    upload = core::TEMP_FILE_SERVICE().create_temp_dir("uploads") / "notes.txt";
    std::ofstream(upload) << "hello";
  }
  DeckServices services = default_deck_services();
  // The loader returns 2000 characters for the upload, more than the 1500 asked for below, so the
  // first document is cut and uses up the whole budget.
  services.load_document_text = [](const std::string& path, const std::optional<std::string>&, const std::string&) {
    if (path.find("notes") == std::string::npos) throw std::runtime_error("unreadable");
    return std::string(2000, 'x');
  };
  std::string memory = "remembered text";
  // memory is captured by reference, so clearing it later changes the answer without installing
  // the services again.
  services.retrieve_context = [&](const std::string&, const std::string&) { return memory; };
  ScopedDeckServices scoped(services);

  edit_presentation(deck, [&](PresentationModel& p) {
    // The four entries are a path outside the temporary tree, the upload, a blank string and the
    // upload again. They should yield one error, one document, nothing for the blank, and one
    // omission.
    p.file_paths = Json::array({"/etc/passwd", upload.string(), "  ", upload.string()});
  });
  Json out = apply(deck, "read_source_documents", R"({"max_chars": 1500})")["result"];
  EXPECT_EQ(out["source"], "uploaded_files");
  EXPECT_EQ(out["count"], 1);
  EXPECT_EQ(out["documents"][0]["name"], "notes.txt");
  // The index is the document's place in the recorded list counting from zero, so the refused path
  // before it still takes up 0.
  EXPECT_EQ(out["documents"][0]["index"], 1);
  EXPECT_TRUE(out["documents"][0]["truncated"].get<bool>());
  EXPECT_EQ(out["errors"][0]["name"], "passwd");  // outside the owner's temporary tree
  EXPECT_EQ(out["omitted_count"], 1);  // the budget ran out before the second copy
  EXPECT_EQ(out["message"], "Read 1 source document(s).");

  // No recorded file can be read now, so the presentation's memory supplies the document.
  edit_presentation(deck, [](PresentationModel& p) { p.file_paths = Json::array({"/gone/file.pdf"}); });
  out = apply(deck, "read_source_documents", "")["result"];
  EXPECT_EQ(out["source"], "presentation_memory");
  EXPECT_EQ(out["documents"][0]["content"], "remembered text");
  // With memory empty as well, the message has to say that files are recorded but gave no text.
  memory.clear();
  out = apply(deck, "read_source_documents", "")["result"];
  EXPECT_EQ(out["message"], "Source document files are recorded for this presentation, but no readable text could be extracted.");
  // With no files recorded at all, the source is the presentation itself.
  edit_presentation(deck, [](PresentationModel& p) { p.file_paths = nullptr; });
  EXPECT_EQ(apply(deck, "read_source_documents", "")["result"]["source"], "presentation");
  // Taking an error code keeps a failed removal from throwing and failing a test whose checks have
  // passed.
  std::error_code ec;
  std::filesystem::remove_all(core::TEMP_FILE_SERVICE().base_dir().parent_path(), ec);  // the root set above
  std::filesystem::remove_all(core::TEMP_FILE_SERVICE().shared_dir(), ec);
}

TEST_P(DeckReads, SmartContextCapsHtmlPerSlide) {
  const std::string deck = make_deck(0, "smart");
  {
    core::OwnerScope owner(owner_, false);
    core::db::SlideModel slide;
    slide.presentation = deck;
    slide.layout_group = slide.layout = "smart-html";
    slide.content = Json{{"title", "x"}};
    // The 300 filler characters make the HTML longer than the cap of 100 used below. The heading
    // differs from the title attribute, so the title shows which of them was read.
    slide.html_content = "<section data-slide-title=\"Plan\"><h1>" + std::string(300, 'z') + "</h1></section>";
    Table<core::db::SlideModel>::insert(session(), slide);
  }
  // No cap is given here, so the HTML must come back whole and as long as the reported
  // html_length.
  const Json whole = apply(deck, "get_smart_presentation_context", R"({"include_slide_html": true})", "smart")["result"];
  EXPECT_EQ(whole["stage"], "html_slides");
  EXPECT_EQ(whole["fonts"], Json::object());
  EXPECT_EQ(whole["slides"][0]["title"], "Plan");
  EXPECT_EQ(whole["slides"][0]["html"].get<std::string>().size(), whole["slides"][0]["html_length"].get<size_t>());
  const Json capped = apply(deck, "get_smart_presentation_context",
                            R"({"include_slide_html": true, "html_chars_per_slide": 100})", "smart")["result"];
  // The cap is exact: no marker is added to the cut HTML.
  EXPECT_EQ(capped["slides"][0]["html"].get<std::string>().size(), 100u);
  EXPECT_EQ(apply(deck, "get", R"({"key": "presentation_outline"})", "smart")["result"]["format"], "html");
}

}  // namespace
}  // namespace qv::chat::testing
