// What a template creation run reports about its outcome: whether its layouts hold any place
// for words, and its message when some slide was made with less than the full analysis.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "template_creation/creation/create_template_job.hpp"
#include "template_creation/creation/text_slot_check.hpp"
#include "web/http_error.hpp"

namespace qv::template_creation {
namespace {

TEST(TextSlotCheck, FindsAPlaceForWordsAtAnyDepthAndOnlyThere) {
  struct Case {
    const char* what;
    const char* layouts;
    bool holds;
  };
  // Text, text lists and tables count as places for words, unless marked decorative. The search
  // passes through components, elements and nested children. A type that is a number is skipped
  // without an error, and a "kind" key does not stand in for "type".
  const Case cases[] = {
      {"a title", R"({"layouts": [{"elements": [{"type": "text", "runs": []}]}]})", true},
      {"a list inside a group", R"({"layouts": [{"elements": [{"type": "group", "children": [{"type": "group", "children": [{"type": "text-list"}]}]}]}]})", true},
      {"a table in a compiled component", R"({"layouts": [{"components": [{"elements": [{"type": "table"}]}]}]})", true},
      {"a decorative caption only", R"({"layouts": [{"elements": [{"type": "text", "decorative": true}]}]})", false},
      {"pictures and shapes only", R"({"layouts": [{"elements": [{"type": "image"}, {"type": "vector"}]}, {"elements": []}]})", false},
      {"nothing at all", R"({"layouts": []})", false},
      {"a type that is no text", R"({"layouts": [{"elements": [{"type": 7}, {"kind": "text"}]}]})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(holds_text_slot(Json::parse(c.layouts)), c.holds) << c.what;

  try {
    require_text_slot(Json::parse(R"({"layouts": [{"elements": [{"type": "image"}]}]})"));
    // Reached only when nothing was thrown, so a silent pass cannot go unnoticed.
    FAIL() << "a template without a text slot must be refused";
  } catch (const web::HttpError& e) {
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.detail, Json(std::string(NO_TEXT_SLOT_MESSAGE)));
  }
}

TEST(TextSlotCheck, ADeepTreeIsWalkedWithoutRecursion) {
  Json node = {{"type", "text"}};
  // Each turn moves the tree so far into a new group, so the text ends up 50,000 levels down
  // without being copied on the way. A walk that called itself once per level could exhaust the
  // stack here.
  for (int i = 0; i < 50000; ++i) node = Json{{"type", "group"}, {"children", Json::array({std::move(node)})}};
  // The root is a bare group, not a layouts object, so the walk may start at any node.
  EXPECT_TRUE(holds_text_slot(node));
}

TEST(CreationMessage, SaysCompletedOrListsWhatWasMadeWithLess) {
  // An empty list gives the plain message; otherwise the notes follow in their given order, joined
  // by semicolons.
  EXPECT_EQ(_template_creation_completed_message({}), "Template creation completed");
  EXPECT_EQ(_template_creation_completed_message({"slide 2: kept as drawn", "slide 5: text boxes keep their room"}),
            "Template creation completed with warnings: slide 2: kept as drawn; slide 5: text boxes keep their room");
}

}  // namespace
}  // namespace qv::template_creation
