// The texts a chat turn is made of: UI-context handling, attachment context and its budget, the
// system prompt's memory blocks, and the stream's trace objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/turn/attachment_context.hpp"
#include "chat/turn/chat_prompts.hpp"
#include "chat/turn/chat_trace.hpp"
#include "chat/turn/turn_messages.hpp"
#include "chat/ui_context.hpp"
#include "chat_test_support.hpp"

namespace qv::chat {
namespace {

using testing::J;

ChatAttachment attachment(std::string name, std::string path) {
  ChatAttachment a;
  a.name = std::move(name);
  a.file_path = std::move(path);
  return a;
}

// The loader is handed over as a free function, so the paths it receives are kept in this global
// for the tests to read.
std::vector<std::string> g_loaded_paths;
std::vector<std::string> five_thousand_chars_each(const std::vector<std::string>& paths, const std::optional<std::string>&) {
  // Assigning replaces the earlier list, so the global holds the paths of the latest call and
  // nothing older.
  g_loaded_paths = paths;
  // 5000 characters is more than one file may contribute, so text from this loader gets cut.
  return std::vector<std::string>(paths.size(), std::string(5000, 'x'));
}

TEST(ChatTurnTexts, UiContextIsStrippedEverywhereButTheModelsCopy) {
  // The three spaces after the marker tell the copies apart: stripping trims them, while the
  // model's copy keeps them.
  const std::string message = "UI context: slide 2, element title\nUser message:   make it red";
  EXPECT_EQ(strip_ui_context_prefix(message), "make it red");
  // Stripping needs both the leading "UI context:" and a "User message:" marker; with either one
  // missing the text comes back whole.
  EXPECT_EQ(strip_ui_context_prefix("UI context: no marker here"), "UI context: no marker here");
  EXPECT_EQ(strip_ui_context_prefix("Hello\nUser message: x"), "Hello\nUser message: x");
  EXPECT_EQ(compose_model_user_message(message, ""), message);
  // With a marker present, the attachment context goes between the UI line and the marker. Without
  // one it goes first, and a marker is added before the request.
  EXPECT_EQ(compose_model_user_message(message, "CTX"),
            "UI context: slide 2, element title\nCTX\nUser message:   make it red");
  EXPECT_EQ(compose_model_user_message("summarise it", "CTX"), "CTX\n\nUser message: summarise it");
  // The search text uses the stripped message and trimmed file names, and a blank name adds
  // nothing, not even a space.
  EXPECT_EQ(memory_query(message, {" report.pdf ", " "}), "make it red report.pdf");
  EXPECT_EQ(persisted_user_message(message, {"a.pdf", "b.docx"}), "make it red\n\nAttached files: a.pdf, b.docx");
  // When nothing follows the marker and no files are attached, the full message is stored, so the
  // saved turn is not empty.
  EXPECT_EQ(persisted_user_message("UI context: x\nUser message:   ", {}), "UI context: x\nUser message:   ");

  // Four history rows give two messages: the empty assistant reply and the system row are dropped,
  // and the user row loses its UI prefix.
  const auto replay = history_to_model_messages(
      {{"user", message}, {"assistant", "Done."}, {"assistant", ""}, {"system", "ignored"}});
  ASSERT_EQ(replay.size(), 2u);
  EXPECT_EQ(std::get<llm::UserMessage>(replay[0]), llm::UserMessage::of_text("make it red"));
}

TEST(ChatTurnTexts, AttachmentsAreParsedOnlyForContentRequests) {
  EXPECT_FALSE(should_parse_attachments("put this file on slide 3"));
  EXPECT_TRUE(should_parse_attachments("add the numbers from this file"));
  // A request that is empty once the prefix is gone still parses the attachments, since it gives
  // no sign that they are just to be placed.
  EXPECT_TRUE(should_parse_attachments("UI context: x\nUser message:  "));
  EXPECT_TRUE(should_parse_attachments("what do you think?"));
  // Content use wins over placement when a request has both; a bare move, as in the next line,
  // parses nothing.
  EXPECT_TRUE(should_parse_attachments("use the attached pdf please, then move it"));
  EXPECT_FALSE(should_parse_attachments("Move it left"));

  // Another test may have filled the global already, so it is cleared before checking that the
  // loader stays uncalled.
  g_loaded_paths.clear();
  // The blank display name makes the label fall back to the last part of the path, report.pdf.
  const auto placed = build_attachment_context({attachment("  ", "/tmp/u/report.pdf")}, "put this file on slide 3",
                                               std::nullopt, &five_thousand_chars_each);
  EXPECT_TRUE(g_loaded_paths.empty()) << "a placement request opened the file";
  EXPECT_TRUE(placed.memory_text.empty());
  EXPECT_EQ(placed.context.substr(placed.context.rfind('\n') + 1), "Document 1: report.pdf");
}

TEST(ChatTurnTexts, AttachmentTextKeepsToItsBudget) {
  const auto ctx = build_attachment_context({attachment("a", "/t/a"), attachment("b", "/t/b"), attachment("c", "/t/c")},
                                            "summarise these", "English", &five_thousand_chars_each);
  // All three paths reach the loader in a single call; the budget is applied afterwards to the
  // loaded text.
  EXPECT_EQ(g_loaded_paths, (std::vector<std::string>{"/t/a", "/t/b", "/t/c"}));
  // Each file is capped at 3000 characters, and the 23 characters of newline and marker are added
  // after the cut but still charged to the budget, hence 3023.
  const std::string first = std::string(3000, 'x') + "\n[Attachment truncated]";
  // 6000 - 3023 = 2977 characters remain for the second file.
  const std::string second = std::string(2977, 'x') + "\n[Attachment truncated]";
  // The second file uses up the budget, so the third gets no heading of its own and is replaced by
  // the omission note.
  EXPECT_EQ(ctx.context,
            "UI context: the user attached parsed document(s) to this chat request. Use this content when the user asks "
            "to read, extract, summarize, or build slide/chart/data content from attachments.\nDocument 1 (a):\n" +
                first + "\nDocument 2 (b):\n" + second + "\n[Additional attachment content omitted]");
  // The memory copy leaves out the instructions and the omission note, and separates documents
  // with a blank line.
  EXPECT_EQ(ctx.memory_text, "Document 1 (a):\n" + first + "\n\nDocument 2 (b):\n" + second);
  EXPECT_EQ(trim_attachment_text("  short  ", 3000), "short");
}

TEST(ChatTurnTexts, SystemPromptCarriesNonBlankMemoryBlocks) {
  const std::string bare = build_system_prompt("  ", "", "standard");
  // Calling rfind with position 0 is a starts-with check, as it can match at the very beginning
  // and nowhere else.
  EXPECT_EQ(bare.rfind("You need to be a helpful slide AI assistant.", 0), 0u);
  EXPECT_EQ(bare.back(), '\n');
  EXPECT_EQ(bare.find("Deck memory"), std::string::npos);
  // Deck memory comes before chat memory, and each block is trimmed before it goes under its
  // heading.
  const std::string with = build_system_prompt(" deck facts ", "earlier turn", "standard");
  EXPECT_NE(with.find("\n\nDeck memory (background only; may be partial or stale):\ndeck facts\n\n"
                      "Chat memory (earlier messages in this conversation):\nearlier turn\n"),
            std::string::npos);
  const std::string smart = build_system_prompt("", "", "smart");
  EXPECT_NE(smart.find("Quorvalen's Smart presentation assistant"), std::string::npos);
  EXPECT_NE(smart.find("cannot exceed 50 slides"), std::string::npos);
  EXPECT_NE(bare.find("at most 50 slides"), std::string::npos);
}

TEST(ChatTurnTexts, ModelNotes) {
  EXPECT_EQ(model_note({"  Looking  at\n", "slide 2 "}), "Looking at slide 2");
  // Empty JSON values and bare start or end words give an empty note rather than text to show.
  for (const char* quiet : {"", " [] ", "{}", "END", "start"}) EXPECT_EQ(model_note({quiet}), "") << quiet;
  // The input has 700 characters. Its 600th is the space, which does not survive in front of the
  // dots, leaving 599 letters and "...".
  const std::string long_note = model_note({std::string(599, 'a') + " " + std::string(100, 'b')});
  EXPECT_EQ(long_note, std::string(599, 'a') + "...");
}

TEST(ChatTurnTexts, ToolCallTraces) {
  // Arguments arrive as JSON text. The zero-based index 5 is reported along with slide number 6,
  // and componentId is renamed to component_id.
  const Json start = tool_call_start_trace(2, "getSlideAtIndex", R"({"index": 5, "componentId": "c"})");
  EXPECT_EQ(start, J(R"({"kind": "tool_call", "round": 2, "tool": "getSlideAtIndex", "status": "start",
      "message": "Opening the requested slide", "slide_index": 5, "slide_number": 6, "component_id": "c"})"));
  // The end trace takes its slide from the result, so index 4 is reported here although 5 was
  // requested, and the note becomes the message.
  const Json end = tool_call_end_trace(
      2, "getSlideAtIndex",
      J(R"({"ok": true, "tool": "getSlideAtIndex", "result": {"found": true, "slide": {"index": 4}, "resolved_index": 4,
            "note": "No slide found at requested index; returned one-based fallback at index 4."}})"));
  EXPECT_EQ(end["status"], "success");
  EXPECT_EQ(end["slide_index"], 4);
  EXPECT_EQ(end["message"], "No slide found at requested index; returned one-based fallback at index 4.");
  EXPECT_EQ(tool_call_start_trace(1, "getAvailableBlocks", "{}")["message"], "Running getAvailableBlocks");
  // The index argument is not copied for every tool: a search trace carries no slide index.
  EXPECT_FALSE(tool_call_start_trace(1, "searchSlide", R"({"index": 1})").contains("slide_index"));
  // Index 3 becomes slide 4, -1 is raised to 0 and becomes slide 1, the repeated 3 is dropped and
  // the string is skipped.
  EXPECT_EQ(tool_call_start_trace(1, "deleteSlide", R"({"indices": [3, -1, 3, "x"]})")["target_slide_numbers"],
            J("[4, 1]"));

  struct Case {
    const char* envelope;
    const char* summary;
  };
  // The rows go from failures to successes. A failure appends its error and any recovery guidance;
  // a success prefers the result's own message over its count, and a result that is not an object
  // falls back to "completed".
  const Case cases[] = {
      {R"({"ok": false, "error": "Unsupported tool: x", "recovery": {"guidance": ["Choose a tool from the tool definitions."]}})",
       "t failed: Unsupported tool: x Recovery: Choose a tool from the tool definitions."},
      {R"({"ok": false, "error": " boom "})", "t failed: boom"},
      {R"({"ok": false})", "t failed."},
      {R"({"ok": true, "result": {"message": " Saved. ", "count": 2}})", "Saved."},
      {R"({"ok": true, "result": {"count": 3}})", "t returned 3 result(s)."},
      {R"({"ok": true, "result": {"found": false}})", "t did not find matching data."},
      {R"({"ok": true, "result": [1]})", "t completed."},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_result_summary("t", J(c.envelope)), c.summary) << c.envelope;
  EXPECT_EQ(tool_plan_trace(1, {"a", "b"})["message"], "Using tools: a, b");
}

}  // namespace
}  // namespace qv::chat
