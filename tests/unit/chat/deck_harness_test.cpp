/*
 * Runs a list of operations by name against one stored deck and requires a success envelope from
 * each. The calls share the deck and run in list order, so an entry can depend on what the ones
 * before it left behind. Afterwards one stored slide tree is read back to see that the saved
 * content really filled its layout.
 */
#include <gtest/gtest.h>

#include <iostream>

#include <nlohmann/json.hpp>

#include "chat_test_support.hpp"
#include "deck_fixture.hpp"

namespace qv::chat::testing {
namespace {

// The empty subclass gives this suite its own name, since GoogleTest instantiates parameterised
// tests per fixture class.
class DeckHarness : public DeckStoreDbTest {};
QV_INSTANTIATE_ENGINES(DeckHarness);

// Every operation of the deck store, called by name with its arguments as text, as the chat
// tools will: each answers an envelope, and the transcript is printed for whoever wires the
// tools to read.
TEST_P(DeckHarness, EveryOperationAnswersAnEnvelope) {
  const std::string deck = make_deck();
  // The order carries meaning. add_outline makes a fourth outline, so index 3 exists for the
  // update and the delete after it. add_blank_slide brings three slides to four, save_slide clamps
  // index 9 to 4, and deleting slide 3 moves the cards slide down to 3, where the check below
  // reads it.
  const std::pair<const char*, const char*> calls[] = {
      {"get", R"({"key": "presentation_outline"})"},
      {"search", R"({"query": "second"})"},
      {"get_slide_at_index", R"({"index": 0})"},
      {"get_smart_presentation_context", R"({})"},
      {"get_available_layouts", R"({})"},
      {"get_content_schema_from_layout_id", R"({"layout_id": "cards-layout"})"},
      {"get_slide_ui_elements", R"({"index": 0})"},
      {"get_available_blocks", R"({"max_results": 1})"},
      {"read_source_documents", R"({})"},
      {"retrieve_context", R"({"query": "x"})"},
      {"generate_image", R"({"prompt": "a fox"})"},
      {"generate_icon", R"({"query": "rocket"})"},
      {"update_slide_ui_element", R"({"index": 0, "element_path": "components[0].elements[0]", "text": "Hi"})"},
      {"add_slide_ui_element", R"({"index": 0, "element": {"type": "text", "decorative": false, "text": "x"}})"},
      {"delete_slide_ui_element", R"({"index": 0, "element_path": "components[3].elements[0]"})"},
      {"update_slide_ui_component", R"({"index": 0, "component_id": "a", "action": "bring-to-front"})"},
      {"add_slide_ui_component", R"({"index": 0, "component": {"elements": [{"type": "text", "decorative": false, "text": "y"}]}})"},
      {"delete_slide_ui_component", R"({"index": 0, "component_id": "component_5"})"},
      {"add_outline", R"({"content": "Next"})"},
      {"update_outline", R"({"index": 3, "content": "Later"})"},
      {"delete_outline", R"({"index": 3})"},
      {"add_blank_slide", R"({})"},
      {"save_slide", R"({"content": {"cards": {"items": [{"label": "one"}, {"label": "two"}]}}, "layout_id": "cards-layout", "index": 9})"},
      {"save_html_slide", R"({"html": "<section></section>", "index": 0})"},
      {"delete_slide", R"({"index": 3})"},
  };
  for (const auto& [operation, arguments] : calls) {
    const Json envelope = apply(deck, operation, arguments);
    std::cout << operation << " " << arguments << "\n  -> " << envelope.dump() << "\n";
    // Asserted first because the next line indexes a const Json, which needs the key to exist.
    ASSERT_TRUE(envelope.contains("ok")) << operation;
    // True means that nothing was thrown, not that the deck changed: save_html_slide is refused on
    // this standard deck and still passes.
    EXPECT_TRUE(envelope["ok"].get<bool>()) << operation << ": " << envelope;
  }
  // The saved cards slide cloned two of the four template cards.
  const Json cards = stored_ui(deck, 3);
  // Stops the test before the nested lookups, which need a real tree to walk.
  ASSERT_TRUE(cards.is_object());
  const Json& children = cards["components"][0]["elements"][0]["children"];
  // The size has to be certain before children[1] is read.
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[1]["text"], "two");
}

}  // namespace
}  // namespace qv::chat::testing
