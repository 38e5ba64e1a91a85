// Acceptance of Smart slides: the canvas contract, chart initialisation, scrolling, text
// density per slide kind, the layout inspector's boxes, the accepted-slide record and where
// title and contents slides may stand. Every refusal is a 400 whose detail the model reads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "generation/smart_slide/smart_slide_layout_inspector.hpp"
#include "generation/smart_slide/smart_slide_validation.hpp"
#include "web/http_error.hpp"
#include "util/concat.hpp"

namespace qv::generation {
namespace {

// The class list the canvas contract accepts as it stands. It is the default for the slide builder
// below, and rows that need a root tag of their own wrap it in std::string, because two plain C
// strings cannot be joined with +.
constexpr const char* CANVAS = "relative h-[720px] w-[1280px] overflow-hidden";

// Builds the one-root markup that nearly every row here starts from. The attributes text goes
// straight after the closing quote of the class attribute, so it has to bring its own leading
// space, as in " data-slide-type=\"title\"". A row that changes only the classes passes "" for the
// attributes.
std::string slide(const std::string& inner, const std::string& attributes = "", const std::string& classes = CANVAS) {
  return "<section class=\"" + classes + "\"" + attributes + ">" + inner + "</section>";
}

// Makes text whose size is known in advance: n words of four letters with single spaces between
// them, so 5n - 1 characters for n of at least 1. That gives 404 characters for 81 words, 804 for
// 161 and 954 for 191, the counts the density rows expect.
std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += util::concat(i ? " " : "", "word");
  return out;
}

// The refusal's detail, or "" when accepted.
std::string refusal(const std::string& html) {
  // Only HttpError is turned into text. Another exception type escapes and fails the whole test,
  // so it cannot pass for a refusal.
  try {
    normalize_smart_slide_html(Json(html));
    return "";
  } catch (const web::HttpError& e) {
    // Checked here so that each refused row also proves its status. The check is non-fatal, so the
    // detail is still returned and compared with the row.
    EXPECT_EQ(e.status, 400);
    return e.detail.get<std::string>();
  }
}

// These texts are compared in full, so a change of wording in the validator has to be repeated
// here. CHART and RISKS are beginnings only: a row appends the ids of the charts, joined by
// commas, or the sentences of the layout inspector.
const std::string INVALID = "The model returned an invalid Smart slide";
const std::string BAD_CANVAS = "The model returned a Smart slide with an invalid canvas";
const std::string SCROLLING =
    "The Smart slide uses scrolling or text clipping. Refit the content inside the 1280x720 canvas without "
    "scrollbars, clamps, truncation, or ellipses.";
const std::string CHART = "The Smart slide chart canvas is missing its inline Chart.js initialization script: ";
const std::string RISKS = "The Smart slide has overflow or overlap risks: ";

// Rebuilds the density refusal from the slide type as the validator prints it, in lower case even
// where the attribute said "Title", and from the word and character counts. Rows thus pin the
// counting itself and not just the refusal.
std::string dense(const std::string& type, int w, int c) {
  return "The Smart " + type + " slide is too text-dense for its 1280x720 composition (" + std::to_string(w) +
         " words, " + std::to_string(c) +
         " characters). Shorten or reflow the copy, or redistribute it across the fixed deck without dropping "
         "important content.";
}

// Limits are tested in pairs on both sides: 80 words pass on a title slide and 81 do not, 190 pass
// on a content slide without media and 191 do not. An image lowers what a content slide may hold,
// so 161 words are refused there. The 1701 letters in a row are a single word, so only the
// character limit can refuse them.
TEST(SmartSlideValidation, RefusalsAndAcceptances) {
  const std::string chart_canvas = "<canvas id=\"chart-ab12cd\"></canvas>";
  // The id must equal the one in chart_canvas, since a script counts for a canvas only through
  // that id. The row with two further canvases reuses this script and expects just the other two
  // ids in the refusal, in document order.
  const std::string chart_script = "<script>new Chart(document.getElementById('chart-ab12cd'), {})</script>";
  // Where tags separate words, "<b>a</b>b<i>c</i>" followed by 188 words counts as a, b, c and 188
  // more, which is 191 words. The characters are 3 letters, 3 spaces and 939 for the rest, 945 in
  // all. Words in a style element count the same way, while the 300 inside a chart script do not.
  const struct {
    const char* name;
    std::string html;
    std::string detail;  // "" accepted
  } cases[] = {
      {"plain slide", slide("<h1>Hello</h1>"), ""},
      {"fenced slide", "```html\n" + slide("<h1>Hello</h1>") + "\n```", ""},
      {"upper-case tags", "<SECTION class=\"" + std::string(CANVAS) + "\"><h1>x</h1></SECTION>", ""},
      {"text before the root", "Here it is: " + slide("x"), INVALID},
      {"two roots", slide("x") + slide("y"), INVALID},
      {"root not closed", "<section class=\"" + std::string(CANVAS) + "\"><p>x</p>", INVALID},
      {"not a section", "<div class=\"" + std::string(CANVAS) + "\">x</div>", INVALID},
      {"empty", "", INVALID},
      {"canvas without overflow-hidden", slide("x", "", "relative h-[720px] w-[1280px]"), BAD_CANVAS},
      {"canvas of another size", slide("x", "", "relative h-[700px] w-[1280px] overflow-hidden"), BAD_CANVAS},
      {"chart initialised", slide(chart_canvas + chart_script), ""},
      {"chart through window.Chart",
       slide(chart_canvas + "<script>new window.Chart(document.getElementById('chart-ab12cd'), {})</script>"), ""},
      {"chart without script", slide(chart_canvas), CHART + "chart-ab12cd"},
      // The member that is no data goes, the chart stays.
      {"chart whose script reads cookies",
       slide(chart_canvas + "<script>new Chart(document.getElementById('chart-ab12cd'), {t: document.cookie})</script>"), ""},
      // A script refused whole names the reason for the model's next attempt.
      {"chart on something that is no canvas",
       slide(chart_canvas + "<script>new Chart(top, {type: 'bar'})</script>"),
       "The Smart slide's chart script for chart-ab12cd was not kept: `new Chart(top, {type: 'bar'})` was left out: `top` is "
       "not a canvas of the slide found by its id; the script creates no chart on a canvas of the slide. Write each chart "
       "as new Chart(document.querySelector('#<id>'), { ...plain data... })."},
      {"two charts, one script",
       slide(chart_canvas + "<canvas id=\"chart-ffffff\"></canvas>" + chart_script + "<canvas id=\"chart-000000\"></canvas>"),
       CHART + "chart-ffffff, chart-000000"},
      {"line clamp anywhere", slide("<p class=\"line-clamp-3\">x</p>"), SCROLLING},
      {"truncate", slide("<p class=\"text-lg truncate\">x</p>"), SCROLLING},
      {"inline overflow-y auto", slide("<div style=\"overflow-y: auto\">x</div>"), SCROLLING},
      {"overflow-x-scroll class", slide("<div class=\"overflow-x-scroll\">x</div>"), SCROLLING},
      {"overflow-hidden on the root alone", slide("<p>x</p>"), ""},
      {"title slide of 80 words", slide(words(80), " data-slide-type=\"title\""), ""},
      {"title slide of 81 words", slide(words(81), " data-slide-type=\"title\""), dense("title", 81, 404)},
      {"title slide with an image keeps the title limit", slide("<img src=\"/a.png\">" + words(81), " data-slide-type=\"Title\""),
       dense("title", 81, 404)},
      {"content slide with an image and 161 words", slide("<img src=\"/a.png\">" + words(161)), dense("content", 161, 804)},
      {"content slide without media and 190 words", slide(words(190)), ""},
      {"content slide without media and 191 words", slide(words(191)), dense("content", 191, 954)},
      {"contents slide of 220 words", slide(words(220), " data-slide-type=\"toc\""), ""},
      {"closing slide counts as text", slide(words(191), " data-slide-type=\"closing\""), dense("closing", 191, 954)},
      {"too many characters", slide(std::string(1701, 'x')), dense("content", 1, 1701)},
      {"tags separate words", slide("<b>a</b>b<i>c</i>" + words(188)), dense("content", 191, 3 + 1 + 188 * 5 + 1)},
      {"style text counts", slide("<style>" + words(191) + "</style>"), dense("content", 191, 954)},
      {"scripts do not count",
       slide(chart_canvas + "<script>new Chart(document.getElementById('chart-ab12cd'), {d: '" + words(300) + "'})</script>"),
       ""},
      {"box inside the canvas",
       slide("<div class=\"absolute left-8 top-8 w-[400px] h-[200px]\">Text</div>"), ""},
      {"box past the right edge",
       slide("<div class=\"absolute left-[1000px] top-8 w-[400px] h-[200px]\">Text</div>"),
       RISKS + "Positioned meaningful content crosses the right slide/container boundary."},
  };
  // The row name is the only clue to which case failed, as all rows share this one line. The check
  // does not stop the loop, so one run shows every failing row.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.html), c.detail) << c.name;
}

// Cleaning comes with normalisation: an HttpError thrown here would escape and fail the test, so
// this also shows that such markup is no reason to refuse a slide.
TEST(SmartSlideValidation, DangerousPartsAreRemovedNotRefused) {
  // The link address has a leading space and mixed case, so a plain comparison with "javascript:"
  // would miss it. The link element itself is harmless and stays, without its href.
  const std::string html = slide(
      "<h1 onclick=\"alert(1)\">Title</h1><a href=\" JavaScript:alert(1)\">link</a><iframe src=\"https://x\"></iframe>"
      "<script src=\"https://x/chart.js\"></script><script>alert(1)</script>");
  const std::string cleaned = normalize_smart_slide_html(Json(html));
  // Comparing the whole string shows that the root keeps its classes and that the removed elements
  // leave no stray text behind.
  EXPECT_EQ(cleaned, slide("<h1>Title</h1><a>link</a>"));
}

// Expected boxes follow from the pixel classes. A box from 0 to 104 and one starting at 100 share
// 4 px on both axes and pass; at 105 they share 5 px and are reported. A top of 700 with a height
// of 40 ends at 740, below the 720 px canvas. A nested box is measured against its own container:
// 150 + 100 = 250 exceeds 200, though it would fit the slide.
TEST(SmartSlideLayout, Risks) {
  // Calls the inspector directly, without normalisation, so the results are bare sentences without
  // the RISKS beginning. The slide root is still needed around the fragment, as it is the outer
  // container.
  auto risks = [](const std::string& inner) { return inspect_smart_slide_layout(slide(inner)); };
  const std::string overlap =
      "Absolutely positioned sibling content boxes overlap; reflow them with flex/grid and explicit gaps.";
  const struct {
    const char* name;
    std::string inner;
    // The full list in order, so an extra or doubled risk fails the row too. An empty list means
    // the layout is accepted.
    std::vector<std::string> expected;
  } cases[] = {
      {"flow layout has no risk", "<div class=\"flex gap-4\"><p>a</p><p>b</p></div>", {}},
      {"overlap of exactly 4 px passes",
       "<p class=\"absolute left-0 top-0 w-[104px] h-[104px]\">a</p><p class=\"absolute left-[100px] top-[100px] "
       "w-[100px] h-[100px]\">b</p>",
       {}},
      {"overlap of 5 px fails",
       "<p class=\"absolute left-0 top-0 w-[105px] h-[105px]\">a</p><p class=\"absolute left-[100px] top-[100px] "
       "w-[100px] h-[100px]\">b</p>",
       {overlap}},
      {"decorative layer is never a risk",
       "<div aria-hidden=\"true\" class=\"absolute\"><p class=\"absolute -mt-4\">deco</p></div>", {}},
      {"data-decorative layer likewise", "<div data-decorative=\"TRUE\" class=\"absolute left-[2000px]\">x</div>", {}},
      {"empty positioned box is not meaningful", "<div class=\"absolute\"></div>", {}},
      {"incomplete box",
       "<p class=\"absolute left-4\">a</p>",
       {"Absolutely positioned meaningful content is missing a complete pixel box; use flex/grid or provide "
        "left/top/width/height."}},
      {"box from inline pixels and the right edge",
       "<p style=\"position: absolute; right: 10px; top: 0px; width: 100px; height: 50px\">a</p>", {}},
      {"width from both edges", "<p class=\"absolute inset-0\">a</p>", {}},
      {"off the bottom",
       "<p class=\"absolute left-0 top-[700px] w-full h-[40px]\">a</p>",
       {"Positioned meaningful content crosses the bottom slide/container boundary."}},
      {"negative top", "<p class=\"absolute left-0 top-[-10px] w-10 h-10\">a</p>",
       {"Positioned meaningful content has invalid or off-canvas geometry."}},
      {"negative margin", "<p class=\"-mt-4\">a</p>",
       {"Meaningful content uses a negative margin or translation that can overlap nearby content."}},
      {"negative translation inline", "<p style=\"transform: translateY(-20px)\">a</p>",
       {"Meaningful content uses a negative margin or translation that can overlap nearby content."}},
      {"nested hidden overflow with text", "<div class=\"overflow-hidden\"><p>a</p></div>",
       {"A nested container hides text overflow instead of fitting all text visibly."}},
      {"nested hidden overflow around a picture only", "<div class=\"overflow-hidden\"><img src=\"/a.png\"></div>", {}},
      {"child box inside its container",
       "<div class=\"absolute left-0 top-0 w-[200px] h-[200px]\"><p class=\"absolute left-[150px] top-0 w-[100px] "
       "h-10\">a</p></div>",
       {"Positioned meaningful content crosses the right slide/container boundary."}},
  };
  for (const auto& c : cases) EXPECT_EQ(risks(c.inner), c.expected) << c.name;
}

// The title comes from the trimmed attribute, then from the first heading in document order
// whatever its level, so an h2 before an h1 wins, and its inner tags are dropped. A blank
// attribute counts as absent.
TEST(SmartSlideRecord, TitleTypeAndNote) {
  const struct {
    const char* name;
    std::string html;
    // Zero-based, while the fallback title counts from one: index 4 gives "Slide 5".
    int index;
    std::string title, type;
  } cases[] = {
      {"title attribute", slide("<h1>Heading</h1>", " data-slide-title=\"  Given  \" data-slide-type=\"TOC\""), 0, "Given",
       "toc"},
      {"first heading", slide("<p>x</p><h2>The <b>second</b> level</h2><h1>later</h1>"), 3, "The second level", "content"},
      {"numbered when nothing else", slide("<p>x</p>", " data-slide-title=\" \""), 4, "Slide 5", "content"},
  };
  for (const auto& c : cases) {
    const SmartSlide s = _slide_from_html(Json(c.html), c.index);
    EXPECT_EQ(s.title, c.title) << c.name;
    EXPECT_EQ(s.slide_type, c.type) << c.name;
    // Markup alone never fills the note in these rows; it starts out empty.
    EXPECT_EQ(s.speaker_note, "") << c.name;
  }
}

TEST(SmartSlidePosition, TitleAndContents) {
  // The two flags say whether the deck is meant to have a title slide and a contents slide. An
  // empty result means the position was accepted.
  auto detail = [](const std::string& type, int index, bool title, bool toc) -> std::string {
    try {
      // Filled by position, with the slide type as the fourth member. Reordering the string
      // members of SmartSlide would still compile here but test something else.
      _validate_slide_position(SmartSlide{"t", "", "", type}, index, title, toc);
      return "";
    } catch (const web::HttpError& e) {
      return e.detail.get<std::string>();
    }
  };
  EXPECT_EQ(detail("title", 0, true, true), "");
  EXPECT_EQ(detail("toc", 1, true, true), "");
  EXPECT_EQ(detail("content", 2, true, true), "");
  // Without a title slide the contents slide moves up from index 1 to index 0, and the longer type
  // name is accepted as well as "toc".
  EXPECT_EQ(detail("table_of_contents", 0, false, true), "");
  EXPECT_EQ(detail("content", 0, true, true), "The first Smart slide must be a title slide");
  EXPECT_EQ(detail("content", 1, true, true), "The Smart table of contents is missing");
  EXPECT_EQ(detail("title", 2, true, true), "The model repeated the Smart title slide");
  // A title slide in a deck that should have none gets the same text as a repeated one, even at
  // index 0.
  EXPECT_EQ(detail("title", 0, false, false), "The model repeated the Smart title slide");
  EXPECT_EQ(detail("toc", 3, true, true), "The model repeated the Smart table of contents");
  EXPECT_EQ(detail("toc", 1, true, false), "The model repeated the Smart table of contents");
}

}  // namespace
}  // namespace qv::generation
