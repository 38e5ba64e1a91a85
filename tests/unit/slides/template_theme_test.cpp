// Template theme extraction without a model: the usage profile of layouts, the deterministic
// role choice and the materialised theme, down to the shipped templates.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "core/app_data/installation_paths.hpp"
#include "slides/template_theme/theme_colors.hpp"
#include "slides/template_theme/theme_profile.hpp"
#include "slides/template_theme/theme_roles.hpp"
#include "util/concat.hpp"

namespace qv::slides {
namespace {

namespace fs = std::filesystem;

// By default the box covers the full 1280x720 slide, which makes its colour the largest fill.
// Tests pass a smaller size for accents.
Json box(const std::string& fill, double w = 1280, double h = 720, Json extra = Json::object()) {
  Json el{{"type", "container"}, {"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", w}, {"height", h}}},
          {"fill", {{"color", fill}}}};
  // Extra keys are merged at the top level, and a key already present is replaced whole. Tests use
  // this to place a text inside the box as its child.
  el.update(extra);
  return el;
}

// The text has no position, size or fill of its own, so whatever background it is paired with has
// to come from around it.
Json text_in(const std::string& color, const std::string& family = "Inter", double size = 20) {
  return Json{{"type", "text"}, {"font", {{"color", color}, {"family", family}, {"size", size}}},
              {"runs", {{{"text", "x"}}}}, {"decorative", false}, {"name", "t"}, {"max_length", 9}, {"min_length", 1}};
}

// One layout per element list, each list one component.
Json layouts_of(const std::vector<Json>& slides) {
  Json layouts = Json::array();
  for (size_t i = 0; i < slides.size(); ++i) {
    // Ids l0, l1 and so on keep the layouts distinct, while each one holds a single component at
    // the origin.
    layouts.push_back({{"id", util::concat("l", std::to_string(i))}, {"description", "d"},
                       {"components", {{{"id", "c"}, {"description", "d"}, {"position", {{"x", 0}, {"y", 0}}}, {"elements", slides[i]}}}}});
  }
  return Json{{"layouts", layouts}};
}

// Keeps the order of the profile, which matters because role ids such as c0 are compared by
// position in the tests.
std::vector<std::string> hexes(const ThemeProfile& p) {
  std::vector<std::string> out;
  for (const auto& c : p.colors) out.push_back(c.hex);
  return out;
}

TEST(ThemeColors, HexNormalisationAndContrast) {
  // Short forms have each digit doubled, so abc becomes #AABBCC. Surrounding spaces are trimmed, a
  // missing # is added, and the last two of eight digits are cut off. Wrong lengths and non-hex
  // letters give no value.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"abc", "#AABBCC"}, {" #a1b2c3 ", "#A1B2C3"}, {"#11223344", "#112233"}, {"12345", std::nullopt},
      {"#GGGGGG", std::nullopt}, {"", std::nullopt}};
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_theme_hex(in), out) << in;
  EXPECT_EQ(normalize_theme_hex(Json(12)), std::nullopt);
  // Black on white is the largest possible ratio: (1.0 + 0.05) / (0.0 + 0.05) = 21.
  EXPECT_NEAR(contrast_ratio("#000000", "#FFFFFF"), 21.0, 1e-9);
  EXPECT_NEAR(contrast_ratio("#777777", "#FFFFFF"), 4.48, 0.01);
  // A light surface is darkened and a dark one lightened by the given share: 255 x 0.94 = 239.7
  // rounds to 240, which is F0, and 255 x 0.14 = 35.7 rounds to 36, which is 24.
  EXPECT_EQ(surface_variant("#FFFFFF", 0.06), "#F0F0F0");
  EXPECT_EQ(surface_variant("#000000", 0.14), "#242424");
}

TEST(ThemeProfile, NoColourGivesTheFourDefaultsAndTheirRoles) {
  // An empty group carries no colour, so the profile falls back to its defaults instead of being
  // empty, and roles can still be chosen.
  const ThemeProfile p = build_theme_profile(layouts_of({{Json{{"type", "group"}, {"name", "g"}, {"children", Json::array()}}}}));
  EXPECT_EQ(hexes(p), (std::vector<std::string>{"#111111", "#2563EB", "#E5E7EB", "#FFFFFF"}));
  const auto roles = select_theme_roles_deterministically(p);
  // The dark c0 becomes the background, so its text takes the white c3. The blue c1 serves as
  // primary.
  EXPECT_EQ(roles.background, "c0");
  EXPECT_EQ(roles.primary, "c1");
  EXPECT_EQ(roles.card, "c3");
  EXPECT_EQ(roles.background_text, "c3");
}

TEST(ThemeProfile, NearColoursClusterWithinTheDistanceOnly) {
  struct Case {
    std::string second;
    size_t colours;
  };
  // Each channel of #FAFAFA is 5 below white and stays a separate colour; each channel of #FCFCFC
  // is 3 below and is merged. The limit lies between the two.
  for (const auto& c : {Case{"#FAFAFA", 2}, Case{"#FCFCFC", 1}}) {
    // White fills two whole slides and the second colour only a small patch, so white comes first
    // and its hex stands for the merged cluster.
    const ThemeProfile p = build_theme_profile(layouts_of({{box("#FFFFFF")}, {box("#FFFFFF")}, {box(c.second, 100, 100)}}));
    EXPECT_EQ(p.colors.size(), c.colours) << c.second;
    EXPECT_EQ(p.colors[0].hex, "#FFFFFF");
  }
}

TEST(ThemeProfile, TextPairsWithTheFillAboveItElseWithTheSlidesLargestFill) {
  // A white title inside a blue full-slide box; a dark text with no fill above it beside a small
  // grey card, on a slide whose largest fill is the blue box.
  Json slide = {box("#1D4ED8", 1280, 720, {{"child", text_in("#FFFFFF")}}), box("#E5E7EB", 100, 50), text_in("#0F172A")};
  const ThemeProfile p = build_theme_profile(layouts_of({slide}));
  // Pairs refer to colours by id, and ids depend on the order of the profile. Translating them to
  // hex keeps the expectation independent of that order.
  std::map<std::string, std::string> hex_of;
  for (const auto& c : p.colors) hex_of[c.id] = c.hex;
  std::set<std::pair<std::string, std::string>> pairs;
  for (const auto& pair : p.color_pairs) pairs.insert({hex_of[pair.foreground], hex_of[pair.background]});
  // The grey card measures 100x50 against 1280x720 for the blue box, so the loose dark text is
  // paired with blue. Grey is in neither pair.
  EXPECT_EQ(pairs, (std::set<std::pair<std::string, std::string>>{{"#FFFFFF", "#1D4ED8"}, {"#0F172A", "#1D4ED8"}}));
  ASSERT_EQ(p.fonts.size(), 1u);
  // Both texts use Inter at size 20, so they share one entry with two uses and an average of 20.
  EXPECT_EQ(p.fonts[0].usage_count, 2);
  EXPECT_EQ(p.fonts[0].average_size, 20.0);
}

TEST(ThemeProfile, AnUnusedTemplateFontIsListedWithNoUses) {
  // The font list spells "lora" in lower case, yet it must supply the url for the "Lora" used in
  // the layout. Families are matched without regard to case, and the layout's spelling is kept.
  const ThemeProfile p = build_theme_profile(layouts_of({{box("#FFFFFF", 1280, 720, {{"child", text_in("#111111", "Lora")}})}}),
                                             {{"Caveat", "/app_data/fonts/Caveat.ttf"}, {"lora", "/app_data/fonts/Lora.ttf"}});
  ASSERT_EQ(p.fonts.size(), 2u);
  EXPECT_EQ(p.fonts[0].family, "Lora");
  EXPECT_EQ(p.fonts[0].url, "/app_data/fonts/Lora.ttf");
  EXPECT_EQ(p.fonts[1].family, "Caveat");
  EXPECT_EQ(p.fonts[1].usage_count, 0);
  // With no uses there is nothing to average, so the size is absent and not 0.
  EXPECT_EQ(p.fonts[1].average_size, std::nullopt);
}

ProfileColor colour(std::string id, std::string hex, long long text_count = 0) {
  ProfileColor c;
  c.id = std::move(id);
  c.hex = std::move(hex);
  c.text_count = text_count;
  return c;
}

TEST(MaterializeTheme, RepairsUnreadableTextAndSeparatesSurfaces) {
  ThemeProfile p;
  // The near-white c3 can hardly be told from the white c0, and the grey c1 has the most text uses
  // but weak contrast on white. Both faults are there to be repaired.
  p.colors = {colour("c0", "#FFFFFF"), colour("c1", "#949494", 9), colour("c2", "#333333", 3), colour("c3", "#FDFDFD"),
              colour("c4", "#2563EB")};
  ThemeRoleSelection s{"c4", "c0", "c3", "c0", "c1", "c0", {"c4"}, std::nullopt};
  const PresentationThemeData theme = materialize_theme(p, s);
  // The count alone does not decide: grey has 9 uses against 3 for #333333, but it is passed over
  // for its contrast.
  EXPECT_EQ(theme.colors.background_text, "#333333") << "grey (3:1) gives way to the most used readable text colour";
  EXPECT_EQ(theme.colors.primary_text, "#FFFFFF");
  // The chosen card colour is too close to the white background, so it is replaced by a background
  // darkened by 0.06, the same #F0F0F0 as in the surface test above.
  EXPECT_EQ(theme.colors.card, "#F0F0F0");
  EXPECT_EQ(theme.colors.stroke, surface_variant("#FFFFFF", 0.14));
  EXPECT_EQ(theme.colors.graph_0, "#2563EB");
  std::set<std::string> graph;
  // The selection names a single graph colour, which stays first. The other nine must be filled in
  // without repeating one, and the set would shrink if they did.
  for (size_t i = 0; i < 10; ++i) graph.insert(theme.colors.graph(i));
  EXPECT_EQ(graph.size(), 10u) << "ten distinct graph colours";
  EXPECT_EQ(theme.fonts.textFont.name, "Inter");
  EXPECT_EQ(theme.fonts.textFont.url, "");

  p.colors = {colour("c0", "#777777"), colour("c1", "#808080", 4)};  // no profile colour reads on grey
  s = ThemeRoleSelection{"c1", "c0", "c1", "c1", "c1", "c0", {"c1"}, std::nullopt};
  // Neither profile colour stands out from #777777, so the choice falls to black or white. White
  // reaches about 4.48 and black about 4.69, so black wins.
  EXPECT_EQ(materialize_theme(p, s).colors.background_text, "#000000");
}

TEST(ThemeRoleIds, UnknownIdsAreNamed) {
  ThemeProfile p;
  p.colors = {colour("c0", "#FFFFFF"), colour("c1", "#000000")};
  EXPECT_NO_THROW(check_theme_role_ids(p, {"c1", "c0", "c0", "c1", "c1", "c0", {"c1"}, std::nullopt}));
  try {
    // One unknown id stands in a single role and another in the graph list, so both places are
    // checked. The message names them together, c20 before c21, although c21 comes first in the
    // selection.
    check_theme_role_ids(p, {"c1", "c0", "c21", "c1", "c1", "c0", {"c20", "c1"}, std::nullopt});
    FAIL();
  } catch (const records::ValueError& e) {
    EXPECT_STREQ(e.what(), "unknown theme color IDs: ['c20', 'c21']");
  }
  // The colour ids are all known here; the font id f0 is the fault, because the profile lists no
  // fonts.
  EXPECT_THROW(check_theme_role_ids(p, {"c1", "c0", "c0", "c1", "c1", "c0", {"c1"}, "f0"}), records::ValueError);
}

TEST(TemplateThemeForPresentation, WrapsAStoredThemeOnly) {
  const Json theme{{"colors", {{"primary", "#123456"}}}};
  const Json record = template_theme_for_presentation("general", "General", std::nullopt, theme);
  // Without a description a standard sentence is used, and the name is the template's name
  // followed by "Theme". The theme data is passed on unchanged.
  EXPECT_EQ(record, (Json{{"name", "General Theme"}, {"description", "Theme generated from the template"}, {"data", theme},
                          {"source", "template"}, {"template_id", "general"}}));
  EXPECT_EQ(template_theme_for_presentation("g", "G", "Bright", theme)["description"], "Bright");
  // A stored theme that is not an object gives null instead of a record.
  EXPECT_TRUE(template_theme_for_presentation("g", "G", std::nullopt, Json("x")).is_null());
}

// The theme derived from each shipped template reads well on its surfaces.
TEST(BuiltinTemplateThemes, DerivedThemesKeepTextReadable) {
  // Counts the templates actually checked. Without the final comparison the test would pass on an
  // empty folder, since the loop would have nothing to compare.
  size_t templates = 0;
  for (const auto& entry : fs::directory_iterator(core::installation_templates_root())) {
    const fs::path file = entry.path() / "template.json";
    if (!fs::is_regular_file(file)) continue;
    ++templates;
    std::ifstream in(file);
    const Json data = Json::parse(in);
    // Only the layouts are handed over, not the theme in the same file. The background compared
    // below is therefore found from the slides and not copied from the stored theme.
    const ThemeProfile profile = build_theme_profile(Json{{"layouts", data["layouts"]}});
    const auto theme = materialize_theme(profile, select_theme_roles_deterministically(profile));
    const auto& c = theme.colors;
    // Adds the template's folder name to failures reported in the rest of this pass.
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_GE(contrast_ratio(c.background_text, c.background), MIN_TEXT_CONTRAST);
    EXPECT_GE(contrast_ratio(c.primary_text, c.primary), MIN_TEXT_CONTRAST);
    EXPECT_EQ(c.background, data["theme"]["colors"]["background"]) << "the page colour is found as the background";
  }
  EXPECT_GE(templates, 4u);
}

}  // namespace
}  // namespace qv::slides
