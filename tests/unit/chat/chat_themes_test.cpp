// Chat themes: the colour rules, the query rules, custom payloads, and the two deck operations
// over a real database with two owners.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/deck_store/deck_store.hpp"
#include "chat/themes/chat_builtin_themes.hpp"
#include "chat/themes/chat_theme_operations.hpp"
#include "chat/themes/custom_theme_payload.hpp"
#include "chat/themes/theme_colors.hpp"
#include "chat/themes/theme_selection.hpp"
#include "chat_test_support.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "core/themes/custom_theme_store.hpp"
#include "two_user_sqlite_env.hpp"

namespace qv::chat {
namespace {

using testing::J;

// Gives a copy of the built-in theme with this id, or a JSON null when none has it. A misspelt id
// therefore raises no error here: indexing the null result gives further nulls, and the mistake
// shows up only in the comparison that uses them.
Json builtin(std::string_view id) {
  for (const auto& theme : CHAT_BUILTIN_THEMES())
    if (theme["id"] == id) return theme;
  return nullptr;
}

// Follows colours from a single hex text, through the dark or light verdict on a whole theme, to
// the list of colours a chart is drawn with.
TEST(ChatThemeColours, HexNormalisationDarknessAndPalette) {
  // Blanks around the text are dropped, one leading # is optional, and three digits are doubled,
  // so " #ABC " becomes "#aabbcc". Only one # is taken off, which is why "##abc" is refused, and
  // four digits are neither the short nor the long form.
  const std::pair<const char*, std::optional<std::string>> hexes[] = {
      {" #ABC ", "#aabbcc"}, {"a1B2c3", "#a1b2c3"}, {"#a1b2c3", "#a1b2c3"}, {"##abc", std::nullopt},
      {"#abcd", std::nullopt}, {"", std::nullopt}, {"#ggg", std::nullopt}, {"red", std::nullopt}};
  for (const auto& [in, out] : hexes) EXPECT_EQ(normalize_hex_color(in), out) << in;

  EXPECT_TRUE(is_dark_theme(builtin("professional-dark")));
  EXPECT_TRUE(is_dark_theme(builtin("edge-yellow")));
  EXPECT_FALSE(is_dark_theme(builtin("light-rose")));
  // The darkness check reads the background more loosely than normalize_hex_color: blanks and a
  // doubled # still leave six usable digits, where the normaliser would refuse the same text.
  EXPECT_TRUE(is_dark_theme(J(R"({"data": {"colors": {"background": " ##000000 "}}})")));
  EXPECT_FALSE(is_dark_theme(J(R"({"data": {"colors": {"background": "#000"}}})")));  // three digits are not read
  // The colours must sit under "data". Here they are at the top level, so no background is found
  // and the theme counts as not dark, even though the value is black.
  EXPECT_FALSE(is_dark_theme(J(R"({"colors": {"background": "#000000"}})")));

  EXPECT_EQ(chart_palette_from_theme_colors(builtin("mint-blue")["data"]["colors"]).size(), 10u);
  // One usable graph colour is enough to leave the general colours out: graph_0 is refused as no
  // hex value, graph_3 is kept in its long form, and primary does not appear.
  EXPECT_EQ(chart_palette_from_theme_colors(J(R"({"graph_3": "#ABC", "graph_0": "nope", "primary": "#111111"})")),
            J(R"(["#aabbcc"])"));
  // With no graph colours at all, the palette falls back to the general ones in a fixed order. The
  // unusable stroke is dropped without leaving a gap, so five entries give four colours.
  EXPECT_EQ(chart_palette_from_theme_colors(J(
                R"({"primary": "#111", "card": "#222222", "stroke": "x", "background_text": "#333", "primary_text": "#444"})")),
            J(R"(["#111111", "#222222", "#333333", "#444444"])"));
}

// Other tests here rely on this order: "another" takes the first theme of the opposite brightness,
// and the catalog checks address themes by position.
TEST(ChatThemeTables, BuiltInsAreCompleteAndInOrder) {
  const Json themes = CHAT_BUILTIN_THEMES();
  ASSERT_EQ(themes.size(), 5u);
  const char* ids[] = {"edge-yellow", "light-rose", "mint-blue", "professional-blue", "professional-dark"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(themes[i]["id"], ids[i]);
    EXPECT_EQ(themes[i]["user"], "system");
    EXPECT_TRUE(themes[i]["logo"].is_null());
    // Asserted rather than expected, because the loop below steps through THEME_COLOR_KEYS with k
    // and must not go beyond index 15.
    ASSERT_EQ(themes[i]["data"]["colors"].size(), 16u);
    size_t k = 0;
    // Compared position by position, so a colour key in the wrong place fails just as a missing
    // one does.
    for (const auto& [key, value] : themes[i]["data"]["colors"].items()) {
      EXPECT_EQ(key, THEME_COLOR_KEYS[k++]);
      // Normalising must change nothing: the tables already hold the long lower-case form. A value
      // that is no colour gives nullopt and fails too.
      EXPECT_EQ(normalize_hex_color(value.get<std::string>()), value.get<std::string>());
    }
  }
  EXPECT_EQ(themes[0]["data"]["colors"]["graph_9"], "#382f00");
  EXPECT_EQ(themes[1]["data"]["fonts"]["textFont"],
            J(R"({"name": "Outfit", "url": "/vendor/fonts/outfit/outfit-latin-400-normal.woff2"})"));
  EXPECT_EQ(themes[4]["data"]["colors"]["primary_text"], "#050505");
  const Json fallback = fallback_base_theme();
  EXPECT_EQ(fallback["description"], "Fallback base theme.");
  // Index 3 is professional-blue, so the fallback base has its own description but shares that
  // theme's colours.
  EXPECT_EQ(fallback["data"]["colors"], themes[3]["data"]["colors"]);
}

// Runs each query against the five built-ins. The result is the whole chosen theme, or null when
// no rule applies.
TEST(ChatThemeQuery, WordsPickThemesByTheRules) {
  const Json available = CHAT_BUILTIN_THEMES();
  const Json dark_deck = builtin("professional-dark");
  // A null current theme stands for a deck without one. It matters for the "another" style of
  // query, which looks at the brightness of the current theme.
  struct Case {
    const char* query;
    Json current;
    const char* expected;  // nullptr: none
  };
  // "light" gives professional-blue although light-rose comes earlier and has the word in its
  // name, so the brightness words win over a text match. The full name "Light Rose" still finds
  // its own theme. From the light professional-blue, "a different one" goes to the first dark
  // theme, edge-yellow; with no current theme, "change it" takes the first in the list.
  const Case cases[] = {
      {"Dark", nullptr, "professional-dark"},
      {"night mode", nullptr, "professional-dark"},
      {"pitch black", nullptr, "professional-dark"},
      {"light", nullptr, "professional-blue"},
      {"something bright", nullptr, "professional-blue"},
      {"  Light Rose ", nullptr, "light-rose"},
      {"MINT-BLUE", nullptr, "mint-blue"},
      {"mint", nullptr, "mint-blue"},
      {"yellow edge", nullptr, "edge-yellow"},
      {"another", dark_deck, "light-rose"},  // the first light one
      {"a different one", builtin("professional-blue"), "edge-yellow"},
      {"change it", nullptr, "edge-yellow"},
      {"darkness", nullptr, nullptr},  // "dark" only as a word
      {"purple", nullptr, nullptr},
      {"   ", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // The current theme is passed separately from the list and stays in it, so the selection
    // itself has to avoid offering it again.
    const Json picked = select_theme_for_query(c.query, available, c.current);
    if (c.expected) {
      // value() throws on a JSON null, so a query that wrongly finds nothing ends the test at this
      // case instead of reporting an unequal id.
      EXPECT_EQ(picked.value("id", ""), c.expected) << c.query;
    } else {
      EXPECT_TRUE(picked.is_null()) << c.query << ": " << picked;
    }
  }
  // "another" with only the current theme left falls through to the text match.
  EXPECT_TRUE(select_theme_for_query("another", Json::array({dark_deck}), dark_deck).is_null());
}

// These ids decide whether a saved custom theme replaces an earlier one, so texts differing only
// in case or punctuation must come out equal.
TEST(ChatThemeIds, SanitisedIds) {
  // Letters are lowered, each run of other characters becomes one hyphen, and hyphens at the ends
  // go. In "Café Noir" the accented letter and the blank form a single run, giving "caf-noir". A
  // text of punctuation alone leaves an empty id, which callers have to handle.
  const std::pair<const char*, const char*> ids[] = {
      {" My Brand! ", "my-brand"}, {"--A__b--", "a-b"}, {"Café Noir", "caf-noir"}, {"!!!", ""}, {"", ""}};
  for (const auto& [in, out] : ids) EXPECT_EQ(sanitize_theme_id(in), out) << in;
  // Ids are cut at 64 characters: 70 letters lose their last six.
  EXPECT_EQ(sanitize_theme_id(std::string(70, 'a')), std::string(64, 'a'));
}

// Covers where each part of a custom theme comes from: the payload first, then the base theme,
// then a default. The last argument is the query text, which can serve as the name.
TEST(ChatCustomTheme, PayloadsMergeOverTheBaseTheme) {
  const Json available = CHAT_BUILTIN_THEMES();
  const Json current = builtin("mint-blue");
  // Only a name and one colour are given, so the id is derived from the name and everything else
  // has to come from mint-blue.
  const Json theme = build_custom_theme_from_payload(J(R"({"name": "My Brand!", "colors": {"primary": "#ABC"}})"),
                                                     current, available, "");
  ASSERT_TRUE(theme.is_object());
  EXPECT_EQ(theme["id"], "my-brand");
  EXPECT_EQ(theme["name"], "My Brand!");
  EXPECT_EQ(theme["description"], "Custom theme generated from chat request: My Brand!");
  EXPECT_EQ(theme["user"], "local");
  EXPECT_TRUE(theme["company_name"].is_null());
  // The expected colours are the base's with one replaced, which proves that the other fifteen are
  // carried over and that the short form "#ABC" is stored in its long form.
  Json expected_colors = current["data"]["colors"];
  expected_colors["primary"] = "#aabbcc";
  EXPECT_EQ(theme["data"]["colors"], expected_colors);
  EXPECT_EQ(theme["data"]["fonts"], current["data"]["fonts"]);

  // A data block keeps its other keys; the font comes from it; missing base keys are black.
  const Json partial_base = J(R"({"id": "x", "data": {"colors": {"background": "FFF", "card": 5}}})");
  // The payload has an id but no name, so the query text names the theme while the id still comes
  // from "Brand 2". The base has no fonts, so the font in the result can only be the payload's,
  // with its blanks trimmed.
  const Json with_data = build_custom_theme_from_payload(
      J(R"({"id": "Brand 2", "user": "me", "data": {"layout": "wide", "colors": {"stroke": "#123456"},
            "fonts": {"textFont": {"name": " Lato ", "url": " /fonts/lato.ttf "}}}})"),
      partial_base, available, "Named By Query");
  EXPECT_EQ(with_data["id"], "brand-2");
  EXPECT_EQ(with_data["name"], "Named By Query");
  EXPECT_EQ(with_data["user"], "me");
  EXPECT_EQ(with_data["data"]["layout"], "wide");
  // Base colours are normalised as well: "FFF" has neither a # nor six digits and is stored as
  // "#ffffff".
  EXPECT_EQ(with_data["data"]["colors"]["background"], "#ffffff");
  EXPECT_EQ(with_data["data"]["colors"]["card"], 5);  // not a colour: kept as it was
  EXPECT_EQ(with_data["data"]["colors"]["primary"], "#000000");
  EXPECT_EQ(with_data["data"]["fonts"], J(R"({"textFont": {"name": "Lato", "url": "/fonts/lato.ttf"}})"));

  // Only punctuation in the name: a generated id.
  const Json generated =
      build_custom_theme_from_payload(J(R"({"name": "!!!", "colors": {"card": "#fff"}})"), nullptr, available, "");
  // The prefix is 12 characters long and the whole id 20, so eight generated characters follow it.
  // The null base also shows that a payload can be built without a current theme.
  EXPECT_EQ(generated["id"].get<std::string>().substr(0, 12), "chat-custom-");
  EXPECT_EQ(generated["id"].get<std::string>().size(), 20u);

  // Unusable payloads.
  for (const char* bad : {R"({"colors": {"primary": "blue", "card": 3}})", R"({"name": "none"})",
                          R"({"colors": {"primary": "#abc"}, "textFont": {"name": "Lato", "url": "  "}})"}) {
    // Three ways to be unusable: colours of which none is a hex value, no colours at all, and a
    // good colour beside a font whose url is blank. The last shows that a bad font refuses the
    // whole payload instead of being ignored.
    EXPECT_TRUE(build_custom_theme_from_payload(J(bad), current, available, "").is_null()) << bad;
  }
}

// Holds one database session for each test, with Alice and Bob as owners. The helpers set their
// own owner scope for the length of a call, so they can be used while a test acts as Alice.
class ChatThemeOperations : public test::TwoUserSqliteEnv {
 protected:
  void SetUp() override {
    TwoUserSqliteEnv::SetUp();
    // Opened only after the base class has set up the environment that the session connects to.
    session_.emplace(core::db::open_session());
  }
  void TearDown() override {
    // Released first, so that no session is still open on the database when the base class takes
    // it down.
    session_.reset();
    TwoUserSqliteEnv::TearDown();
  }
  // The owner is not set on the model: the row belongs to whoever is in scope during the insert.
  // The scope ends on return, and the caller's own owner applies again.
  std::string make_deck(const std::string& owner, Json theme) {
    core::OwnerScope scope(owner, false);
    core::db::PresentationModel deck;
    deck.version = "v1-standard";
    deck.content = "Deck";
    deck.language = "English";
    deck.theme = std::move(theme);
    core::db::Table<core::db::PresentationModel>::insert(*session_, deck);
    return deck.id;
  }
  Json stored_theme(const std::string& deck) {
    // Reads with no owner in scope, so that a test acting as Alice can also look at Bob's deck.
    // The result is dereferenced unchecked, so the deck must exist.
    core::OwnerScope nobody(std::nullopt, false);
    return core::db::Table<core::db::PresentationModel>::get(*session_, deck)->theme;
  }
  Json custom_themes(const std::string& owner) {
    core::OwnerScope scope(owner, false);
    return core::read_custom_themes(*session_);
  }
  // Optional because the session can be opened only in SetUp, after the fixture object has been
  // constructed.
  std::optional<core::db::DbSession> session_;
};

// The refusals come first, while the deck still has no theme, so that a single check afterwards
// covers them all.
TEST_F(ChatThemeOperations, QueriesChangeTheDeckAndRefusalsChangeNothing) {
  const std::string deck = make_deck(alice_, nullptr);
  core::OwnerScope alice(alice_, false);
  PresentationContextStore store(*session_, deck);

  // A query of blanks counts as no query, and together with a null payload nothing is left to act
  // on.
  EXPECT_EQ(set_presentation_theme(store, "  ", nullptr),
            J(R"({"applied": false, "message": "Theme query or custom theme payload is required."})"));
  const Json missing = set_presentation_theme(store, "purple", nullptr);
  EXPECT_EQ(missing["message"], NO_MATCHING_THEME_MESSAGE);
  EXPECT_EQ(missing["requested_theme"], "purple");
  EXPECT_EQ(missing["available_themes"][0], J(R"({"id": "edge-yellow", "name": "Edge Yellow"})"));
  // The query is echoed trimmed. The payload decides the outcome here, so the answer explains the
  // unusable colour instead of listing themes that match "brand".
  const Json invalid = set_presentation_theme(store, " brand ", J(R"({"colors": {"primary": "nope"}})"));
  EXPECT_EQ(invalid["applied"], false);
  EXPECT_EQ(invalid["requested_theme"], "brand");
  EXPECT_EQ(invalid["message"], std::string(INVALID_CUSTOM_THEME_MESSAGE) +
                                    R"( No colour is usable: give colors as hex values such as {"primary": "#1E40AF"}.)");
  // A font named without its url: the answer names the font and the missing member.
  const Json no_url = set_presentation_theme(store, "brand", J(R"({"colors": {"primary": "#123456"},
                                                                   "fonts": {"textFont": {"name": "Lato"}}})"));
  EXPECT_EQ(no_url["applied"], false);
  EXPECT_EQ(no_url["message"], std::string(INVALID_CUSTOM_THEME_MESSAGE) +
                                   R"( The text font "Lato" has no url: set fonts.textFont.url to the font's stylesheet )"
                                   "or file URL, or leave textFont out to keep the base theme's font.");
  // Four calls have been refused by now; neither the deck nor Alice's custom list may show a trace
  // of them.
  EXPECT_TRUE(stored_theme(deck).is_null());
  EXPECT_TRUE(custom_themes(alice_).empty());

  const Json first = set_presentation_theme(store, " night mode ", nullptr);
  EXPECT_EQ(first["applied"], true);
  EXPECT_EQ(first["message"], "Theme changed to 'Professional Dark'.");
  EXPECT_EQ(first["requested_theme"], "night mode");
  EXPECT_EQ(first["theme_id"], "professional-dark");
  EXPECT_EQ(first["theme_source"], "query");
  EXPECT_EQ(first["custom_theme_saved"], false);
  // Null because the deck was created without a theme; the next change has "Professional Dark" to
  // report.
  EXPECT_TRUE(first["previous_theme_name"].is_null());
  // The deck stores the complete theme object, not just its id.
  EXPECT_EQ(stored_theme(deck), builtin("professional-dark"));

  const Json second = set_presentation_theme(store, "another", nullptr);
  EXPECT_EQ(second["theme_id"], "light-rose");  // the first light theme
  EXPECT_EQ(second["previous_theme_name"], "Professional Dark");

  // Someone else's deck is missing for this owner.
  const std::string bobs = make_deck(bob_, builtin("mint-blue"));
  PresentationContextStore other(*session_, bobs);
  EXPECT_EQ(set_presentation_theme(other, "dark", nullptr),
            J(R"({"applied": false, "message": "Presentation not found."})"));
  EXPECT_EQ(stored_theme(bobs), builtin("mint-blue"));
}

// Builds up Alice's list through several changes of one deck, then checks how the catalog merges
// it with the built-ins.
TEST_F(ChatThemeOperations, CustomThemesAreSavedPerOwnerAndReplacedInPlace) {
  const std::string deck = make_deck(alice_, builtin("edge-yellow"));
  core::OwnerScope alice(alice_, false);
  PresentationContextStore store(*session_, deck);

  // No query is given, so the payload alone drives the change and requested_theme comes back null.
  const Json saved = set_presentation_theme(store, std::nullopt, J(R"({"name": "Brand", "colors": {"primary": "#abc"}})"));
  EXPECT_EQ(saved["theme_source"], "custom");
  EXPECT_EQ(saved["custom_theme_saved"], true);
  EXPECT_EQ(saved["previous_theme_name"], "Edge Yellow");
  EXPECT_TRUE(saved["requested_theme"].is_null());
  EXPECT_EQ(saved["theme"]["data"]["colors"]["background"], "#1f1f1f");  // the deck's own colours kept
  EXPECT_EQ(stored_theme(deck), saved["theme"]);

  set_presentation_theme(store, std::nullopt, J(R"({"name": "Other", "colors": {"card": "#000"}})"));
  // "BRAND" is reduced to "brand", the id that the first payload got from its name. It therefore
  // replaces that entry and keeps its place ahead of "other".
  set_presentation_theme(store, std::nullopt, J(R"({"id": "BRAND", "name": "Brand v2", "colors": {"card": "#111"}})"));
  // The final false applies the theme to the deck without adding it to the owner's list, so four
  // changes after "Brand" still leave three saved themes.
  set_presentation_theme(store, std::nullopt, J(R"({"name": "Unsaved", "colors": {"card": "#222"}})"), false);
  set_presentation_theme(store, std::nullopt, J(R"({"id": "mint-blue", "colors": {"card": "#333"}})"));
  const Json themes = custom_themes(alice_);
  ASSERT_EQ(themes.size(), 3u);
  EXPECT_EQ(themes[0]["name"], "Brand v2");  // replaced where it was
  EXPECT_EQ(themes[1]["id"], "other");
  EXPECT_EQ(themes[2]["id"], "mint-blue");  // stored, but never offered over the built-in
  EXPECT_TRUE(custom_themes(bob_).empty());

  const Json catalog = get_presentation_theme_catalog(store);
  // Five built-ins plus "brand" and "other". The saved "mint-blue" is not counted, because the
  // built-in already holds that id.
  EXPECT_EQ(catalog["count"], 7);
  EXPECT_EQ(catalog["available_theme_ids"],
            J(R"(["edge-yellow", "light-rose", "mint-blue", "professional-blue", "professional-dark", "brand", "other"])"));
  EXPECT_EQ(catalog["available_themes"][2]["description"], "Mint green with blue heading.");  // the built-in
  EXPECT_EQ(catalog["available_themes"][5]["source"], "custom");
  EXPECT_EQ(catalog["available_themes"][0]["source"], "built_in");
  EXPECT_EQ(catalog["current_theme"]["id"], "mint-blue");  // the last change, a custom theme with that id
  // The current mark follows the id, so the built-in entry carries it although the deck holds the
  // custom theme of the same id.
  EXPECT_EQ(catalog["available_themes"][2]["is_current"], true);
  EXPECT_EQ(catalog["message"], "Theme catalog fetched successfully.");

  // A custom theme picked by name from the chat list.
  EXPECT_EQ(set_presentation_theme(store, "brand v2", nullptr)["theme_id"], "brand");
}

// The two writes have to succeed or fail together: a theme left in the list after a failed change
// would be one that no deck ever received.
TEST_F(ChatThemeOperations, ASavedCustomThemeStandsOrFallsWithTheDecksThemeChange) {
  const std::string deck = make_deck(alice_, builtin("edge-yellow"));
  // The deck's theme change fails after the custom theme was written (a refusing trigger).
  session_->execute("CREATE TRIGGER refuse_theme BEFORE UPDATE OF theme ON presentations "
                    "BEGIN SELECT RAISE(ABORT, 'theme refused'); END");
  {
    core::OwnerScope alice(alice_, false);
    PresentationContextStore store(*session_, deck);
    EXPECT_THROW(set_presentation_theme(store, std::nullopt, J(R"({"name": "Brand", "colors": {"primary": "#abc"}})")),
                 std::exception);
  }
  // The entry written before the abort must be gone again, as must any change to the deck.
  EXPECT_TRUE(custom_themes(alice_).empty()) << "saved without the deck's change: " << custom_themes(alice_);
  EXPECT_EQ(stored_theme(deck), builtin("edge-yellow"));

  session_->execute("DROP TRIGGER refuse_theme");
  core::OwnerScope alice(alice_, false);
  PresentationContextStore store(*session_, deck);
  // The same call on the same session now succeeds, so the earlier failure has left the session
  // usable. The single entry below shows that nothing from the first attempt remained.
  EXPECT_EQ(set_presentation_theme(store, std::nullopt, J(R"({"name": "Brand", "colors": {"primary": "#abc"}})"))
                ["custom_theme_saved"],
            true);
  EXPECT_EQ(custom_themes(alice_).size(), 1u);
}

TEST_F(ChatThemeOperations, TheCatalogShowsTheCurrentThemeAndSkipsUnusableCustomThemes) {
  // The id and name are padded and the colours sit at the top level, not under "data"; the catalog
  // has to cope with both.
  const std::string deck =
      make_deck(alice_, J(R"({"id": " Mine ", "name": " Mine ", "colors": {"primary": "#123", "card": "#456456"}})"));
  core::OwnerScope alice(alice_, false);
  // Writes the list directly, because set_presentation_theme would never save entries like these.
  core::change_custom_themes(*session_, [](Json& themes) {
    themes = J(R"([{"id": "no-bg", "data": {"colors": {"primary": "#000000"}}},
                   "not a theme",
                   {"name": "Nameless id", "data": {"colors": {"background": "#000000"}}},
                   {"id": "mine", "name": "Mine", "user": "team", "data": {"colors": {"background": "#ffffff"}}}])");
    return true;
  });
  PresentationContextStore store(*session_, deck);
  const Json catalog = get_presentation_theme_catalog(store);
  // Five built-ins plus two of the four custom entries: the one without a background colour and
  // the one that is not an object are skipped.
  EXPECT_EQ(catalog["count"], 7);
  EXPECT_EQ(catalog["available_themes"][5], J(R"({"id": "", "name": "Nameless id", "description": "", "source": "custom", "is_current": false})"));
  EXPECT_EQ(catalog["available_themes"][6]["is_current"], true);
  // One fewer than the count: the entry without an id is listed with an empty id but left out of
  // the ids.
  EXPECT_EQ(catalog["available_theme_ids"].size(), 6u);
  // The colours are returned as written, while the chart colours are normalised: "#123" stays in
  // one and becomes "#112233" in the other.
  EXPECT_EQ(catalog["current_theme"],
            J(R"({"id": "Mine", "name": "Mine", "description": "", "colors": {"primary": "#123", "card": "#456456"},
                 "chart_colors": ["#112233", "#456456"]})"));

  // No deck has this id. The answer is then empty throughout, without even the built-in themes.
  PresentationContextStore nowhere(*session_, "33333333-3333-4333-8333-333333333333");
  EXPECT_EQ(get_presentation_theme_catalog(nowhere),
            J(R"({"found": false, "message": "Presentation not found.", "current_theme": null,
                 "available_themes": [], "count": 0})"));
}

}  // namespace
}  // namespace qv::chat
