/*
 * Checks the JSON Schema generated for the tool argument records by building it from a record type
 * and comparing selected nodes. Names, bounds, enum lists and descriptions are pinned in the
 * camelCase form that callers send. Nested records are looked up under `$defs`, and the rules of a
 * nullable field under the first branch of its `anyOf`. No arguments are parsed here.
 */
#include <gtest/gtest.h>

#include <string>

#include "chat/tool_args/tool_args.hpp"
#include "chat_test_support.hpp"
#include "core/records/presentation_records.hpp"

namespace qv::chat {
namespace {

using testing::J;

TEST(ToolArgsSchema, ExternalNamesBoundsAndRequiredFields) {
  const Json s = records::json_schema<UpdateSlideElementInput>();
  EXPECT_EQ(s["additionalProperties"], false);
  // The second base lists every field as required, under its external name.
  std::vector<std::string> required = s["required"];
  // Stops the test if the count is off, so the indexing below stays inside the list. Positions 1
  // and 4 pin the order as well as the names.
  ASSERT_EQ(required.size(), 18u);
  EXPECT_EQ(required[1], "elementPath");
  EXPECT_EQ(required[4], "tableCell");
  const Json& props = s["properties"];
  EXPECT_TRUE(props.contains("elementPath"));
  EXPECT_FALSE(props.contains("element_path"));
  // `index` is not nullable, so its type and bounds sit directly on the property, while `opacity`
  // wraps them in an `anyOf` with null.
  EXPECT_EQ(props["index"]["type"], "integer");
  EXPECT_EQ(props["index"]["minimum"], 0);
  EXPECT_EQ(props["index"]["maximum"], 1000);
  EXPECT_EQ(props["opacity"]["anyOf"], J(R"([{"type": "number", "minimum": 0, "maximum": 1}, {"type": "null"}])"));
  EXPECT_EQ(props["items"]["anyOf"][0]["minItems"], 1);
  EXPECT_EQ(props["items"]["anyOf"][0]["maxItems"], 100);
  EXPECT_EQ(props["text"]["anyOf"][0]["maxLength"], 20000);
  EXPECT_EQ(props["alignment"]["description"], "Toolbar-style text alignment patch for text elements.");

  const Json& defs = s["$defs"];
  // Enum lists are compared as arrays, so the order of the values matters too.
  EXPECT_EQ(defs["SlideElementChartInput"]["properties"]["chartType"]["anyOf"][0]["enum"],
            J(R"(["area", "bar", "bubble", "donut", "horizontal_bar", "horizontal_stacked_bar", "line", "pie",
                  "polar_area", "radar", "scatter", "stacked_bar"])"));
  EXPECT_EQ(defs["SlideElementFontInput"]["properties"]["lineHeight"]["anyOf"][0]["minimum"], 0.1);
  EXPECT_EQ(defs["SlideElementFontInput"]["additionalProperties"], false);
  EXPECT_EQ(defs["SlideElementVectorInput"]["properties"]["startMarker"]["anyOf"][0]["enum"],
            J(R"(["none", "arrow", "stealth", "triangle", "circle", "square", "diamond"])"));
  EXPECT_EQ(defs["SlideElementPositionInput"]["required"], J(R"(["x", "y"])"));
}

TEST(ToolArgsSchema, FirstBaseKeepsOptionalFieldsOptional) {
  const Json smart = records::json_schema<GetSmartPresentationContextInput>();
  // Every field here has a default, and the key `required` is then left out altogether instead of
  // being an empty list.
  EXPECT_FALSE(smart.contains("required"));
  EXPECT_EQ(smart["properties"]["includeSlideHtml"]["default"], false);
  EXPECT_EQ(smart["properties"]["maxHtmlCharsPerSlide"]["maximum"], 50000);

  const Json no_args = records::json_schema<NoArgsInput>();
  // A record without fields still yields an empty `properties` object, and it still refuses extra
  // keys.
  EXPECT_EQ(no_args["properties"], Json::object());
  EXPECT_EQ(no_args["additionalProperties"], false);

  const Json save = records::json_schema<SaveSmartSlideInput>();
  // Only these three fields are listed; the nullable `speakerNote` and `editPrompt` may be
  // omitted.
  EXPECT_EQ(save["required"], J(R"(["html", "index", "replaceOldSlideAtIndex"])"));
}

TEST(ToolArgsSchema, DescriptionsTheModelReadsAreThere) {
  const Json outline = records::json_schema<AddOutlineInput>();
  // The word limit is read at run time, so the test follows a changed limit and checks only that
  // the description states the current number.
  const std::string limit = std::to_string(core::max_outline_content_words());
  EXPECT_NE(outline["properties"]["content"]["description"].get<std::string>().find(limit), std::string::npos);
  EXPECT_EQ(outline["properties"]["index"]["description"], "Zero-based insert index. Use null to append to the end.");

  const Json infographics = records::json_schema<GetAvailableInfographicsInput>();
  const Json kinds = infographics["$defs"]["InfographicType"]["enum"];
  // The size is asserted before `front` and `back` are read; adding an infographic type means
  // raising this count.
  ASSERT_EQ(kinds.size(), 27u);
  EXPECT_EQ(kinds.front(), "progress_bar");
  EXPECT_EQ(kinds.back(), "mind_map");

  const Json theme = records::json_schema<SetPresentationThemeInput>();
  EXPECT_EQ(theme["properties"]["saveCustomTheme"]["description"],
            "When customTheme is provided, persist it into local custom themes for reuse.");
  // Theme colours keep the underscore in `graph_9`, while `logoUrl` in the same schema is
  // camelCase.
  EXPECT_TRUE(theme["$defs"]["ThemeColorsInput"]["properties"].contains("graph_9"));
  EXPECT_EQ(theme["$defs"]["ThemeColorsInput"]["properties"]["graph_9"]["anyOf"][0]["maxLength"], 16);
  EXPECT_TRUE(theme["$defs"]["CustomThemeInput"]["properties"].contains("logoUrl"));
}

}  // namespace
}  // namespace qv::chat
