/*
 * Tests two small decisions about slide elements: which icon weight applies, and whether an
 * element counts as editable. The icon tests pass raw JSON of many shapes and expect a usable
 * weight each time, with "bold" as the fallback. The editable tests run the same question on plain
 * JSON and on parsed SlideElement records.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "slides/editable_element.hpp"
#include "slides/icon_weight.hpp"
#include "slides/slide_element.hpp"

namespace qv::slides {
namespace {

TEST(IconWeight, Normalize) {
  // Strings are trimmed and lowercased before they are matched, so " Thin " gives "thin". Unknown
  // names, empty text and values that are not strings become "bold".
  const std::pair<Json, const char*> cases[] = {
      {"REGULAR", "regular"}, {" Thin ", "thin"}, {"duotone", "duotone"}, {3, "bold"},
      {"semi-bold", "bold"},  {nullptr, "bold"},  {"", "bold"},           {Json::array({"fill"}), "bold"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(normalize_icon_weight(in), want) << in.dump();
    EXPECT_EQ(normalize_icon_type(in), want) << in.dump();
  }
}

TEST(IconWeight, ExtractFromSettings) {
  // The deepest settings object holding a key wins over the levels outside it, and a level without
  // one falls back outwards, as with {"other":1}. Within a level icon_type beats icon_weight by
  // being present: "xyz" or null there gives "bold" even though icon_weight is valid.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"icon_type":"fill","settings":{"icon_weight":" Thin "}})", "thin"},
      {R"({"icon_type":"xyz","icon_weight":"thin"})", "bold"},
      {R"({"icon_type":null,"icon_weight":"light"})", "bold"},
      {R"({"settings":{"other":1},"icon_weight":"light"})", "light"},
      {R"({"settings":{"settings":{"icon_type":"duotone"}}})", "duotone"},
      {R"({"settings":{"icon_weight":"fill","settings":{"icon_type":"light"}}})", "light"},
      {R"({"settings":"thin","icon_type":"regular"})", "regular"},
      {R"({"name":"x"})", "bold"},
      {"null", "bold"},
      {"{}", "bold"},
      {R"("thin")", "bold"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(extract_icon_type_from_settings(Json::parse(in)), want) << in;
}

TEST(EditableElement, PlainJson) {
  // Three conditions must hold together: a suitable type, decorative being exactly the boolean
  // false, and a name with visible text. A missing, null or 0 decorative is therefore not enough,
  // and neither is a name of blanks or a number.
  const std::pair<const char*, bool> cases[] = {
      {R"({"type":"text","decorative":false,"name":"title"})", true},
      {R"({"type":"text-list","decorative":false,"name":"points"})", true},
      {R"({"type":"infographic","decorative":false,"name":" kpi "})", true},
      {R"({"type":"text","decorative":true,"name":"title"})", false},
      {R"({"type":"text","name":"title"})", false},
      {R"({"type":"text","decorative":null,"name":"title"})", false},
      {R"({"type":"text","decorative":0,"name":"title"})", false},
      {R"({"type":"text","decorative":false,"name":"  "})", false},
      {R"({"type":"text","decorative":false,"name":5})", false},
      {R"({"type":"text","decorative":false})", false},
      {R"({"type":"vector","decorative":false,"name":"line"})", false},
      {R"({"type":"math","decorative":false,"name":"formula"})", false},
      {R"({"type":"flex","decorative":false,"name":"row"})", false},
      {R"(["text"])", false},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(is_editable_element(Json::parse(in)), want) << in;
}

TEST(EditableElement, Records) {
  // Parsing first means each input must also be a valid SlideElement, hence the extra keys such as
  // data, chart_type and points.
  auto editable = [](const char* in) { return is_editable_element(records::parse<SlideElement>(Json::parse(in))); };
  EXPECT_TRUE(editable(R"({"type":"image","data":"x","decorative":false,"name":"photo","is_icon":true})"));
  EXPECT_FALSE(editable(R"({"type":"image","data":"x","decorative":true,"name":"photo","is_icon":true})"));
  EXPECT_FALSE(editable(R"({"type":"chart","chart_type":"bar","decorative":false,"name":""})"));
  EXPECT_FALSE(editable(R"({"type":"vector","name":"line","points":[{"x":0,"y":0},{"x":1,"y":0}]})"));
  EXPECT_FALSE(editable(R"({"type":"group","name":"g","children":[]})"));
}

}  // namespace
}  // namespace qv::slides
