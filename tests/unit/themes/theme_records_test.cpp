// The theme records and the request bodies of the theme routes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/themes/theme_api_records.hpp"
#include "records/errors.hpp"
#include "slides/theme_records.hpp"

namespace qv {
namespace {

// The (type, loc) of each error the parse raises; empty when it succeeds.
template <class T>
std::vector<std::pair<std::string, Json>> errors_of(const Json& input) {
  // Only validation errors become a list; another exception leaves the function and fails the
  // test.
  try {
    (void)records::parse<T>(input);
  } catch (const records::ValidationError& e) {
    // Keeps the order in which the errors were raised and drops their messages, so comparisons
    // depend on order but not on wording.
    std::vector<std::pair<std::string, Json>> out;
    for (const auto& entry : e.errors()) out.emplace_back(entry.type, entry.loc);
    return out;
  }
  return {};
}

// A complete, valid set of colours. Each graph colour ends in its own index, so a mixed-up field
// shows: graph 3 must read "#000003".
Json colours() {
  Json c = Json::object();
  for (const char* key : {"primary", "background", "card", "stroke", "background_text", "primary_text"}) c[key] = "#000000";
  for (int i = 0; i < 10; ++i) c["graph_" + std::to_string(i)] = "#00000" + std::to_string(i);
  return c;
}

TEST(ThemeRecords, PresentationThemeDataRoundTripsWithItsCamelCaseFontKey) {
  const Json theme = {{"colors", colours()}, {"fonts", {{"textFont", {{"name", "Inter"}, {"url", "/fonts/inter.ttf"}}}}}};
  const auto parsed = records::parse<slides::PresentationThemeData>(theme);
  EXPECT_EQ(parsed.colors.graph(3), "#000003");
  EXPECT_EQ(parsed.fonts.textFont.name, "Inter");
  // Equality with the input means that no key was lost, added or renamed on the way through the
  // record.
  EXPECT_EQ(records::dump(parsed), theme);

  Json missing = colours();
  missing.erase("graph_9");
  // The record is parsed on its own here, so the location is the bare key without a leading
  // "colors".
  EXPECT_EQ(errors_of<slides::ThemeData>(missing),
            (std::vector<std::pair<std::string, Json>>{{"missing", Json::array({"graph_9"})}}));
}

TEST(ThemeRequests, BodiesAreValidatedFieldByField) {
  using Errors = std::vector<std::pair<std::string, Json>>;
  EXPECT_EQ(errors_of<core::ThemeRequest>({{"name", "n"}, {"description", "d"}}), Errors{});
  EXPECT_EQ(errors_of<core::ThemeRequest>({{"name", "n"}}), (Errors{{"missing", Json::array({"description"})}}));
  EXPECT_EQ(errors_of<core::ThemeRequest>({{"name", "n"}, {"description", "d"}, {"data", Json::array()}}),
            (Errors{{"dict_type", Json::array({"data"})}}));
  // A null data is refused when creating, though leaving it out is fine and gives an empty object.
  // An update accepts null and treats it as not set.
  EXPECT_EQ(errors_of<core::ThemeRequest>({{"name", "n"}, {"description", "d"}, {"data", nullptr}}),
            (Errors{{"dict_type", Json::array({"data"})}}));
  // A number is not converted to text.
  EXPECT_EQ(errors_of<core::ThemeRequest>({{"name", 5}, {"description", "d"}}),
            (Errors{{"string_type", Json::array({"name"})}}));
  EXPECT_EQ(errors_of<core::ThemeUpdateRequest>({{"data", "x"}}), (Errors{{"dict_type", Json::array({"data"})}}));

  const auto created = records::parse<core::ThemeRequest>({{"name", "n"}, {"description", "d"}});
  EXPECT_EQ(created.data, Json::object());
  const auto update = records::parse<core::ThemeUpdateRequest>({{"company_name", nullptr}, {"data", nullptr}});
  EXPECT_FALSE(update.company_name);
  EXPECT_FALSE(update.data);
  // The empty string must survive parsing as distinct from null, because an update uses it to
  // overwrite the stored name.
  EXPECT_EQ(records::parse<core::ThemeUpdateRequest>({{"company_name", ""}}).company_name, "");
}

TEST(ThemeRequests, PaletteColoursMustBeSixHexDigits) {
  using Errors = std::vector<std::pair<std::string, Json>>;
  EXPECT_EQ(errors_of<core::GenerateThemeRequestV3>(Json::object()), Errors{});
  // Empty text and null both count as no colour given, and mixed case is accepted.
  EXPECT_EQ(errors_of<core::GenerateThemeRequestV3>({{"primary", ""}, {"text_2", nullptr}, {"accent_1", "#AbCdEf"}}),
            Errors{});
  // Both bad colours are reported in one go, so parsing does not stop at the first.
  EXPECT_EQ(errors_of<core::GenerateThemeRequestV3>({{"primary", "#FFF"}, {"text_1", "12345G"}}),
            (Errors{{"value_error", Json::array({"primary"})}, {"value_error", Json::array({"text_1"})}}));
}

}  // namespace
}  // namespace qv
