// What a generation request takes from its template: the id it names, the font map and the
// layout payload.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "generation/presentation/template_resolution.hpp"
#include "web/http_error.hpp"

namespace qv::generation {
namespace {

// Blanks are trimmed before and again after the prefix is cut, and the prefix counts only at the
// start, so "xcustom-abc" stays whole. Nothing left, or a value that is not text, gives no id.
TEST(TemplateId, PlainOrBehindTheCustomPrefix) {
  const std::pair<Json, std::optional<std::string>> cases[] = {
      {Json(" abc "), "abc"},        {Json("custom-abc"), "abc"}, {Json("custom- abc "), "abc"},
      {Json("custom-"), std::nullopt}, {Json("  "), std::nullopt},  {Json(5), std::nullopt},
      {Json("xcustom-abc"), "xcustom-abc"},
  };
  for (const auto& [value, id] : cases) EXPECT_EQ(extract_template_id(value), id) << value.dump();
}

TEST(TemplateFonts, TrimmedNonEmptyTextPairs) {
  // Key and path are both trimmed, and an entry is dropped if either ends up empty or the path is
  // not text.
  EXPECT_EQ(coerce_presentation_font_map(Json::parse(R"({" Inter ": " /fonts/inter.ttf ", "": "/x", "Bad": 3, "Empty": "  "})")),
            Json::parse(R"({"Inter": "/fonts/inter.ttf"})"));
  // When no pair survives the result is null, not an empty object.
  EXPECT_TRUE(coerce_presentation_font_map(Json::parse(R"({"Bad": 3})")).is_null());
  EXPECT_TRUE(coerce_presentation_font_map(Json::array({"a"})).is_null());
  EXPECT_EQ(extract_template_fonts_from_assets(Json::parse(R"({"fonts": {"A": "u"}})")), Json::parse(R"({"A": "u"})"));
  EXPECT_TRUE(extract_template_fonts_from_assets(Json::parse(R"({"fonts": "no"})")).is_null());
  EXPECT_TRUE(extract_template_fonts_from_assets(nullptr).is_null());
}

TEST(TemplatePayload, CopiedWithItsIconWeightAndId) {
  core::db::TemplateV2 row;
  row.id = "tpl-1";
  row.layouts = Json::parse(R"({"layouts": [{"id": "a"}], "icon_type": "bold"})");
  row.assets = Json::parse(R"({"settings": {"icon_weight": "Duo_tone"}})");
  Json payload = copy_template_layout_payload(row);
  EXPECT_EQ(payload["layouts"], row.layouts["layouts"]);
  // The row has no name set, so its id stands in.
  EXPECT_EQ(payload["name"], "tpl-1");
  EXPECT_EQ(payload["template_id"], "tpl-1");
  EXPECT_EQ(payload["icon_type"], "bold") << "an unknown weight reads as the default";
  // The weight is also found at the top level of the assets, and it wins over the "bold" in the
  // layouts.
  row.assets = Json::parse(R"({"icon_weight": "light"})");
  EXPECT_EQ(copy_template_layout_payload(row)["icon_weight"], "light");
  row.assets = nullptr;
  row.layouts["icon_weight"] = "thin";
  // Erased so that only icon_weight in the layouts can supply the "thin" expected under icon_type.
  row.layouts.erase("icon_type");
  EXPECT_EQ(copy_template_layout_payload(row)["icon_type"], "thin");

  row.layouts = Json::array();
  try {
    copy_template_layout_payload(row);
    // Reached only when nothing was thrown; without it a missing refusal would pass unnoticed.
    FAIL();
  } catch (const web::HttpError& e) {
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.detail, "Template layout JSON must be an object");
  }
}

// A "layouts" key decides even when it holds no list, giving 0 without falling back to "slides". A
// bare array counts its own elements.
TEST(TemplatePayload, LayoutCount) {
  EXPECT_EQ(layout_count(Json::parse(R"({"layouts": [1, 2], "slides": [1]})")), 2u);
  EXPECT_EQ(layout_count(Json::parse(R"({"layouts": "x", "slides": [1]})")), 0u);
  EXPECT_EQ(layout_count(Json::parse(R"({"slides": [1, 2, 3]})")), 3u);
  EXPECT_EQ(layout_count(Json::array({1})), 1u);
  EXPECT_EQ(layout_count(Json(4)), 0u);
}

}  // namespace
}  // namespace qv::generation
