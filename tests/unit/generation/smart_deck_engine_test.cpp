// The Smart deck engine against a scripted model: slide blocks cut out of the stream wherever
// the chunks split them, continuation attempts after a break or a rejected slide, the final
// failures after eight attempts, and saved slides that need no model call.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <tuple>

#include <nlohmann/json.hpp>

#include "core/streams/sse_stream.hpp"
#include "generation/smart_deck/smart_deck_engine.hpp"
#include "generation/smart_deck/smart_deck_parsing.hpp"
#include "generation/smart_deck/smart_slide_markers.hpp"
#include "llm/llm_error.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::generation {
namespace {

// The canvas classes a slide must carry to be accepted; the rejected slides below leave out
// `overflow-hidden`.
constexpr const char* ENGINE_CANVAS = "relative h-[720px] w-[1280px] overflow-hidden";

// The type ends up in `data-slide-type`, and the parser takes the slide's title from the `h2`,
// which is how the tests tell slides apart.
std::string engine_slide(const std::string& type, const std::string& heading) {
  return "<section data-slide-type=\"" + type + "\" class=\"" + ENGINE_CANVAS + "\"><div class=\"flex flex-col p-16\"><h2>" +
         heading + "</h2><p>Some text for " + heading + ".</p></div></section>";
}

std::string block(const std::string& html) { return "<!-- SLIDE_START -->\n" + html + "\n<!-- SLIDE_END -->\n"; }

// A deck answer: the title marker and one block per slide; the first is a title slide when
// `first` is 0 (the deck's first position).
std::string deck(int first, int count, const std::string& title = "Bees") {
  std::string out = "<!-- PRESENTATION_TITLE: " + title + " -->\n";
  // Positions count from the start of the deck, so `deck(3, 2)` gives the content slides "Heading
  // 4" and "Heading 5" and no title slide.
  for (int i = first; i < first + count; ++i)
    out += block(engine_slide(i == 0 ? "title" : "content", "Heading " + std::to_string(i + 1)));
  return out;
}

// Pieces of 1 to 9 bytes are shorter than any marker, so every marker is spread over several
// chunks. The seed makes a failing split repeatable.
std::vector<std::string> random_split(const std::string& text, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> size(1, 9);
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    // The last piece is cut to what is left, so joining the pieces gives the text back.
    const size_t n = std::min(size(rng), text.size() - at);
    out.push_back(text.substr(at, n));
    at += n;
  }
  return out;
}

// The user message is expected second, after the system message; `at` throws if the list is
// shorter.
std::string user_text(const std::vector<llm::Message>& messages) {
  std::string out;
  for (const auto& part : std::get<llm::UserMessage>(messages.at(1)).parts)
    if (auto* t = std::get_if<llm::TextPart>(&part)) out += t->text;
  return out;
}

// One scripted call: the content chunks it streams, then how it ends.
struct ScriptedCall {
  std::vector<std::string> chunks;
  bool completes = true;  // false: the call breaks off with a model error after the chunks
  std::optional<std::string> finish_reason = "stop";
};

// The model: answers each call with the next script entry (the last one repeats) and keeps the
// user message of every call.
struct ScriptedModel {
  std::deque<ScriptedCall> script;
  std::vector<std::string> prompts;
  int made = 0;

  std::function<SmartDeckModel()> factory() {
    // Both this lambda and the stream inside it capture `this`, so the ScriptedModel must outlive
    // the run. `made` counts factory calls and `prompts` counts model calls, which lets a test
    // tell "never built" from "never asked".
    return [this] {
      ++made;
      SmartDeckModel model;
      model.model = "fake-model";
      model.stream = [this](const std::vector<llm::Message>& messages,
                            const std::function<void(const llm::StreamEvent&)>& on_event) {
        prompts.push_back(user_text(messages));
        // Copied, not referenced, because `pop_front` would destroy the entry while it is being
        // streamed. The script must hold at least one entry by now: `back()` on an empty deque is
        // undefined.
        const ScriptedCall call = script.size() > 1 ? script.front() : script.back();
        if (script.size() > 1) script.pop_front();
        std::string text;
        for (const auto& chunk : call.chunks) {
          text += chunk;
          on_event(llm::ContentEvent{chunk});
        }
        // The chunks have already been delivered and no completion event follows, just as when a
        // connection drops halfway through an answer.
        if (!call.completes) throw llm::LlmError(502, "upstream connection reset");
        llm::CompletionEvent done;
        done.content = text;
        done.finish_reason = call.finish_reason;
        on_event(done);
      };
      return model;
    };
  }
};

SmartDeckRequest request_for(int n_slides) {
  SmartDeckRequest request;
  request.prompt.content = "Bees";
  request.prompt.n_slides = n_slides;
  return request;
}

// Collects what the engine reports. The callbacks write into this object, so it must stay alive
// for the whole run.
struct Seen {
  std::vector<int> positions;
  std::vector<int> retries;
  std::vector<std::string> retry_texts;
  SmartDeckCallbacks callbacks() {
    SmartDeckCallbacks c;
    c.on_slide = [this](int position, const SmartSlide&) { positions.push_back(position); };
    c.on_retry = [this](int position, const std::string& text) {
      retries.push_back(position);
      retry_texts.push_back(text);
    };
    return c;
  }
};

// Returns 0 when nothing is thrown and leaves `detail` as it was. Exceptions other than HttpError
// pass through to the test.
int status_of(const std::function<void()>& run, std::string* detail = nullptr) {
  try {
    run();
  } catch (const web::HttpError& e) {
    if (detail) *detail = e.detail.get<std::string>();
    return e.status;
  }
  return 0;
}

TEST(SmartSlideStreamParser, BlocksComeOutWhereverTheChunksSplitThem) {
  const std::string answer = deck(0, 4);
  // The answer parsed in one go is the reference for every split below.
  const auto whole = parse_smart_presentation_html(answer, 4, true, false, 0);
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SmartSlideStreamParser parser;
    std::vector<SmartSlide> got;
    for (const auto& chunk : random_split(answer, seed)) {
      auto blocks = parser.feed(chunk);
      ASSERT_FALSE(blocks.failure) << seed;
      for (auto& s : blocks.slides) got.push_back(std::move(s));
    }
    ASSERT_EQ(got.size(), 4u) << seed;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].html, whole.slides[i].html) << seed;
    // The buffer keeps all the text fed so far, including blocks already handed out.
    EXPECT_EQ(parser.buffer(), answer);
  }
}

TEST(SmartSlideStreamParser, MarkersInAnyCaseAndSpacing) {
  SmartSlideStreamParser parser;
  // The second block is still open when this feed ends, so only "A" comes out; "B" follows with
  // the feed that closes it.
  auto blocks = parser.feed("<!--slide_start-->" + engine_slide("title", "A") + "<!--   Slide_End \n-->" + "<!-- SLIDE_START -->" +
                            engine_slide("content", "B"));
  ASSERT_EQ(blocks.slides.size(), 1u);
  EXPECT_EQ(blocks.slides[0].title, "A");
  blocks = parser.feed("<!-- SLIDE_END -->");
  ASSERT_EQ(blocks.slides.size(), 1u);
  EXPECT_EQ(blocks.slides[0].title, "B");
  // The count covers all feeds, not just the last one.
  EXPECT_EQ(parser.slide_count(), 2);
}

// The marker scanner reads what a search for `<!--\s*SLIDE_(START|END)\s*-->` without regard to
// case finds, in one pass, whether the text comes whole or one byte at a time.
TEST(SlideMarkerScanner, FindsWhatTheMarkerPatternFindsInOnePass) {
  // Besides valid spellings there are near misses: extra dashes, a split or overlong word, and a
  // marker that starts inside an unfinished one. The scanner must drop a failed start without
  // swallowing the valid marker after it.
  const std::string cases[] = {
      "<!--slide_start-->", "<!--   Slide_End \n-->", "<!--\tSLIDE_START\r\n-->x", "a<<!--SLIDE_END-->b",
      "<!--SLIDE_STARTX-->", "<!-- SLIDE_START --->", "<!--- SLIDE_END -->", "<!-- SLIDE_ START -->",
      "<!-- SLIDE_END ->", "<!-- SLIDE_END -- >", "<!- SLIDE_END -->", "<!-- SLIDE_END <!-- SLIDE_START -->",
      "<!-- SLIDE_STAR -->", "<!-- SLIDE_ENDS -->", "<!---->", "<!-- -->", "<!-- SLIDE_END --><!--SLIDE_START-->",
      "<!-- PRESENTATION_TITLE: x --><!-- SLIDE_START -->",
  };
  const auto& pattern = util::cached_regex(R"(<!--\s*SLIDE_(START|END)\s*-->)", util::REGEX_IGNORECASE);
  for (const auto& text : cases) {
    // Each entry is whether it is a start marker, then its begin and end offsets in the text.
    std::vector<std::tuple<bool, size_t, size_t>> expected, whole, bytewise;
    for (const auto& m : pattern.find_all(text))
      expected.emplace_back(util::utf8::ascii_lower(*m.groups[1]) == "start", m.start, m.end);
    for (const auto& m : slide_markers(text)) whole.emplace_back(m.start, m.begin, m.end);
    SlideMarkerScanner scanner;
    // The scanner remembers how far it has read, so it is given ever longer prefixes of the same
    // text, and its offsets refer to the whole. The inner loop empties it before the next byte is
    // added.
    for (size_t n = 1; n <= text.size(); ++n)
      while (auto m = scanner.next(std::string_view(text).substr(0, n))) bytewise.emplace_back(m->start, m->begin, m->end);
    EXPECT_EQ(whole, expected) << text;
    EXPECT_EQ(bytewise, expected) << text;
  }
}

TEST(SmartSlideStreamParser, RejectedBlockStaysConsumedAndEarlierSlidesOfTheFeedStay) {
  // The argument says that three slides of the deck come before this parser's first block.
  SmartSlideStreamParser parser(3);
  const std::string bad = "<section class=\"relative h-[720px] w-[1280px]\"><h2>X</h2></section>";
  // All three blocks arrive in one feed, which stops at the bad one. The failure is returned as a
  // stored exception and not thrown, because a throw would lose the slide accepted just before it.
  auto blocks = parser.feed(block(engine_slide("content", "Kept")) + block(bad) + block(engine_slide("content", "After")));
  ASSERT_EQ(blocks.slides.size(), 1u);
  EXPECT_EQ(blocks.slides[0].title, "Kept");
  ASSERT_TRUE(blocks.failure);
  EXPECT_EQ(status_of([&] { std::rethrow_exception(blocks.failure); }), 400);
  // The next feed goes on after the rejected block.
  blocks = parser.feed("");
  ASSERT_EQ(blocks.slides.size(), 1u);
  EXPECT_EQ(blocks.slides[0].title, "After");
  // A slide without a heading or title is named after its deck position.
  blocks = parser.feed(block("<section class=\"" + std::string(ENGINE_CANVAS) + "\"><p>plain</p></section>"));
  ASSERT_EQ(blocks.slides.size(), 1u);
  // Three slides before, then "Kept" is 4, the rejected block 5, "After" 6 and this one 7: a
  // rejected block uses up a position too.
  EXPECT_EQ(blocks.slides[0].title, "Slide 7");
}

// A block longer than any slide is refused in the feed that takes it past the limit, before its
// end marker (which may never come); the slides before it stay, and the answer given whole is
// refused the same way.
TEST(SmartSlideStreamParser, ABlockPastTheLengthLimitIsRefusedBeforeItEnds) {
  SmartSlideStreamParser parser;
  auto blocks = parser.feed("<!-- PRESENTATION_TITLE: Bees -->\n" + block(engine_slide("title", "Kept")) + "<!-- SLIDE_START -->");
  ASSERT_EQ(blocks.slides.size(), 1u);
  // No end marker is ever fed, so only the length check can stop the loop below.
  const std::string piece(4096, 'x');
  size_t fed = 0;
  // The second condition ends the loop even if the parser never refuses, so a broken limit fails
  // the test instead of hanging it.
  while (!blocks.failure && fed <= MAX_SMART_SLIDE_HTML_BYTES + piece.size()) {
    blocks = parser.feed(piece);
    fed += piece.size();
  }
  ASSERT_TRUE(blocks.failure);
  EXPECT_GT(fed, MAX_SMART_SLIDE_HTML_BYTES);
  // The refusal must come in the very feed that crosses the limit. With pieces of 4096 bytes, 122
  // pieces make 499712 and pass, and the 123rd makes 503808 and is refused.
  EXPECT_LE(fed, MAX_SMART_SLIDE_HTML_BYTES + piece.size());
  std::string detail;
  EXPECT_EQ(status_of([&] { std::rethrow_exception(blocks.failure); }, &detail), 400);
  EXPECT_EQ(detail, "The slide's HTML is longer than 500000 bytes; a slide needs some thousands");

  const std::string whole = "<!-- PRESENTATION_TITLE: Bees -->\n" + block(engine_slide("title", "A")) +
                            block(engine_slide("content", std::string(MAX_SMART_SLIDE_HTML_BYTES, 'y')));
  EXPECT_EQ(status_of([&] { parse_smart_presentation_html(whole, 2, true, false, 0); }, &detail), 400);
  EXPECT_EQ(detail, "The slide's HTML is longer than 500000 bytes; a slide needs some thousands");
}

TEST(SmartDeckParse, ShapeChecks) {
  // Some answers break more than one rule and so fix the order of the checks: "start without end"
  // has only two whole blocks for three slides, yet the unmatched marker is what gets reported.
  // "Title slide twice" has the right count, so only the repeated title can fail it.
  const struct {
    const char* name;
    std::string answer;
    int expected;
    std::string detail;  // "" parses
  } cases[] = {
      {"whole deck", deck(0, 3), 3, ""},
      {"fenced", "```html\n" + deck(0, 3) + "```", 3, ""},
      {"no title marker", block(engine_slide("title", "A")), 1, "The Smart deck title marker is missing"},
      {"empty title", "<!-- PRESENTATION_TITLE:  -->" + block(engine_slide("title", "A")), 1,
       "The Smart deck title marker is missing"},
      {"start without end", deck(0, 2) + "<!-- SLIDE_START -->" + engine_slide("content", "C"), 3,
       "The Smart slide delimiters are unmatched"},
      {"too few", deck(0, 2), 3, "The model returned 2 slides instead of 3"},
      {"title slide twice", deck(0, 1) + block(engine_slide("title", "Again")), 2, "The model repeated the Smart title slide"},
  };
  for (const auto& c : cases) {
    std::string detail;
    const int status = status_of([&] { parse_smart_presentation_html(c.answer, c.expected, true, false, 0); }, &detail);
    if (c.detail.empty()) {
      EXPECT_EQ(status, 0) << c.name << ": " << detail;
    } else {
      EXPECT_EQ(status, 400) << c.name;
      EXPECT_EQ(detail, c.detail) << c.name;
    }
  }
  EXPECT_EQ(parse_smart_presentation_html(deck(0, 2, "  Hive life "), 2, true, false, 0).title, "Hive life");
}

TEST(SmartDeckEngine, SlideCountResolution) {
  // A missing, zero or negative count becomes 8, and anything above 50 is lowered to 50 without an
  // error.
  const std::pair<std::optional<long long>, int> cases[] = {{std::nullopt, 8}, {0, 8}, {-3, 8}, {5, 5}, {50, 50}, {60, 50}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(resolve_smart_slide_count(value), expected);
}

TEST(SmartDeckEngine, ABreakAfterThreeSlidesContinuesAfterThem) {
  ScriptedModel model;
  const std::string first = deck(0, 5);
  // The search starts at "Heading 3", so it finds the start marker of the fourth block. Ten
  // characters further the text ends in `<!-- SLIDE`, leaving three complete blocks and half a
  // marker.
  const size_t cut = first.find("<!-- SLIDE_START -->", first.find("Heading 3")) + 10;  // inside block 4
  // The second answer holds just slides 4 and 5. The engine has to add them to the three it kept,
  // not start over.
  model.script = {{random_split(first.substr(0, cut), 7), false}, {random_split(deck(3, 2), 8)}};
  Seen seen;
  const SmartDeckResult result = generate_smart_presentation(request_for(5), seen.callbacks(), model.factory());

  ASSERT_EQ(result.slides.size(), 5u);
  EXPECT_EQ(seen.positions, (std::vector<int>{0, 1, 2, 3, 4}));
  // The reported position is zero-based and names the next slide still needed: three are accepted,
  // so it is 3.
  EXPECT_EQ(seen.retries, (std::vector<int>{3}));
  EXPECT_EQ(seen.retry_texts, (std::vector<std::string>{"upstream connection reset"}));
  ASSERT_EQ(model.prompts.size(), 2u);
  EXPECT_EQ(model.prompts[0].find("CONTINUATION MODE"), std::string::npos);
  const std::string& second = model.prompts[1];
  // `rfind` with position 0 can match only at the very start, so this is a starts-with check.
  EXPECT_EQ(second.rfind("Continue the presentation in one response.", 0), 0u);
  EXPECT_NE(second.find("Generate exactly 2 remaining slide blocks in this response. Slides 1-3 are already accepted."),
            std::string::npos);
  EXPECT_NE(second.find("CONTINUATION MODE"), std::string::npos);
  EXPECT_NE(second.find("- Slide 3: type=content; title=Heading 3"), std::string::npos);
  EXPECT_NE(second.find("Accepted slide 1 HTML:"), std::string::npos);
  EXPECT_NE(second.find("The prior response failed validation. Correct this before returning the next slide: upstream"),
            std::string::npos);
  EXPECT_EQ(result.slides[4].title, "Heading 5");
  EXPECT_EQ(result.title, "Bees");
  ASSERT_TRUE(result.metrics) << "the last attempt parsed whole";
}

TEST(SmartDeckEngine, ARejectedSlideIsFedBackAndTheDeckGoesOn) {
  // An empty `feedback` marks a case where the slide is accepted after cleaning and no second call
  // is made.
  const struct {
    const char* name;
    std::string bad;
    std::string feedback;
  } cases[] = {
      {"wrong canvas", "<section class=\"relative h-[720px] w-[1280px]\"><h2>X</h2></section>",
       "The model returned a Smart slide with an invalid canvas"},
      {"script and handler", "<section class=\"" + std::string(ENGINE_CANVAS) +
                                 "\" onclick=\"steal()\"><canvas id=\"chart-abc123\"></canvas><script>fetch('x')</script></section>",
       "The Smart slide's chart script for chart-abc123 was not kept: `fetch('x')` was left out"},
      {"a form", "<form><section class=\"" + std::string(ENGINE_CANVAS) + "\"><h2>Y</h2></section></form>", ""},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    const std::string answer = "<!-- PRESENTATION_TITLE: Bees -->" + block(engine_slide("title", "One")) + block(c.bad) +
                               block(engine_slide("content", "Three"));
    // The second answer supplies slides 2 and 3, as the continuation prompt asks.
    model.script = {{{answer}}, {{deck(1, 2)}}};
    Seen seen;
    SmartDeckResult result;
    std::string detail;
    const int status = status_of([&] { result = generate_smart_presentation(request_for(3), seen.callbacks(), model.factory()); }, &detail);
    if (c.feedback.empty()) {
      // The form's tags go; what stood inside is an acceptable slide.
      EXPECT_EQ(status, 0) << c.name << ": " << detail;
      EXPECT_EQ(model.prompts.size(), 1u) << c.name;
      continue;
    }
    ASSERT_EQ(status, 0) << c.name << ": " << detail;
    // Each position is reported once; the rejected slide never reached the callback.
    EXPECT_EQ(seen.positions, (std::vector<int>{0, 1, 2})) << c.name;
    ASSERT_EQ(model.prompts.size(), 2u) << c.name;
    EXPECT_NE(model.prompts[1].find("Correct this before returning the next slide: " + c.feedback), std::string::npos)
        << c.name;
    // Only slide 1 counts as accepted. "Three" was fine by itself but followed the rejected block
    // in the same answer, so it is requested again.
    EXPECT_NE(model.prompts[1].find("Slides 1-1 are already accepted."), std::string::npos) << c.name;
    EXPECT_EQ(result.slides.size(), 3u);
  }
}

TEST(SmartDeckEngine, ExtraBlocksAndAMissingTitleStillGiveTheDeck) {
  {
    ScriptedModel model;
    // Six blocks for a deck of five: the engine takes the first five and needs no retry.
    model.script = {{{deck(0, 6)}}};
    Seen seen;
    const auto result = generate_smart_presentation(request_for(5), seen.callbacks(), model.factory());
    EXPECT_EQ(result.slides.size(), 5u);
    EXPECT_EQ(model.prompts.size(), 1u) << "the five accepted slides complete the deck";
    // No metrics here, in contrast to the run above whose last attempt parsed whole.
    EXPECT_FALSE(result.metrics);
  }
  {
    ScriptedModel model;
    std::string answer = deck(0, 5);
    // Cuts just past the first `-->`, which closes the title marker; 3 is the length of that
    // closing text.
    answer = answer.substr(answer.find("-->") + 3);  // no title marker
    model.script = {{{answer}}};
    Seen seen;
    const auto result = generate_smart_presentation(request_for(5), seen.callbacks(), model.factory());
    // Without a marker, the deck takes its title from the first slide.
    EXPECT_EQ(result.title, "Heading 1");
    EXPECT_EQ(result.slides.size(), 5u);
  }
}

TEST(SmartDeckEngine, EightFailedAttemptsEndTheDeck) {
  const std::string retained = "Failed to generate the complete Smart presentation after retries; ";
  // In the second-last case one slide arrives before the connection breaks and the remaining seven
  // calls are empty, so the count in the message is 1. The last case expects the model's own
  // status, 502, to come through.
  const struct {
    const char* name;
    std::deque<ScriptedCall> script;  // the last entry repeats
    int status;
    std::string detail;  // "" any
  } cases[] = {
      {"output limit", {{{}, true, "length"}}, 422,
       "The model reached its output-token limit before producing a complete Smart slide. Increase Max output tokens "
       "in Advanced text-provider settings or reduce the slide count/reasoning effort."},
      // The last attempt's reason follows the counts: what the caller can act on.
      {"empty answer", {{{}, true, "stop"}}, 500,
       retained + "0 valid slides were retained. Last failure: LLM did not return any content"},
      {"one slide, then empty answers", {{{deck(0, 1)}, false}, {{}, true, "stop"}}, 500,
       retained + "1 valid slides were retained. Last failure: LLM did not return any content"},
      {"model errors", {{{}, false}}, 502, ""},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.script = c.script;
    Seen seen;
    std::string detail;
    EXPECT_EQ(status_of([&] { generate_smart_presentation(request_for(3), seen.callbacks(), model.factory()); }, &detail),
              c.status)
        << c.name << ": " << detail;
    if (!c.detail.empty()) {
      EXPECT_EQ(detail, c.detail) << c.name;
    }
    EXPECT_EQ(model.prompts.size(), 8u) << c.name;
    // One fewer than the calls: the eighth failure ends the deck with an error and is not
    // announced as a retry.
    EXPECT_EQ(seen.retries.size(), 7u) << c.name;
  }
}

// The open block is refused once it passes the longest slide; the rest of the answer is not read.
TEST(SmartDeckEngine, AnAnswerOfTenMegabytesWithoutAnEndMarkerIsOneFailedAttempt) {
  ScriptedModel model;
  std::vector<std::string> chunks{"<!-- PRESENTATION_TITLE: Bees -->" + block(engine_slide("title", "One")) +
                                  "<!-- SLIDE_START --><section class=\"" + ENGINE_CANVAS + "\">"};
  // The eight characters of `<p>a</p>` bring each chunk to exactly 64 KiB, so the 160 chunks make
  // 10 MiB.
  const std::string filler = std::string(64 * 1024 - 8, 'x') + "<p>a</p>";
  for (int i = 0; i < 160; ++i) chunks.push_back(filler);
  model.script = {{chunks}, {{deck(1, 1)}}};
  Seen seen;
  const auto result = generate_smart_presentation(request_for(2), seen.callbacks(), model.factory());
  EXPECT_EQ(result.slides.size(), 2u);
  EXPECT_EQ(seen.positions, (std::vector<int>{0, 1}));
  // A single retry shows that the oversized block cost one attempt. Seven fillers are 458752 bytes
  // and the eighth makes 524288, so the limit is passed early in the stream.
  ASSERT_EQ(seen.retry_texts.size(), 1u);
  EXPECT_EQ(seen.retry_texts[0], "The slide's HTML is longer than 500000 bytes; a slide needs some thousands");
}

TEST(SmartDeckEngine, SavedSlides) {
  ScriptedModel model;
  model.script = {{{deck(2, 1)}}};
  SmartDeckRequest request = request_for(3);
  request.existing_slides = {engine_slide("title", "Saved one"), engine_slide("content", "Saved two")};
  Seen seen;
  auto result = generate_smart_presentation(request, seen.callbacks(), model.factory());
  // Saved slides are not announced again; the callback sees only the new one, at position 2.
  EXPECT_EQ(seen.positions, (std::vector<int>{2}));
  EXPECT_NE(model.prompts.at(0).find("Slides 1-2 are already accepted."), std::string::npos);

  // Saved slides that reach the count need no model at all.
  ScriptedModel unused;
  // Three saved slides now fill the deck. The second model has an empty script, which works only
  // because its factory is never called.
  request.existing_slides.push_back(engine_slide("content", "Saved three"));
  result = generate_smart_presentation(request, seen.callbacks(), unused.factory());
  EXPECT_EQ(unused.made, 0);
  EXPECT_EQ(result.title, "Saved one");
  EXPECT_FALSE(result.metrics);

  // One more saved slide than the deck should have is refused, not cut down to fit.
  request.existing_slides.push_back(engine_slide("content", "Saved four"));
  std::string detail;
  EXPECT_EQ(status_of([&] { generate_smart_presentation(request, seen.callbacks(), unused.factory()); }, &detail), 500);
  EXPECT_EQ(detail, "Saved Smart presentation checkpoint has too many slides");
}

TEST(SmartDeckEngine, ADepartedClientEndsTheDeckAtOnce) {
  ScriptedModel model;
  model.script = {{random_split(deck(0, 4), 3)}};
  SmartDeckCallbacks callbacks;
  int slides = 0;
  callbacks.on_slide = [&](int, const SmartSlide&) {
    // Thrown from inside the slide callback, while the model is still streaming. The engine must
    // let it pass and not count it as a failed attempt, or it would call the model again for a
    // client that has gone.
    if (++slides == 2) throw core::SseCancelled{};
  };
  EXPECT_THROW(generate_smart_presentation(request_for(4), callbacks, model.factory()), core::SseCancelled);
  EXPECT_EQ(model.prompts.size(), 1u);
}

TEST(SmartDeckEngine, EstimatedMetricsWhileTheModelWrites) {
  // The model holds its answer back until an estimate has arrived.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<ai::calls::TextGenerationMetrics> reports;
  SmartDeckCallbacks callbacks;
  // A short interval, so that an estimate comes soon after the first chunk.
  callbacks.metrics_interval = std::chrono::milliseconds(10);
  // Reports may arrive on another thread while the stream function waits, so the list is guarded
  // and the waiter is woken each time.
  callbacks.on_metrics = [&](const ai::calls::TextGenerationMetrics& m) {
    std::lock_guard lock(mutex);
    reports.push_back(m);
    arrived.notify_all();
  };
  const std::string answer = deck(0, 2);
  const auto factory = [&] {
    SmartDeckModel model;
    model.model = "fake-model";
    model.stream = [&](const std::vector<llm::Message>&, const std::function<void(const llm::StreamEvent&)>& on_event) {
      // Only 40 characters are out when the first estimate is made; at four characters to a token
      // that gives the 10 output tokens expected below.
      on_event(llm::ContentEvent{answer.substr(0, 40)});
      {
        // The scope releases the lock before more events are sent. The metrics callback takes the
        // same mutex, so holding it any longer could block the report.
        std::unique_lock lock(mutex);
        // The predicate covers an estimate that arrived before the wait began. The 30 seconds are
        // an upper bound: without an estimate the test goes on and fails at the report count.
        arrived.wait_for(lock, std::chrono::seconds(30), [&] { return !reports.empty(); });
      }
      on_event(llm::ContentEvent{answer.substr(40)});
      llm::CompletionEvent done;
      done.content = answer;
      // Real usage from the provider replaces the estimate, so the last report gives 50 output
      // tokens, the `completion_tokens` value.
      done.usage = Json{{"prompt_tokens", 100}, {"completion_tokens", 50}, {"total_tokens", 150}};
      on_event(done);
    };
    return model;
  };
  generate_smart_presentation(request_for(2), callbacks, factory);
  std::lock_guard lock(mutex);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_TRUE(reports.front().estimated);
  EXPECT_EQ(reports.front().output_tokens, 10);
  EXPECT_FALSE(reports.front().thinking_tokens);
  EXPECT_GT(reports.front().tokens_per_second, 0);
  EXPECT_FALSE(reports.back().estimated) << "the attempt's last report is the exact one";
  EXPECT_EQ(reports.back().output_tokens, 50);
}

}  // namespace
}  // namespace qv::generation
