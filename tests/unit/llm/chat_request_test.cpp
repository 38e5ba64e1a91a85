/*
 * Builds requests and options by hand, turns them into a chat completions body and checks the JSON
 * that comes out. Tests that go through body_text compare the serialized text, so key order and
 * unexpected keys count as much as the values; the others look up single keys in the Json. Each
 * test fills its own request, so they can run in any order.
 */
#include "llm/openai_chat/chat_request.hpp"

#include <gtest/gtest.h>

#include "json/writers.hpp"
#include "llm/llm_error.hpp"

namespace qv::llm::openai_chat {
namespace {

std::string body_text(const GenerateRequest& request, const ChatBodyOptions& options = {}) {
  return json::dumps_compact(chat_completions_body(request, options), false);
}

FunctionTool tool_named(const char* name) {
  return FunctionTool{name, std::string("does ") + name, Json{{"type", "object"}}, false};
}

TEST(ChatRequestBody, WholeConversationInWireOrder) {
  GenerateRequest request;
  request.model = "m1";
  // A lone text becomes a plain string, mixed parts become an array. The four image bytes 89 50 4E
  // 47 turn into the data URL ending in "iVBORw==". Missing assistant content is written as null,
  // while text pieces are joined: "found " and "it" give "found it".
  request.messages = {
      SystemMessage{"Be brief."},
      UserMessage::of_text("Héllo"),
      UserMessage{{TextPart{"look"}, ImagePart::from_bytes(std::string("\x89PNG", 4), "image/png"), ImagePart::from_url("https://x.test/a.jpg")}},
      AssistantMessage{std::nullopt, {ToolCall{"call_1", "search", R"({"q":"x"})"}}},
      ToolResponseMessage{"call_1", {TextPart{"found "}, TextPart{"it"}}},
      AssistantMessage{std::vector<std::string>{"Done", "."}, {}},
  };
  request.tools = {tool_named("search")};
  request.tool_choice = ToolChoice{};
  request.response_format = JsonSchemaFormat{"Answer", Json{{"type", "object"}}, true};
  ChatBodyOptions options;
  // Streaming adds two keys, "stream" and a "stream_options" that asks for usage.
  options.stream = true;
  options.max_tokens = 256;
  options.reasoning.effort = ReasoningEffort::low;
  EXPECT_EQ(body_text(request, options),
            R"({"model":"m1","messages":[)"
            R"({"role":"system","content":"Be brief."},)"
            R"({"role":"user","content":"Héllo"},)"
            R"({"role":"user","content":[{"type":"text","text":"look"},)"
            R"({"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw=="}},)"
            R"({"type":"image_url","image_url":{"url":"https://x.test/a.jpg"}}]},)"
            R"({"role":"assistant","content":null,"tool_calls":[{"id":"call_1","type":"function","function":{"name":"search","arguments":"{\"q\":\"x\"}"}}]},)"
            R"({"role":"tool","tool_call_id":"call_1","content":"found it"},)"
            R"({"role":"assistant","content":"Done."}],)"
            R"("tools":[{"type":"function","function":{"name":"search","description":"does search","parameters":{"type":"object"},"strict":false}}],)"
            R"("tool_choice":"auto",)"
            R"("response_format":{"type":"json_schema","json_schema":{"name":"Answer","schema":{"type":"object"},"strict":true}},)"
            R"("max_tokens":256,"reasoning_effort":"low","stream":true,"stream_options":{"include_usage":true}})");
}

TEST(ChatRequestBody, AllowedToolNamesLimitTheToolsOffered) {
  GenerateRequest request;
  request.model = "m";
  request.tools = {tool_named("a"), tool_named("b"), WebSearchTool{}};
  // Only "b" survives the name filter. The web search tool has no entry in "tools": it becomes the
  // top-level "web_search_options" and stays although the list doesn't name it.
  request.tool_choice = ToolChoice{"auto", {"b"}};
  Json body = chat_completions_body(request, {});
  ASSERT_EQ(body["tools"].size(), 1u);
  EXPECT_EQ(body["tools"][0]["function"]["name"], "b");
  EXPECT_EQ(body["web_search_options"], Json::object());

  // When no name matches, both keys must vanish rather than leave an empty array with a choice
  // beside it.
  request.tool_choice = ToolChoice{"auto", {"nothing-offered"}};
  body = chat_completions_body(request, {});
  EXPECT_FALSE(body.contains("tools"));
  EXPECT_FALSE(body.contains("tool_choice"));
}

TEST(ChatRequestBody, OptionalKeysOnlyWhenGiven) {
  GenerateRequest request;
  request.model = "m";
  request.messages = {UserMessage::of_text("hi")};
  EXPECT_EQ(body_text(request), R"({"model":"m","messages":[{"role":"user","content":"hi"}]})");
}

TEST(ChatRequestBody, EffortNamesOnTheWire) {
  // A null name means the key must be left out. Both xhigh and max are sent as "xhigh".
  const std::pair<ReasoningEffort, const char*> cases[] = {
      {ReasoningEffort::default_effort, nullptr}, {ReasoningEffort::none, "none"}, {ReasoningEffort::minimal, "minimal"},
      {ReasoningEffort::high, "high"},           {ReasoningEffort::xhigh, "xhigh"}, {ReasoningEffort::max, "xhigh"},
  };
  for (const auto& [effort, wire] : cases) {
    ChatBodyOptions options;
    options.reasoning.effort = effort;
    Json body = chat_completions_body(GenerateRequest{}, options);
    if (wire) {
      EXPECT_EQ(body.value("reasoning_effort", ""), wire);
    } else {
      EXPECT_FALSE(body.contains("reasoning_effort"));
    }
  }
}

TEST(ChatRequestBody, ExtraBodyReplacesAndAddsTopLevelKeys) {
  GenerateRequest request;
  request.model = "m";
  // "model" is replaced where it stands, at the front, while the new "thinking" key lands after
  // everything the body already had.
  request.extra_body = Json{{"model", "other"}, {"thinking", Json{{"type", "disabled"}}}};
  ChatBodyOptions options;
  options.max_tokens = 9;
  options.max_tokens_field = "max_completion_tokens";
  EXPECT_EQ(body_text(request, options),
            R"({"model":"other","messages":[],"max_completion_tokens":9,"thinking":{"type":"disabled"}})");
}

TEST(ChatRequestBody, ImagesInToolResponsesAreRefused) {
  GenerateRequest request;
  request.messages = {ToolResponseMessage{"c", {ImagePart::from_url("https://x.test/i.png")}}};
  try {
    // Only the throw matters, so the result is dropped. Without it FAIL ends the test.
    chat_completions_body(request, {});
    FAIL() << "no error";
  } catch (const LlmError& error) {
    EXPECT_EQ(error.status_code(), 400);
  }
}

}  // namespace
}  // namespace qv::llm::openai_chat
