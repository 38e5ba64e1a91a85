// The content call's response schema and prompts, and bringing layout picks into range.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "generation/layouts/layout_picks.hpp"
#include "generation/layouts/slide_content_generation.hpp"
#include "generation/layouts/structure_generation.hpp"

namespace qv::generation {
namespace {

TEST(SlideContentSchema, PreparedForTheContentCall) {
  const Json layout = Json::parse(R"({
    "type": "array", "title": "bullets",
    "properties": {
      "title": {"type": "string"},
      "items": {"type": "array"},
      "picture": {"type": "object", "properties": {"image_prompt": {"type": "string"}, "__image_url__": {"type": "string"}},
                  "required": ["image_prompt", "__image_url__"]},
      "__icon_url__": {"type": "string"}
    },
    "required": ["title", "items", "picture", "__icon_url__"]
  })");
  const auto schema = slide_content_response_schema(layout);
  ASSERT_TRUE(schema);
  // The layout above declares "array" at its root; the result is an object whatever the layout
  // says, since the answer is a set of named fields.
  EXPECT_EQ((*schema)["type"], "object");
  EXPECT_FALSE((*schema)["properties"].contains("__icon_url__"));
  EXPECT_FALSE((*schema)["properties"]["picture"]["properties"].contains("__image_url__"));
  // A removed URL property must also leave `required`, or the schema would demand a field it no
  // longer defines.
  EXPECT_EQ((*schema)["properties"]["picture"]["required"], Json::array({"image_prompt"}));
  // An array declared without an item type is given string items.
  EXPECT_EQ((*schema)["properties"]["items"]["items"], Json({{"type", "string"}}));
  EXPECT_EQ((*schema)["properties"]["__speaker_note__"],
            Json::parse(R"({"type":"string","minLength":100,"maxLength":500,"description":"Speaker note for the slide"})"));
  // The remaining names keep their order and the added speaker note comes last.
  EXPECT_EQ((*schema)["required"], Json::array({"title", "items", "picture", "__speaker_note__"}));

  // Nothing editable: no call at all.
  EXPECT_FALSE(slide_content_response_schema(Json::parse(R"({"properties": {"__image_url__": {}, "__icon_url__": {}}})")));
  // A schema without properties and a value that is no schema at all also give nothing; the
  // speaker note alone is not a reason to call the model.
  EXPECT_FALSE(slide_content_response_schema(Json::parse(R"({"title": "x", "description": "y"})")));
  EXPECT_FALSE(slide_content_response_schema(Json("not a schema")));

  slides::SlideLayoutModel empty;
  empty.json_schema = Json{{"title", "divider"}};
  SlideContentRequest request;
  request.layout = &empty;
  request.outline_content = "## Anything";
  // The request names no model, so this passes only because the empty schema ends the function
  // before any call.
  EXPECT_EQ(get_slide_content_from_type_and_outline(request), Json::object());
}

TEST(SlideContentPrompt, BlocksAndUserLines) {
  // The fields are set by position: outline, language, tone, verbosity, instructions, response
  // schema, slide number. Reordering the struct would silently swap the string fields.
  SlideContentPromptInput input{"## Growth\n- up", "auto", "default", "standard", std::nullopt, Json{{"type", "object"}}, 7};
  const auto messages = slide_content_messages(input);
  const auto& system = std::get<llm::SystemMessage>(messages[0]).text;
  // These references point into `messages`, so the later prompt goes into a new variable instead
  // of overwriting this one.
  const auto& user = std::get<llm::TextPart>(std::get<llm::UserMessage>(messages[1]).parts[0]).text;
  EXPECT_NE(system.find("# Tone Instructions:\nMake slide as default as possible."), std::string::npos);
  EXPECT_NE(system.find("# Verbosity Instructions:\nMake slide as standard as possible."), std::string::npos);
  EXPECT_EQ(system.find("# User Instructions:"), std::string::npos);
  // The schema is written with a space after the colon, which the JSON library's default compact
  // dump would not give.
  EXPECT_NE(system.find("- Follow this response schema exactly: {\"type\": \"object\"}"), std::string::npos);
  EXPECT_TRUE(user.starts_with("\n# Current Date and Time:\n"));
  EXPECT_NE(user.find("# Slide Language:\nauto-detect from the slide content and use the same language as the slide content\n"),
            std::string::npos);
  EXPECT_NE(user.find("# Slide Number:\n7\n\n# SLIDE CONTENT: START\n## Growth\n- up\n# SLIDE CONTENT: END\n"),
            std::string::npos);

  // The surrounding spaces must be trimmed from the language. Clearing the number drops its whole
  // section, and clearing the schema swaps the exact text for a general instruction.
  input.language = " French ";
  input.slide_number.reset();
  input.response_schema.reset();
  input.instructions = "Keep it short";
  const auto second = slide_content_messages(input);
  EXPECT_NE(std::get<llm::SystemMessage>(second[0]).text.find("# User Instructions:\nKeep it short"), std::string::npos);
  EXPECT_NE(std::get<llm::SystemMessage>(second[0]).text.find("- Follow the provided response schema strictly."),
            std::string::npos);
  const auto& user2 = std::get<llm::TextPart>(std::get<llm::UserMessage>(second[1]).parts[0]).text;
  EXPECT_NE(user2.find("# Slide Language:\nFrench\n"), std::string::npos);
  EXPECT_EQ(user2.find("# Slide Number:"), std::string::npos);
}

TEST(StructurePrompt, TwoFormsOfTheLayoutPick) {
  slides::PresentationLayoutModel catalog;
  catalog.slides.push_back({"title", std::string("Title"), std::string("Opening"), Json{{"title", "title"}}});
  // The input holds a pointer to the catalogue, which must stay alive until both message lists are
  // built.
  StructurePromptInput input{&catalog, 4, "## Slide 1:\n  - Content: content='x' \n", "Use charts", std::nullopt};
  auto generated = structure_messages(input);
  const auto& system = std::get<llm::SystemMessage>(generated[0]).text;
  EXPECT_NE(system.find("# User Instructions:\nUse charts"), std::string::npos);
  EXPECT_EQ(system.find("# Original User Request:"), std::string::npos);
  EXPECT_TRUE(system.ends_with("Select layout index for each of the 4 slides based on what will best serve the presentation's goals.\n"));
  const auto& user = std::get<llm::TextPart>(std::get<llm::UserMessage>(generated[1]).parts[0]).text;
  // A rule of 38 dashes separates the outline from what stands before it.
  EXPECT_NE(user.find("\n" + std::string(38, '-') + "\n\n## Slide 1:"), std::string::npos);
  EXPECT_EQ(user.find("- Schema:"), std::string::npos);

  auto markdown = structure_messages_for_slides_markdown(input);
  // The markdown form lists each layout's schema in the system message and sends the outline alone
  // as the user message.
  EXPECT_NE(std::get<llm::SystemMessage>(markdown[0]).text.find("- Schema: "), std::string::npos);
  EXPECT_EQ(std::get<llm::TextPart>(std::get<llm::UserMessage>(markdown[1]).parts[0]).text, input.outline_text);

  const Json schema = structure_response_schema(4);
  // Equal bounds force exactly one pick per slide.
  EXPECT_EQ(schema["properties"]["slides"]["minItems"], 4);
  EXPECT_EQ(schema["properties"]["slides"]["maxItems"], 4);
}

TEST(LayoutPicks, BroughtIntoRange) {
  std::vector<long long> picks{2, -1, 9, 0, 1, 1};
  // Six picks for five slides: the last is cut, 2 and 0 are in range and stay, while -1 and 9 are
  // replaced. Which valid index replaces them is left open, so only the range is checked.
  normalize_presentation_structure(picks, 5, 3);
  ASSERT_EQ(picks.size(), 5u);
  EXPECT_EQ(picks[0], 2);
  EXPECT_EQ(picks[3], 0);
  for (auto p : picks) EXPECT_TRUE(p >= 0 && p < 3) << p;

  std::vector<long long> short_list{0};
  normalize_presentation_structure(short_list, 4, 0);  // a catalogue size below 1 counts as 1
  // With a single layout, index 0 is the only possible filler, so the padded list can be compared
  // exactly.
  EXPECT_EQ(short_list, (std::vector<long long>{0, 0, 0, 0}));

  std::vector<long long> with_toc{4, 5, 6};
  // Two copies of layout 1 go in after the title slide, at position 1. With the flag false, as in
  // the next call, they go to the very front.
  insert_toc_layouts(with_toc, 2, true, 1);
  EXPECT_EQ(with_toc, (std::vector<long long>{4, 1, 1, 5, 6}));
  insert_toc_layouts(with_toc, 1, false, 3);
  EXPECT_EQ(with_toc.front(), 3);
  const auto before = with_toc;
  // A negative layout index or a count of zero leaves the list as it was.
  insert_toc_layouts(with_toc, 2, true, -1);
  insert_toc_layouts(with_toc, 0, true, 2);
  EXPECT_EQ(with_toc, before);
}

}  // namespace
}  // namespace qv::generation
