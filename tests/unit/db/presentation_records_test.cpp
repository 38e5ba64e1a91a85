/*
 * Checks the rules that turn loosely shaped outline JSON into bounded slide text, and the records
 * returned for an export, without any database. The tests build up from cutting text at a word
 * limit and turning a single value into text to normalising a whole payload, which combines both.
 * The record types then apply their own validation when parsed, which can refuse input that the
 * payload function would shorten. One test changes a process-wide setting and has to clear it
 * again before it ends.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/records/presentation_records.hpp"
#include "core/settings/settings.hpp"
#include "util/concat.hpp"

namespace qv::core {
namespace {

// Numbered words make a cut in the wrong place visible. The separator goes between words only, so
// words(3) is "w1 w2 w3" with nothing before or after, and 0 gives an empty string.
std::string words(int n, const std::string& sep = " ") {
  std::string out;
  for (int i = 1; i <= n; ++i) out += util::concat(i > 1 ? sep : "", "w", std::to_string(i));
  return out;
}

// Exactly 100 words with a limit of 100: the limit is inclusive, and text that needs no cut keeps
// even its leading and trailing white space.
TEST(TrimTextToWordLimit, KeepsTextWithinTheLimitByteForByte) {
  const std::string text = "  " + words(100, " \n") + "\n";
  EXPECT_EQ(trim_text_to_word_limit(text, 100), text);
}

TEST(TrimTextToWordLimit, CutsAfterTheLastAllowedWord) {
  // The 101st word goes together with the white space before it; earlier spacing stays.
  const std::string kept = "\n" + words(100, " \t");
  EXPECT_EQ(trim_text_to_word_limit(kept + "  \n w101 w102 ", 100), kept);
}

TEST(TrimTextToWordLimit, CountsUnicodeWhiteSpaceAndMarkdownMarkers) {
  // "## Title" is two words; U+3000 and U+00A0 separate words; "é" is one code point, not two bytes.
  EXPECT_EQ(trim_text_to_word_limit("## Title more", 2), "## Title");
  // Three words with a limit of two: the cut falls before U+00A0, and the U+3000 between the kept
  // words stays as it was.
  EXPECT_EQ(trim_text_to_word_limit("été\u3000deux\u00a0trois", 2), "été\u3000deux");
  // A zero-width joiner is not white space: one word.
  EXPECT_EQ(trim_text_to_word_limit("a\u200db c", 1), "a\u200db");
}

// Zero and negative limits behave alike and are not treated as "no limit".
TEST(TrimTextToWordLimit, NonPositiveLimitGivesEmptyText) {
  EXPECT_EQ(trim_text_to_word_limit("", 0), "");
  EXPECT_EQ(trim_text_to_word_limit("a b", 0), "");
  EXPECT_EQ(trim_text_to_word_limit("a b", -3), "");
}

// Text passes without added quotes, null becomes empty and booleans are capitalised. Objects and
// lists become one line of JSON with a space after each comma and colon, with key order kept and
// "é" unescaped.
TEST(NormalizeOutlineContent, GivesTextForEveryKindOfValue) {
  const struct {
    Json value;
    std::string expected;
  } cases[] = {
      {nullptr, ""},
      {"text stays", "text stays"},
      {42, "42"},
      {2.5, "2.5"},
      {1e-05, "1e-05"},
      {true, "True"},
      {false, "False"},
      {Json::parse(R"({"b": 1, "a": "é"})"), R"({"b": 1, "a": "é"})"},
      {Json::parse("[1, 2]"), "[1, 2]"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_outline_content(c.value), c.expected) << c.value.dump();
}

// A bare value is wrapped in an object with a content member, while an item that is already an
// object keeps its other members, such as note. The second argument is the largest number of
// slides.
TEST(NormalizeOutlinePayload, NormalisesItemsAndKeepsOtherMembers) {
  const Json payload = Json::parse(R"({"slides": ["first", {"content": null, "note": 1}, 7], "title": "T"})");
  EXPECT_EQ(normalize_outline_payload(payload, 50),
            Json::parse(R"({"slides": [{"content": "first"}, {"content": "", "note": 1}, {"content": "7"}],
                            "title": "T"})"));
  // The input is not changed.
  EXPECT_EQ(payload["slides"][0], "first");
}

// When the text holds an object, its inner slides list is lifted out and replaces the text, while
// the outer title stays. Text that parses to a mere JSON string counts as unusable and is left
// alone.
TEST(NormalizeOutlinePayload, ParsesSlidesGivenAsJsonText) {
  const Json from_object = normalize_outline_payload(
      Json{{"slides", R"({"slides": [{"content": "one", "x": true}]})"}, {"title", "kept"}}, 50);
  EXPECT_EQ(from_object, Json::parse(R"({"slides": [{"content": "one", "x": true}], "title": "kept"})"));
  EXPECT_EQ(normalize_outline_payload(Json{{"slides", R"(["a", "b"])"}}, 50),
            Json::parse(R"({"slides": [{"content": "a"}, {"content": "b"}]})"));
  // Text that is not JSON, and values that are neither list nor text, pass unchanged.
  for (const Json& unchanged : {Json{{"slides", "not json"}}, Json{{"slides", 5}}, Json{{"slides", "\"just text\""}},
                                Json{{"title", "no slides"}}})
    EXPECT_EQ(normalize_outline_payload(unchanged, 50), unchanged);
}

// Of the items s0 to s59 the last ten are dropped, so index 49 holds s49. The literal 50 also pins
// the value of the constant.
TEST(NormalizeOutlinePayload, KeepsTheFirstMaxSlidesItems) {
  Json payload{{"slides", Json::array()}};
  for (int i = 0; i < 60; ++i) payload["slides"].push_back(util::concat("s", std::to_string(i)));
  const Json out = normalize_outline_payload(payload, MAX_NUMBER_OF_SLIDES);
  ASSERT_EQ(out["slides"].size(), 50u);
  EXPECT_EQ(out["slides"][49]["content"], "s49");
}

// The input is built from the limit itself, five words over it, so the test holds whatever the
// limit is.
TEST(NormalizeOutlinePayload, TrimsItemContentToTheWordLimit) {
  const Json out = normalize_outline_payload(Json{{"slides", {words(max_outline_content_words() + 5)}}}, 50);
  EXPECT_EQ(out["slides"][0]["content"], words(max_outline_content_words()));
}

// Slides are numbered from 1 and each content line ends with a space before its newline; the
// comparison is exact, so both count.
TEST(PresentationOutlineModel, ToStringIsThePromptText) {
  const auto outline = records::parse<PresentationOutlineModel>(Json::parse(R"({"slides": [{"content": "A"}, {"content": "B"}]})"));
  EXPECT_EQ(outline.to_string(), "## Slide 1:\n  - Content: A \n## Slide 2:\n  - Content: B \n");
  EXPECT_EQ(PresentationOutlineModel{}.to_string(), "");
}

// Parsing accepts a number or null as content but not an item without the member. A list of 51
// items is refused here, whereas normalize_outline_payload cuts it to the maximum.
TEST(PresentationOutlineModel, ValidationNormalisesContentAndLimitsTheList) {
  const auto outline = records::parse<PresentationOutlineModel>(Json::parse(R"({"slides": [{"content": 3}, {"content": null}]})"));
  EXPECT_EQ(outline.slides[0].content, "3");
  EXPECT_EQ(outline.slides[1].content, "");
  Json too_long{{"slides", Json::array()}};
  for (int i = 0; i < 51; ++i) too_long["slides"].push_back({{"content", "x"}});
  EXPECT_THROW(records::parse<PresentationOutlineModel>(too_long), records::ValidationError);
  EXPECT_THROW(records::parse<PresentationOutlineModel>(Json::parse(R"({"slides": [{}]})")), records::ValidationError);
}

// The word limit is part of the description, so the expected text is put together at run time.
TEST(PresentationOutlineModel, SchemaCarriesTheDescriptions) {
  const Json schema = records::json_schema<PresentationOutlineModel>();
  EXPECT_EQ(schema["properties"]["slides"]["description"], "List of slide outlines");
  EXPECT_EQ(schema["properties"]["slides"]["maxItems"], 50);
  EXPECT_EQ(schema["$defs"]["SlideOutlineModel"]["properties"]["content"]["description"],
            "Audience-facing Markdown content and data for the finished slide; never slide-creation commands, "
            "visual/layout configuration, styling notes, or model instructions. Maximum " +
                std::to_string(max_outline_content_words()) + " words.");
  EXPECT_EQ(records::json_schema<PresentationStructureModel>()["properties"]["slides"]["description"],
            "List of slide layout indexes");
}

TEST(GetMaxOutlineWords, ReadsTheSettingAndRefusesBadValues) {
  settings::unset("MAX_OUTLINE_WORDS");
  EXPECT_EQ(get_max_outline_words(), 100);
  // Empty or blank text counts as not set and gives 100, and spaces around a number are ignored.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, int>>{{"", 100}, {"  ", 100}, {" 250 ", 250}, {"7", 7}}) {
    settings::set("MAX_OUTLINE_WORDS", text);
    EXPECT_EQ(get_max_outline_words(), expected) << text;
  }
  // The whole text must be a number above zero, so "10 words" fails despite its valid start.
  for (const std::string bad : {"abc", "0", "-5", "1.5", "10 words"}) {
    settings::set("MAX_OUTLINE_WORDS", bad);
    // Catching by hand allows the message to be compared as well; the failure line is reached only
    // when nothing was thrown.
    try {
      get_max_outline_words();
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "MAX_OUTLINE_WORDS must be a positive integer");
    }
  }
  // The last bad value is still set at this point and would make later calls throw.
  settings::unset("MAX_OUTLINE_WORDS");
}

// The id arrives as 32 upper-case digits and is stored in lower case with hyphens. The edit path
// is built from that normalised form, not from the input.
TEST(ExportResults, NormaliseTheIdAndBuildTheEditPath) {
  const auto exported = records::parse<PresentationAndPath>(
      Json::parse(R"({"presentation_id": "0123456789ABCDEF0123456789ABCDEF", "path": "/x.pptx"})"));
  EXPECT_EQ(exported.presentation_id, "01234567-89ab-cdef-0123-456789abcdef");
  const auto full = PresentationPathAndEditPath::from(exported);
  EXPECT_EQ(records::dump(full), Json::parse(R"({"presentation_id": "01234567-89ab-cdef-0123-456789abcdef",
      "path": "/x.pptx", "edit_path": "/presentation?id=01234567-89ab-cdef-0123-456789abcdef"})"));
  EXPECT_THROW(records::parse<PresentationAndPath>(Json::parse(R"({"presentation_id": "nope", "path": "p"})")),
               records::ValidationError);
}

}  // namespace
}  // namespace qv::core
