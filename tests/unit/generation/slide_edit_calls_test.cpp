// The prompts and answer handling of slide edits by prompt: the HTML span cut from a model's
// answer, the content schema of an edit, and what the layout and content prompts carry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "generation/slide_edit/presentation_stream_layout.hpp"
#include "generation/slide_edit/slide_edit_calls.hpp"
#include "generation/slide_edit/smart_html_edit.hpp"
#include "web/http_error.hpp"

namespace qv::generation {
namespace {

// Joins the text parts of a user message and skips parts of other kinds; a message that is neither
// system nor user gives an empty string.
std::string text_of(const llm::Message& message) {
  std::string out;
  if (auto* s = std::get_if<llm::SystemMessage>(&message)) return s->text;
  if (auto* u = std::get_if<llm::UserMessage>(&message))
    for (const auto& part : u->parts)
      if (auto* t = std::get_if<llm::TextPart>(&part)) out += t->text;
  return out;
}

TEST(SlideEditHtml, SpanBetweenFirstAndLastBracket) {
  // The span runs from the first `<` to the last `>`. In "a > b < c" the last `>` is at index 2
  // and the first `<` at index 6, so there is no span.
  const struct {
    const char* name;
    std::string answer;
    std::optional<std::string> span;
  } cases[] = {
      {"text around", "Sure:\n<section>a</section>\nEnjoy!", "<section>a</section>"},
      {"fenced", "```html\n<p>x</p>\n```", "<p>x</p>"},
      {"no bracket", "I cannot do that.", std::nullopt},
      {"closing before opening", "a > b < c", std::nullopt},
      {"one tag", "<br>", "<br>"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_span(c.answer), c.span) << c.name;
}

// The header naming what an edit stored without is read by clients as JSON and must pass
// proxies: ASCII, within its bound however many or long the notes, the last item saying how
// many did not fit.
TEST(SlideEditHtml, LeftOutHeaderIsBoundedAsciiJson) {
  // Over 400 bytes each, so twenty of them cannot fit the header; the accented letter near the end
  // also has to be escaped to keep the value ASCII.
  const std::string long_note = "the chart on chart-1: `" + std::string(400, 'x') + "\u00e9` was left out: why";
  const struct {
    const char* name;
    std::vector<std::string> notes;
    size_t whole;  // notes given whole; a further item counts the rest
  } cases[] = {
      {"one", {"`fetch(v)` was left out: it calls out of the page"}, 1},
      {"non-ASCII and quotes", {"`label: \"Größe\"\n` was left out"}, 1},
      {"twenty long ones", std::vector<std::string>(20, long_note), 4},
  };
  for (const auto& c : cases) {
    const std::string value = left_out_header_value(c.notes);
    EXPECT_LE(value.size(), SMART_EDIT_LEFT_OUT_HEADER_BYTES) << c.name;
    // 0x20 to 0x7e is printable ASCII. A raw newline, such as the one in the second case, would
    // break the header line, so it must arrive escaped.
    for (unsigned char ch : value) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << c.name;
    // Parsing the value back shows that the escapes restore the notes exactly and that no note was
    // cut in the middle.
    const Json items = Json::parse(value);
    ASSERT_TRUE(items.is_array()) << c.name;
    for (size_t i = 0; i < c.whole; ++i) EXPECT_EQ(items[i], c.notes[i]) << c.name;
    // For the twenty long notes four are whole, so the last item must read "and 16 more parts".
    if (c.whole < c.notes.size())
      EXPECT_EQ(items.back(), "and " + std::to_string(c.notes.size() - c.whole) + " more parts, named in the server log")
          << c.name;
    else
      EXPECT_EQ(items.size(), c.notes.size()) << c.name;
  }
}

TEST(SlideEditContent, SchemaAlwaysAsksForASpeakerNote) {
  const Json layout_schema = {{"type", "object"},
                              {"properties",
                               {{"hero", {{"type", "object"},
                                          {"properties", {{"title", {{"type", "string"}}}, {"__image_url__", {{"type", "string"}}}}},
                                          {"required", {"title", "__image_url__"}}}},
                                {"points", {{"type", "array"}}}}},
                              {"required", {"hero"}}};
  // A null schema stands for a layout that has none; the note must be asked for then as well.
  for (const Json& schema : {slide_edit_content_schema(layout_schema), slide_edit_content_schema(Json())}) {
    const Json& note = schema["properties"]["__speaker_note__"];
    EXPECT_EQ(note["minLength"], 100);
    EXPECT_EQ(note["maxLength"], 500);
    EXPECT_NE(std::find(schema["required"].begin(), schema["required"].end(), "__speaker_note__"),
              schema["required"].end());
  }
  const Json edited = slide_edit_content_schema(layout_schema);
  EXPECT_FALSE(edited["properties"]["hero"]["properties"].contains("__image_url__"));
  // The URL field leaves `required` together with the properties, so the schema never demands a
  // field it has dropped.
  EXPECT_EQ(edited["properties"]["hero"]["required"], Json::array({"title"}));
  EXPECT_EQ(edited["properties"]["points"]["items"], Json({{"type", "string"}}));
}

TEST(SlideEditPrompts, LanguageMemoryAndCurrentLayout) {
  SlideEditContext edit;
  edit.prompt = "Shorter please";
  edit.current_content = {{"hero", {{"title", "Ünïcode"}}}};
  // An empty string, surrounding spaces and any letter case all count as automatic.
  for (const char* auto_language : {"", "  AUTO ", "Auto-Detect"}) {
    edit.language = auto_language;
    EXPECT_NE(text_of(slide_content_edit_messages(edit)[1]).find("## Slide Content Language\nauto-detect\n"),
              std::string::npos)
        << auto_language;
  }
  edit.language = " German ";
  const std::string user = text_of(slide_content_edit_messages(edit)[1]);
  EXPECT_NE(user.find("## Slide Content Language\nGerman\n"), std::string::npos);
  EXPECT_NE(user.find("## Prompt\nShorter please\n"), std::string::npos);
  // Unlike the header value above, the prompt carries the slide's JSON with its non-ASCII
  // characters unescaped.
  EXPECT_NE(user.find("\"title\": \"Ünïcode\""), std::string::npos) << "slide data keeps its characters";
  // Without memory the heading is left out entirely, so the model does not see an empty section.
  EXPECT_EQ(text_of(slide_content_edit_messages(edit)[0]).find("Retrieved Presentation Memory Context"),
            std::string::npos);
  edit.memory_context = "Earlier the user asked for blue.";
  EXPECT_NE(text_of(slide_content_edit_messages(edit)[0]).find("Earlier the user asked for blue."), std::string::npos);

  slides::PresentationLayoutModel layouts;
  layouts.slides = {{"a", "A", "first", Json::object()}, {"b", "B", "second", Json::object()}};
  // The last argument is the index of the slide's current layout in the catalogue, which the user
  // message repeats.
  const auto messages = slide_layout_messages(layouts, edit, 1);
  EXPECT_NE(text_of(messages[0]).find("### Slide Layout: 1"), std::string::npos);
  EXPECT_NE(text_of(messages[1]).find("- Current Slide Layout: 1"), std::string::npos);
}

TEST(SlideEditLayouts, StoredCatalogueOrTemplatePayload) {
  // The inner braces hold key and value pairs and become an object; the pair of braces around them
  // makes `slides` a list with that one object.
  const Json catalogue = {{"name", "stored"}, {"slides", {{{"id", "x"}, {"json_schema", Json::object()}}}}};
  EXPECT_EQ(_get_presentation_stream_layout(catalogue).slides.at(0).id, "x");
  // Written as try and catch because the status matters too, which EXPECT_THROW alone would not
  // check.
  try {
    _get_presentation_stream_layout(Json());
    FAIL() << "a deck without layouts has no layout list";
  } catch (const web::HttpError& e) {
    EXPECT_EQ(e.status, 400);
  }
}

}  // namespace
}  // namespace qv::generation
