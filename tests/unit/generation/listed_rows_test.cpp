// The deck list writes each deck and slide itself: its bytes must be those of the records' own
// compact form, which a deck's page shows, for every value a row can hold.
#include "generation/records_api/listed_rows.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <vector>

#include "core/db/table.hpp"
#include "generation/presentation_with_slides.hpp"
#include "json/parse.hpp"
#include "json/writers.hpp"
#include "util/concat.hpp"

namespace qv::generation::listed_rows_test {

using core::db::CellView;
using core::db::PresentationModel;
using core::db::SlideModel;

// Compares the list's writers, which append a slide or deck straight from its stored column texts,
// with a reference that reads the same texts into the model and dumps its record. The cases
// therefore keep JSON columns as text beside the model: cell hands them to the writer, while
// read_back and record_form build the expected bytes. Later tests repeat decks per slide and feed
// in damaged or too deeply nested text.
CellView cell(const std::optional<std::string>& text) { return text ? CellView(*text) : std::nullopt; }

// The stored text of a value, as the server writes JSON columns.
std::optional<std::string> stored(const Json& value) {
  // A JSON null becomes an absent cell, not the text "null".
  if (value.is_null()) return std::nullopt;
  return json::dumps_spaced(value);
}

// What a whole row's read makes of a stored text (text that is not JSON kept as a string).
Json read_back(const std::optional<std::string>& text) {
  Json value;
  core::db::detail::from_cell(value, text, core::db::ColumnType::json);
  return value;
}

// The spaces after \x01 and \xff are needed: a hex escape takes all the hex digits that follow,
// and the b of "bad" or "byte" is one.
const std::string AWKWARD = "Été 🚀 \u2028 \"quoted\" \\ tab\t \x01 bad \xff byte";

// The three texts stand in for the slide's own JSON members, which stay unset until record_form
// fills them in a copy.
struct SlideCase {
  SlideModel slide;
  std::optional<std::string> content, properties, ui;
};

// The order matters: the damaged-text test takes case 1, which has all three JSON texts, as its
// sound starting point.
std::vector<SlideCase> slide_cases() {
  std::vector<SlideCase> cases;
  SlideModel plain;
  plain.presentation = core::new_uuid();
  plain.layout_group = "general";
  plain.layout = "general:title";
  cases.push_back({plain, stored(Json::object()), std::nullopt, std::nullopt});
  SlideModel awkward = plain;
  awkward.layout = AWKWARD;
  awkward.index = -3;
  awkward.html_content = util::concat("<p>", AWKWARD, "</p>");
  awkward.speaker_note = "";
  cases.push_back({awkward, stored({{"title", AWKWARD}, {"ratio", 25.0}, {"tiny", 1e-05}, {"big", 9223372036854775807LL}}),
                   stored({{"zoom", 1.5}}), stored({{"elements", {{{"x", 0.1}, {"y", -7}}}}})});
  // Text in another form than the server writes is shown as the value it holds.
  cases.push_back({plain, R"(  {"t" : "\ud83d\ude00", "n": -0, "k": 1, "k": 2})", "[1.50,1E3]", R"({"a":"\u00e9\/"})"});
  return cases;
}

std::string record_form(const SlideCase& c) {
  SlideModel slide = c.slide;
  slide.content = read_back(c.content);
  slide.properties = read_back(c.properties);
  slide.ui = read_back(c.ui);
  return json::dumps_compact(records::dump(SlideRecord::from(slide)), /*ensure_ascii=*/false);
}

TEST(ListedRows, SlideIsWrittenInItsRecordsForm) {
  for (const auto& c : slide_cases()) {
    std::string out = "[";
    // The cells go in the order content, properties, ui. A result of nullopt means that no member
    // was damaged.
    EXPECT_EQ(append_listed_slide(out, c.slide, {cell(c.content), cell(c.properties), cell(c.ui)}), std::nullopt);
    EXPECT_EQ(out, util::concat("[", record_form(c)));
  }
}

struct DeckCase {
  PresentationModel deck;
  std::optional<std::string> fonts, theme, design_ids;
};

// As with the slides, case 1 has all its JSON texts set and is the base of the damaged-text test.
std::vector<DeckCase> deck_cases() {
  std::vector<DeckCase> cases;
  PresentationModel plain;
  plain.version = "v2-standard";
  plain.language = "English";
  cases.push_back({plain, std::nullopt, std::nullopt, std::nullopt});
  PresentationModel full = plain;
  full.version = "";
  full.content = AWKWARD;
  full.n_slides = 12;
  full.title = AWKWARD;
  full.tone = "professional";
  full.verbosity = "standard";
  full.generation_mode = "smart";
  // The first time has a fraction of 123456 microseconds and the second falls on a whole second,
  // so both timestamp forms are compared.
  full.created_at = core::db::Timestamp(std::chrono::microseconds(1'700'000'000'123'456));
  full.updated_at = core::db::Timestamp(std::chrono::microseconds(1'700'000'000'000'000));
  cases.push_back({full, stored({{"textFont", {{"name", "Inter"}}}}), stored({{"name", "Midnight"}, {"scale", 0.75}}),
                   stored(Json::array({1, 2}))});
  PresentationModel no_mode = plain;
  no_mode.generation_mode = "";
  // The design ids are stored with spaces and must come out compact, as [3].
  cases.push_back({no_mode, "{\"a\":1}", std::nullopt, "[ 3 ]"});
  return cases;
}

std::string record_form(const DeckCase& c, const std::vector<SlideModel>& slides) {
  PresentationModel deck = c.deck;
  deck.fonts = read_back(c.fonts);
  deck.theme = read_back(c.theme);
  deck.community_design_ids = read_back(c.design_ids);
  return json::dumps_compact(presentation_with_slides_json(deck, slides), /*ensure_ascii=*/false);
}

TEST(ListedRows, DeckIsWrittenInItsRecordsFormOncePerListedSlide) {
  const auto slides = slide_cases();
  std::vector<std::string> slide_texts;
  std::vector<std::string_view> views;
  for (const auto& c : slides) {
    append_listed_slide(slide_texts.emplace_back(), c.slide, {cell(c.content), cell(c.properties), cell(c.ui)});
  }
  // Views are taken once all the texts are in place. Taken during the loop above, they could
  // dangle when slide_texts grows and moves its strings.
  for (const auto& text : slide_texts) views.push_back(text);
  for (const auto& c : deck_cases()) {
    const StoredDeckJson json{cell(c.fonts), cell(c.theme), cell(c.design_ids)};
    std::string out = "[";
    // With nullopt instead of a span, the deck is written once with an empty slide list.
    EXPECT_EQ(append_listed_deck(out, c.deck, json, std::nullopt, "", ","), std::nullopt);
    EXPECT_EQ(out, util::concat("[", record_form(c, {})));

    out = "[";
    // Three slides give three copies of the deck, one slide in each, joined by the separator. The
    // semicolon here shows that the argument is used rather than a fixed comma.
    EXPECT_EQ(append_listed_deck(out, c.deck, json, std::span<const std::string_view>(views), "", ";"), std::nullopt);
    std::string expected = "[";
    for (size_t i = 0; i < slides.size(); ++i) {
      SlideModel slide = slides[i].slide;
      slide.content = read_back(slides[i].content);
      slide.properties = read_back(slides[i].properties);
      slide.ui = read_back(slides[i].ui);
      expected += util::concat(i ? ";" : "", record_form(c, {slide}));
    }
    EXPECT_EQ(out, expected);

    out = "[x";
    // An empty span differs from nullopt: nothing is appended, not even the comma passed as the
    // prefix.
    EXPECT_EQ(append_listed_deck(out, c.deck, json, std::span<const std::string_view>(), ",", ","), std::nullopt);
    EXPECT_EQ(out, "[x") << "a deck with no slide to list is not listed";
  }
}

// Damaged stored text, and text nested deeper than any reader of the system accepts (which no
// writer may recurse through), name their member and are written as a string of their text, as a
// whole row's read (and so the deck's page) shows them: the row stays in its owner's list.
TEST(ListedRows, DamagedOrTooDeepStoredTextIsListedAsItsTextAndNamed) {
  const std::string deep_spaced = std::string(200000, '[') + std::string(200000, ']');
  std::string deep_other = "[ ";
  for (int i = 0; i < 200000; ++i) deep_other += "[ ";
  // Runs once more than the loop above, to close the bracket that deep_other starts with: 200001
  // opened, 200001 closed.
  for (int i = 0; i <= 200000; ++i) deep_other += "] ";
  // The empty text counts as damaged too; it is not taken for an absent cell.
  const std::array<std::string, 5> damaged = {"[1, 2", "{\"name\": \"cut", "", deep_spaced, deep_other};
  SlideCase slide = slide_cases()[1];
  DeckCase deck = deck_cases()[1];
  for (const auto& text : damaged) {
    // Cut to 20 characters because the deep texts run to 400000 and more.
    SCOPED_TRACE(text.substr(0, 20));
    SlideCase broken_ui = slide;
    broken_ui.ui = text;
    std::string out = "[kept";
    // The text already in the output must survive a damaged member.
    EXPECT_EQ(append_listed_slide(out, slide.slide, {cell(slide.content), cell(slide.properties), CellView(text)}),
              std::optional<std::string_view>("ui"));
    EXPECT_EQ(out, util::concat("[kept", record_form(broken_ui)));

    SlideCase broken_both = slide;
    broken_both.content = text;
    broken_both.ui = text;
    out.clear();
    EXPECT_EQ(append_listed_slide(out, slide.slide, {CellView(text), cell(slide.properties), CellView(text)}),
              std::optional<std::string_view>("content"))
        << "the first damaged member is named";
    EXPECT_EQ(out, record_form(broken_both));

    DeckCase broken_theme = deck;
    broken_theme.theme = text;
    // Two slides make the deck appear twice, so the damaged theme must be written as a string in
    // both copies.
    const std::array<std::string_view, 2> two = {"{}", "{}"};
    out.clear();
    EXPECT_EQ(append_listed_deck(out, deck.deck, {cell(deck.fonts), CellView(text), cell(deck.design_ids)},
                                 std::span<const std::string_view>(two), "", ","),
              std::optional<std::string_view>("theme"));
    // The placeholder slides {} are not real records, so the reference is dumped without slides
    // and {} is then put into its empty list.
    std::string one = record_form(broken_theme, {});
    const std::string slide_list = "\"slides\":[]";
    const size_t at = one.find(slide_list);
    ASSERT_NE(at, std::string::npos);
    one.replace(at, slide_list.size(), "\"slides\":[{}]");
    EXPECT_EQ(out, util::concat(one, ",", one));
  }
  // Nesting up to the readers' limit is shown as it is.
  const std::string deepest = std::string(json::MAX_NESTING_DEPTH, '[') + std::string(json::MAX_NESTING_DEPTH, ']');
  std::string out;
  // Exactly MAX_NESTING_DEPTH levels are still accepted, and the text comes out unchanged.
  EXPECT_TRUE(append_stored_json(out, CellView(deepest)));
  EXPECT_EQ(out, deepest);
}

}  // namespace qv::generation::listed_rows_test
