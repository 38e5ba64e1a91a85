// The chat tool dispatcher over a fixture deck: envelopes, argument reading and repair, the
// handlers' own rules (slide fallback, reusable blocks, infographics, style patches, assets),
// and that a refused call leaves the deck as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/tools/chat_tools.hpp"
#include "chat/tools/tool_call_history.hpp"
#include "chat/tools/tool_definitions.hpp"
#include "chat_test_support.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "deck_fixture.hpp"
#include "util/utf8.hpp"

namespace qv::chat::testing {
namespace {

using core::db::PresentationModel;
using core::db::Table;

// Each test runs once per database engine. The call helper suits tests that need nothing from an
// earlier call except the stored deck; tests that look at the turn itself build their own
// ChatTools.
class ChatToolsDispatch : public DeckStoreDbTest {
 protected:
  // One call on a fresh tool set whose turn began with `message`.
  Json call(const std::string& deck, const std::string& tool, const std::string& arguments,
            const std::string& message = "", std::string_view type = "standard") {
    // The scope has to be in place before the store and the tools are used, since deck access
    // depends on the current owner.
    core::OwnerScope owner(owner_, false);
    PresentationContextStore store(session(), deck, type);
    ChatTools tools(store);
    tools.set_turn_context(message);
    return tools.execute_tool_call(llm::ToolCall{"call_1", tool, arguments});
  }

  // Adds a layout with a chart block to the deck's templates.
  void add_chart_block(const std::string& deck) {
    // Needed for both steps: the read, and the update below, which matches only a deck of the
    // current owner.
    core::OwnerScope owner(owner_, false);
    Json layout = Table<PresentationModel>::get(session(), deck)->layout;
    // The layout is appended to those the deck already has. Its component contains a chart, which
    // makes it a reusable block that getAvailableBlocks can find by element type.
    layout["layouts"].push_back(J(R"({"id": "chart-layout", "description": "A chart", "components": [
      {"id": "chart-card", "description": "Chart card", "position": {"x": 80, "y": 80}, "elements": [
        {"type": "chart", "name": "chart", "decorative": false, "position": {"x": 0, "y": 0},
         "size": {"width": 600, "height": 300}, "chart_type": "bar", "categories": ["A", "B"],
         "series": [{"name": "S", "values": [1, 2]}]}]}]})"));
    // Writes the layout column alone; the slides stay as make_deck created them.
    Table<PresentationModel>::update_owned(session(), deck, core::db::OwnerCondition::current(),
                                           {{"layout", core::db::json_param(layout)}});
  }
};
// Supplies the engines as parameters. The TEST_P bodies below run only through such an
// instantiation.
QV_INSTANTIATE_ENGINES(ChatToolsDispatch);

// Goes through the stages at which a call can fail, from the tool's name to the values of its
// arguments. Each has to come back as an envelope the model can read, never as an exception.
TEST_P(ChatToolsDispatch, UnknownToolsAndUnreadableArgumentsAreEnvelopesNotFailures) {
  const std::string deck = make_deck();
  const std::string before = snapshot(deck);
  EXPECT_EQ(call(deck, "inventedTool", "{}"), J(R"({"ok": false, "tool": "inventedTool",
      "error": "Unsupported tool: inventedTool", "recovery": {"retryable": false,
      "message": "Use one of the available chat tools.", "guidance": ["Choose a tool from the tool definitions."]}})"));

  // Valid JSON but an array, so it fails after parsing and before any repair. There are no keys to
  // report, which is why received_keys is absent rather than empty.
  const Json listed = call(deck, "deleteSlide", "[1, 2]");
  EXPECT_EQ(listed["ok"], false);
  EXPECT_EQ(listed["error"], "Tool arguments must be a JSON object.");
  EXPECT_EQ(listed["repair"], J(R"({"attempted": false, "notes": []})"));
  EXPECT_FALSE(listed["recovery"].contains("received_keys"));

  // This is not JSON at all. Only the word "JSON" is looked for, which leaves the parser free to
  // phrase the rest.
  const Json prose = call(deck, "deleteSlide", "please delete slide two");
  EXPECT_EQ(prose["ok"], false);
  EXPECT_NE(prose["error"].get<std::string>().find("JSON"), std::string::npos) << prose;

  // These arguments are an object and fail only in validation, so the recovery can name the keys
  // that arrived. The names come back in alphabetical order, not in the order sent.
  const Json invalid = call(deck, "searchSlide", R"({"query": "x", "limit": 20})");
  EXPECT_EQ(invalid["ok"], false);
  EXPECT_NE(invalid["error"].get<std::string>().find("validation error"), std::string::npos);
  EXPECT_EQ(invalid["recovery"]["received_keys"], J(R"(["limit", "query"])"));
  // One comparison covers all four calls, two of which named deleteSlide.
  EXPECT_EQ(snapshot(deck), before);
}

TEST_P(ChatToolsDispatch, FencedArgumentsAndNullTextsAreRead) {
  const std::string deck = make_deck(3);
  // The code fence around the object is taken off silently: it does not count as a repair, so the
  // envelope has no "repair" entry.
  const Json deleted = call(deck, "deleteSlide", "```json\n{\"index\": 2}\n```");
  ASSERT_EQ(deleted["ok"], true) << deleted;
  EXPECT_FALSE(deleted.contains("repair"));
  // The text "NULL" is read as a real null, which means no position, so the slide goes to the end.
  // Three slides less the deleted one leave indexes 0 and 1, and the new slide gets 2.
  const Json appended = call(deck, "addNewSlide", R"({"index": "NULL"})");
  ASSERT_EQ(appended["ok"], true) << appended;
  EXPECT_EQ(appended["result"]["index"], 2);
}

// Models often count slides from one. Asking for index 3 in a deck with indexes 0 to 2 therefore
// returns the slide at 2, and the result reports both numbers.
TEST_P(ChatToolsDispatch, SlideAtIndexFallsBackOneSlide) {
  const std::string deck = make_deck(3);
  const Json fallback = call(deck, "getSlideAtIndex", R"({"index": 3})");
  EXPECT_EQ(fallback["result"]["found"], true);
  EXPECT_EQ(fallback["result"]["requested_index"], 3);
  EXPECT_EQ(fallback["result"]["resolved_index"], 2);
  EXPECT_EQ(fallback["result"]["slide"]["index"], 2);
  EXPECT_EQ(fallback["result"]["note"], "No slide found at requested index; returned one-based fallback at index 2.");
  // The content is left out unless the call asks for it, as the next one does.
  EXPECT_FALSE(fallback["result"]["slide"].contains("content"));

  const Json full = call(deck, "getSlideAtIndex", R"({"index": 1, "include_full_content": true})");
  EXPECT_EQ(full["result"]["slide"]["content"], J(R"({"title": "second"})"));

  // Index 0 has no slide before it to fall back to, so an empty deck gives a plain "not found".
  const std::string empty = make_deck(0);
  EXPECT_EQ(call(empty, "getSlideAtIndex", R"({"index": 0})")["result"],
            J(R"({"found": false, "message": "No slide found at index 0."})"));
}

// Charts and tables must be built from a block of the deck's templates when one fits. The test
// walks through the refusals, then shows a component that the rule does not concern.
TEST_P(ChatToolsDispatch, ChartsAndTablesComeFromReusableBlocks) {
  const std::string deck = make_deck();
  add_chart_block(deck);
  // Taken after the block was added, so that the comparisons below see only what the tool calls
  // do.
  const std::string before = snapshot(deck);
  // The element is a JSON text inside the JSON arguments, hence the doubled escaping.
  const Json primitive = call(deck, "addElement",
                              R"({"index": 0, "element": "{\"type\": \"chart\", \"position\": {\"x\": 0, \"y\": 0}, \"size\": {\"width\": 300, \"height\": 200}, \"categories\": [\"A\", \"B\"], \"series\": [{\"name\": \"S\", \"values\": [1, 2]}]}"})");
  ASSERT_EQ(primitive["ok"], false);
  const std::string error = primitive["error"];
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // block id after it open.
  EXPECT_EQ(error.rfind("Reusable block available for chart insertion (block_id='", 0), 0u) << error;
  EXPECT_NE(error.find("Do not use addElement to create this as a primitive."), std::string::npos) << error;
  EXPECT_EQ(primitive["recovery"]["guidance"][0],
            "Use getAvailableBlocks with includeFullContent=true for the returned block_id, adapt that component JSON, "
            "then retry with addComponent/createComponent and sourceBlockId.");

  // The id is asked for through the tool, as a model would do, and then placed unescaped in the
  // next arguments, so it must not contain quotes or backslashes.
  const std::string block_id = call(deck, "getAvailableBlocks", R"({"elementType": "chart"})")["result"]["blocks"][0]["block_id"];
  // The block exists but holds a chart, while the component brings a table. Knowing a valid id is
  // not enough; the element types have to agree.
  const Json mismatch = call(deck, "addComponent",
                             R"({"index": 0, "sourceBlockId": ")" + block_id +
                                 R"(", "component": "{\"id\": \"t\", \"description\": \"d\", \"position\": {\"x\": 0, \"y\": 0}, \"elements\": [{\"type\": \"table\", \"columns\": [\"A\"], \"rows\": [[\"1\"]]}]}"})");
  EXPECT_EQ(mismatch["error"],
            "sourceBlockId does not match the table/chart type being inserted. Use a block_id whose element_types "
            "include the requested type.");
  // An unknown id has its own message, and createComponent applies the same check as addComponent.
  const Json missing = call(deck, "createComponent",
                            R"({"index": 0, "sourceBlockId": "nope", "component": "{\"id\": \"t\", \"elements\": [{\"type\": \"chart\"}]}"})");
  EXPECT_EQ(missing["error"],
            "sourceBlockId was provided but no matching reusable block was found. Call getAvailableBlocks again and use "
            "a returned block_id.");
  EXPECT_EQ(snapshot(deck), before);

  // Without tables or charts the block checks are skipped.
  const Json text = call(deck, "addComponent",
                         R"({"index": 0, "component": {"id": "n", "description": "Note", "position": {"x": 10, "y": 10}, "elements": [{"type": "text", "name": "t", "decorative": false, "position": {"x": 0, "y": 0}, "size": {"width": 100, "height": 40}, "text": "Hi", "runs": [{"text": "Hi"}]}]}})");
  // The component was sent as an object where a text is expected. The call still succeeds, and the
  // repair notes tell the model what was changed.
  ASSERT_EQ(text["ok"], true) << text;
  EXPECT_EQ(text["repair"], J(R"({"applied": true, "notes": ["Converted component from object to JSON string."]})"));
  EXPECT_NE(snapshot(deck), before);
}

// Covers an infographic added to an existing slide, a contradictory type, and a new slide that a
// full deck cannot take.
TEST_P(ChatToolsDispatch, InfographicsGetTheirDefaultsAndANewSlideWhenAsked) {
  const std::string deck = make_deck();
  // Neither colours nor a type inside "data" are sent, so the values found in the stored element
  // below must have been filled in by the handler.
  const Json gauge = call(deck, "addInfographic",
                          R"({"infographicType": "gauge", "target": "existing_slide", "slideIndex": 0,
                              "data": {"min_value": 0, "max_value": 100, "value": 40}})");
  ASSERT_EQ(gauge["ok"], true) << gauge;
  EXPECT_EQ(gauge["result"]["infographic_added"], true);
  EXPECT_EQ(gauge["result"]["infographic_type"], "gauge");
  EXPECT_TRUE(gauge["result"]["created_slide"].is_null());
  bool found = false;
  const Json ui = stored_ui(deck, 0);
  for (const auto& component : ui["components"])
    for (const auto& element : component["elements"])
      if (element.value("type", "") == "infographic") {
        // Without this flag the test would pass even if no infographic had been stored, because
        // the checks inside the loop would never run.
        found = true;
        EXPECT_EQ(element["colors"], J(R"(["E5E7EB", "2563EB"])"));
        EXPECT_EQ(element["text_color"], "111111");
        EXPECT_EQ(element["data"]["type"], "gauge");
      }
  EXPECT_TRUE(found);

  // The type inside "data" may be left out, but if it is there it has to agree with
  // infographicType.
  const Json wrong_type = call(deck, "addInfographic",
                               R"({"infographicType": "gauge", "target": "existing_slide", "slideIndex": 0,
                                   "data": {"type": "timeline", "min_value": 0, "max_value": 1, "value": 1}})");
  EXPECT_EQ(wrong_type["error"], "data.type must match infographicType when it is supplied.");

  // A deck with 50 slides takes no further one.
  const std::string full = make_deck(50);
  const std::string before = snapshot(full);
  const Json refused = call(full, "addInfographic",
                            R"({"infographicType": "gauge", "target": "new_slide", "slideIndex": null,
                                "data": {"min_value": 0, "max_value": 100, "value": 40}})");
  // The call counts as handled, so "ok" is true; the refusal is in the result, where both "added"
  // and "infographic_added" are false.
  ASSERT_EQ(refused["ok"], true) << refused;
  EXPECT_EQ(refused["result"]["added"], false);
  EXPECT_EQ(refused["result"]["infographic_added"], false);
  EXPECT_EQ(snapshot(full), before);
}

// Generated assets are remembered by the ChatTools object for the current turn. Both calls
// therefore go through one object; the call helper would start a new one each time and lose them.
TEST_P(ChatToolsDispatch, GeneratedAssetsFeedTheImageRepairOfTheSameTurn) {
  const std::string deck = make_deck();
  core::OwnerScope owner(owner_, false);
  PresentationContextStore store(session(), deck);
  ChatTools tools(store);
  tools.set_turn_context("add a photo of a lake");
  const Json assets = tools.execute_tool_call(
      {"c1", "generateAssets", R"({"assets": [{"kind": "image", "prompt": "a lake"}, {"kind": "icon", "prompt": "star"}]})"});
  ASSERT_EQ(assets["ok"], true) << assets;
  EXPECT_EQ(assets["result"]["assets"][1]["index"], 1);
  EXPECT_EQ(assets["result"]["message"], "Generated 2 asset(s).");
  ASSERT_EQ(tools.turn().generated_assets.size(), 2u);

  // A complete image element except for "data", the one member the repair is meant to fill in.
  const Json image = tools.execute_tool_call(
      {"c2", "addElement",
       R"({"index": 0, "element": "{\"type\": \"image\", \"name\": \"photo\", \"decorative\": false, \"position\": {\"x\": 0, \"y\": 0}, \"size\": {\"width\": 200, \"height\": 100}}"})"});
  ASSERT_EQ(image["ok"], true) << image;
  // The element text is canonical already: the image fill is the only change.
  EXPECT_EQ(image["repair"]["notes"], J(R"(["Filled missing image data from the generated asset URL in this turn."])"));
  const Json ui = stored_ui(deck, 0);
  // The url used is that of the first asset, the image, not of the icon generated after it. The
  // new component is the last one on the slide.
  EXPECT_EQ(ui["components"].back()["elements"][0]["data"], tools.turn().generated_assets[0].url);
  // Starting a new turn drops the assets, so a later image cannot pick up a url from an earlier
  // request.
  tools.set_turn_context("next");
  EXPECT_TRUE(tools.turn().generated_assets.empty());
}

// A value refused for its size goes back to the model in every later round of the turn, so the
// call kept for those rounds carries a bounded stand-in of it; any other refusal keeps the call
// as written, and so does a call that succeeded.
TEST_P(ChatToolsDispatch, ValuesOverTheirLimitAreKeptAsAStandIn) {
  // One deck of each type, since the Smart deck's saveSlide takes "html" and the standard one
  // takes "content".
  const std::string smart = make_deck(1, "smart");
  const std::string standard = make_deck(1);
  const std::string long_html = "<p>" + std::string(600000, 'x') + "</p>";
  std::string accented;
  // Gives 600,000 characters in 1,200,000 bytes, so a cut that counted bytes could end in the
  // middle of a character.
  for (int i = 0; i < 600000; ++i) accented += "\xC3\xA9";  // two bytes a character
  // The content case is a text of 250,013 characters with its JSON around the title, over the
  // limit of 200,000. The last case has 300,000 characters of markup, under the limit of 500,000,
  // and is refused for its index of -1, so nothing may be cut.
  struct Case {
    const char* name;
    std::string deck, type, tool;
    Json arguments;
    std::string cut_field;  // "" when the call is kept as written
  } cases[] = {
      {"markup over 500,000 characters", smart, "smart", "saveSlide",
       Json{{"html", long_html}, {"index", 0}, {"replaceOldSlideAtIndex", true}, {"speakerNote", "kept"}}, "html"},
      {"two-byte characters cut between characters", smart, "smart", "saveSlide",
       Json{{"html", accented}, {"index", 0}, {"replaceOldSlideAtIndex", true}}, "html"},
      {"content text over 200,000 characters", standard, "standard", "saveSlide",
       Json{{"content", "{\"title\": \"" + std::string(250000, 'y') + "\"}"}, {"layoutId", "title"}, {"index", 0},
            {"replaceOldSlideAtIndex", true}},
       "content"},
      {"refused for another reason", smart, "smart", "saveSlide",
       Json{{"html", std::string(300000, 'z')}, {"index", -1}, {"replaceOldSlideAtIndex", true}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::OwnerScope owner(owner_, false);
    PresentationContextStore store(session(), c.deck, c.type);
    ChatTools tools(store);
    tools.set_turn_context("");
    const llm::ToolCall sent{"call_1", c.tool, c.arguments.dump()};
    llm::ToolCall kept;
    // The second argument receives the call as it should be kept for later rounds, separately from
    // the envelope that answers this one.
    const Json envelope = tools.execute_tool_call(sent, &kept);
    EXPECT_EQ(envelope["ok"], false) << envelope.dump().substr(0, 300);
    EXPECT_EQ(kept.id, sent.id);
    EXPECT_EQ(kept.name, sent.name);
    if (c.cut_field.empty()) {
      EXPECT_EQ(kept.arguments, sent.arguments);
      continue;
    }
    // The limit counts characters, and the accented ones take two bytes each, so three times the
    // limit plus 1000 leaves room for the marker and the other arguments. Asserted before parsing,
    // as an uncut value would make the later checks pointless.
    ASSERT_LT(kept.arguments.size(), 3 * OVER_LIMIT_KEPT_CHARS + 1000);
    const Json read = Json::parse(kept.arguments);
    const std::string original = c.arguments[c.cut_field].get<std::string>();
    const std::string stand_in = read[c.cut_field].get<std::string>();
    const std::string head = util::utf8::prefix(original, OVER_LIMIT_KEPT_CHARS);
    // The head is measured in characters but the marker reports bytes: both sizes in the
    // subtraction are byte lengths, so for the accented text the number is not the count of
    // characters removed.
    EXPECT_EQ(stand_in, head + "[... " + std::to_string(original.size() - head.size()) + " bytes cut: over the limit]");
    EXPECT_TRUE(util::utf8::is_valid(stand_in));
    // With the cut field taken out of both, the remaining arguments must be equal: shortening one
    // value may not touch "speakerNote", the index or the others.
    Json rest = read, rest_sent = c.arguments;
    rest.erase(c.cut_field);
    rest_sent.erase(c.cut_field);
    EXPECT_EQ(rest, rest_sent);
  }
}

// A standard deck is offered 27 tools and a Smart deck seven, and none of the seven is marked
// strict.
TEST_P(ChatToolsDispatch, DeclaredToolsPerDeckType) {
  EXPECT_EQ(chat_tool_definitions(false).size(), 27u);
  const auto smart = chat_tool_definitions(true);
  ASSERT_EQ(smart.size(), 7u);
  EXPECT_EQ(smart[0].name, "getSmartPresentationContext");
  EXPECT_EQ(smart[5].parameters["title"], "SaveSmartSlideInput");
  for (const auto& tool : smart) EXPECT_FALSE(tool.strict);

  // The handler table is shared: a known but undeclared tool still runs on a Smart deck.
  const std::string deck = make_deck(2, "smart");
  // The arguments are an empty text, not "{}", and the call still succeeds, so a tool without
  // required arguments can be called with nothing.
  const Json layouts = call(deck, "getAvailableLayouts", "", "", "smart");
  EXPECT_EQ(layouts["ok"], true) << layouts;
}

}  // namespace
}  // namespace qv::chat::testing
