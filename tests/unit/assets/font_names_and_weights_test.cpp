/*
 * Checks how font names, weight numbers and file names become a family, a weight name and a style
 * variant. The tables pair an input with its expected result and print the input on a mismatch.
 * The rules build on one another: text can name a weight, a usable weight number goes before the
 * text, and the matching test combines family and weight to pick an entry from a list. The tests
 * share no state, and a small helper builds the font entries for matching and variants.
 */
#include <gtest/gtest.h>

#include "assets/fonts/font_family_names.hpp"
#include "assets/fonts/font_variants.hpp"
#include "assets/fonts/font_weights.hpp"

namespace qv::assets {
namespace {

// "Bold" alone stays, so a name is not stripped down to nothing, while "Times New Roman" loses
// "Roman" as a style word. "IBMPlexSans" splits before the last capital of a run, and "Fira2Mono"
// splits after the digit but not before it.
TEST(NormalizeFontFamilyName, StripsStyleWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"OpenSans-BoldItalic", "Open Sans"}, {"Open Sans SemiBold", "Open Sans"}, {"PTSans-Regular", "PT Sans"},
      {"IBMPlexSans", "IBM Plex Sans"},     {"Calibri Light", "Calibri"},        {"Arial Black", "Arial"},
      {"Times New Roman", "Times New"},     {"Bold", "Bold"},                    {"Segoe UI", "Segoe UI"},
      {"", ""},                             {"  Roboto__Condensed  ", "Roboto Condensed"},
      {"Source Sans 3 ExtraLight", "Source Sans 3"}, {"Lato Demi Bold", "Lato"}, {"Fira2Mono", "Fira2 Mono"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_font_family_name(in), out) << in;
}

TEST(FontWeights, WeightNamedByText) {
  // No weight and "regular" are different answers: "Open Sans" names none, while "Bookman" does.
  // "Lighthouse" gives light, so a weight word also counts inside a longer word.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Roboto Light", "light"},         {"Roboto ExtraLight", "extra_light"}, {"Roboto Extra-Bold", "extra_bold"},
      {"Roboto Ultra Black", "extra_black"}, {"Inter SemiBold", "semibold"},  {"Lighthouse", "light"},
      {"Bookman", "regular"},            {"Open Sans", std::nullopt},          {"--", std::nullopt},
      {"Noto Heavy", "black"},           {"Hairline", "thin"},
  };
  for (const auto& [text, weight] : cases) EXPECT_EQ(_extract_weight_from_name(text), weight) << text;
  EXPECT_EQ(weight_bucket_middle("regular"), 399);
  EXPECT_EQ(weight_bucket_middle("black"), 887);
  EXPECT_EQ(weight_bucket_middle("extra_black"), 963);
}

TEST(FontWeights, WeightOfDetailPrefersWeightClass) {
  FontDetail d;
  d.full_name = "Roboto Bold";
  EXPECT_EQ(_extract_weight_from_detail(d), "bold");
  // The full name still says Bold, so light can come from the number alone.
  d.weight_class = 300;
  EXPECT_EQ(_extract_weight_from_detail(d), "light");
  d.weight_class = 1200;  // outside every bucket: the names decide
  EXPECT_EQ(_extract_weight_from_detail(d), "bold");
}

TEST(FontWeights, FamilyKey) {
  // The key does not split at capitals as the family name does: "OpenSans-Bold" loses its weight
  // at the hyphen, but "OpenSansBold" keeps it.
  const std::pair<const char*, const char*> cases[] = {
      {"Open Sans Bold Italic", "opensans"}, {"OpenSans-Bold", "opensans"}, {"OpenSansBold", "opensansbold"},
      {"Bold", "bold"},                      {"-", ""},                     {"Roboto Extra Light Oblique", "roboto"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_family_key(in), out) << in;
}

FontDetail detail(const char* full_name, std::optional<long long> weight_class) {
  FontDetail d;
  d.full_name = full_name;
  d.weight_class = weight_class;
  return d;
}

TEST(MatchingFontDetail, PicksExpectedOrClosestWeight) {
  // Neither entry is regular, which a bare "Roboto" asks for. 300 is about 100 away from regular
  // and 700 about 300, so the light entry at index 1 wins over the first one.
  const std::vector<FontDetail> bold_and_light{detail("Roboto Bold", 700), detail("Roboto Light", 300)};
  EXPECT_EQ(get_index_of_matching_font_detail_or_none("Roboto", bold_and_light), 1u);
  const std::vector<FontDetail> regular_and_bold{detail("Roboto", 400), detail("Roboto Bold", 700)};
  EXPECT_EQ(get_index_of_matching_font_detail_or_none("Roboto Bold", regular_and_bold), 1u);
  EXPECT_EQ(get_index_of_matching_font_detail_or_none("Roboto", regular_and_bold), 0u);
  // An entry without any weight counts as regular for a regular name (score 2).
  const std::vector<FontDetail> unweighted{detail("Roboto Light", 300), detail("Roboto", std::nullopt)};
  EXPECT_EQ(get_index_of_matching_font_detail_or_none("Roboto", unweighted), 1u);
  // Other families, empty names and empty entries match nothing.
  EXPECT_EQ(get_index_of_matching_font_detail_or_none("Lato", regular_and_bold), std::nullopt);
  EXPECT_EQ(get_index_of_matching_font_detail_or_none("-", regular_and_bold), std::nullopt);
  EXPECT_EQ(get_index_of_matching_font_detail_or_none("", regular_and_bold), std::nullopt);
  EXPECT_EQ(get_index_of_matching_font_detail_or_none("Roboto", std::vector<FontDetail>{}), std::nullopt);
  // The gap is skipped but still counted, so the answer is an index into the caller's list.
  const std::vector<std::optional<FontDetail>> with_gap{std::nullopt, detail("Roboto Bold", 700)};
  EXPECT_EQ(get_index_of_matching_font_detail_or_none("Roboto", with_gap), 1u);
}

TEST(FontVariants, NormalizeList) {
  using V = std::vector<std::string>;
  EXPECT_EQ(normalize_font_variants(std::nullopt), V{"regular"});
  EXPECT_EQ(normalize_font_variants(V{}), V{"regular"});
  // Duplicates and unsupported entries drop out, and the result has a fixed order whatever the
  // order of the input.
  EXPECT_EQ(normalize_font_variants(V{"bold_italic", "regular", "unsupported", "regular"}), (V{"regular", "bold_italic"}));
  EXPECT_EQ(normalize_font_variants(V{"italic", "bold"}), (V{"bold", "italic"}));
}

TEST(FontVariants, VariantOfFile) {
  struct Case {
    std::optional<long long> weight_class;
    const char* full_name;
    const char* file_name;
    const char* variant;
  };
  const Case cases[] = {
      {400, "Roboto", "", "regular"},
      {700, "Roboto Bold", "", "bold"},
      {700, "Roboto Bold Italic", "", "bold_italic"},
      {400, "Roboto", "Roboto-Oblique.ttf", "italic"},
      {600, "Roboto Bold", "", "unsupported"},
      {300, "Roboto", "", "unsupported"},
      {std::nullopt, "Roboto Medium", "", "unsupported"},
      {std::nullopt, "Roboto Black", "", "unsupported"},
      {std::nullopt, "Roboto Bold Italic", "", "bold_italic"},
      {std::nullopt, "Roboto", "roboto-gras.ttf", "bold"},
      {std::nullopt, "Roboto", "", "regular"},
      {std::nullopt, "Roboto SemiBold", "", "unsupported"},
      {std::nullopt, "Roboto ExtraBold Italic", "", "unsupported"},
  };
  // A weight number overrules the name: 600 with "Roboto Bold" is unsupported, not bold. The file
  // name can add what the full name lacks, as "Oblique" and "gras" do.
  for (const auto& c : cases) {
    FontDetail d = detail(c.full_name, c.weight_class);
    EXPECT_EQ(_font_detail_variant(d, c.file_name), c.variant) << c.full_name << " " << c.file_name;
  }
}

}  // namespace
}  // namespace qv::assets
