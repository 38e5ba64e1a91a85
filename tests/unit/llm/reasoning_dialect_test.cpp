// Which reasoning and output-limit fields each model gets on the chat-completions wire, and the
// thinking plan behind them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_http_server.hpp"
#include "llm/capabilities/model_capabilities.hpp"
#include "llm/openai_chat/openai_chat_client.hpp"

namespace qv::llm {
namespace {

using qv::test::CannedReply;
using qv::test::FakeHttpServer;
using Mode = ThinkingPlan::Mode;

// Pure table test: plan_thinking gets the capabilities looked up for a model and key, plus the
// caller's wishes, and no request is sent. The same wish can end differently by model: effort low
// alone gives mode on with low for claude-sonnet-4-5, but leave with no effort for unknown-model.
TEST(ThinkingPlan, OnlyModelsWithAControlAreSteered) {
  // The braces fill Reasoning by position: enabled, effort, token budget. An empty optional means
  // the caller said nothing, which differs from false.
  const Reasoning off{false, std::nullopt, std::nullopt};
  const Reasoning none_effort{std::nullopt, ReasoningEffort::none, std::nullopt};
  const Reasoning on{true, std::nullopt, std::nullopt};
  const Reasoning effort_only{std::nullopt, ReasoningEffort::low, std::nullopt};
  // A set optional, yet it must plan like an empty Reasoning: the claude-sonnet-4-5 row expects
  // leave with no effort carried over.
  const Reasoning default_effort{std::nullopt, ReasoningEffort::default_effort, std::nullopt};
  // A budget with no enabled flag still counts as a request to think, so the plan is on and 3000
  // passes through unchanged.
  const Reasoning budget_only{std::nullopt, std::nullopt, 3000};
  struct Case {
    const char* model;
    const char* key;
    Reasoning reasoning;
    // Compared whole, so an off or leave plan that still carries an effort or budget fails too.
    ThinkingPlan expected;
  } cases[] = {
      {"gpt-5-mini", "openai", off, {Mode::off, std::nullopt, std::nullopt}},
      {"gpt-5-mini", "openai", none_effort, {Mode::off, std::nullopt, std::nullopt}},
      {"o3", "openai", off, {Mode::leave, std::nullopt, std::nullopt}},  // the o-series cannot stop reasoning
      {"gpt-4o", "openai", on, {Mode::leave, std::nullopt, std::nullopt}},
      {"unknown-model", "openai", effort_only, {Mode::leave, std::nullopt, std::nullopt}},
      {"claude-sonnet-4-5", "anthropic", on, {Mode::on, std::nullopt, std::nullopt}},
      {"claude-sonnet-4-5", "anthropic", effort_only, {Mode::on, ReasoningEffort::low, std::nullopt}},
      {"claude-sonnet-4-5", "anthropic", budget_only, {Mode::on, std::nullopt, 3000}},
      {"claude-sonnet-4-5", "anthropic", default_effort, {Mode::leave, std::nullopt, std::nullopt}},
      {"claude-sonnet-4-5", "anthropic", {}, {Mode::leave, std::nullopt, std::nullopt}},
      {"gemini-2.5-pro", "google", off, {Mode::leave, std::nullopt, std::nullopt}},  // Pro always thinks
      {"gemini-2.5-flash", "google", off, {Mode::off, std::nullopt, std::nullopt}},
      {"deepseek-reasoner", "deepseek", off, {Mode::leave, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plan_thinking(get_model_capabilities(c.model, c.key), c.reasoning), c.expected) << c.model << " " << c.key;
}

// One row of the request-body table. Only the fields named in expected are checked; others in the
// body are ignored.
struct ChatCase {
  const char* label;
  const char* provider_key;
  const char* model;
  Reasoning reasoning;
  Json expected;  // the fields of the body below, "<absent>" for a field that must not be there
};

// Runs each row through a real client against a local fake server and inspects the JSON that was
// sent, so model lookup, planning and serialization are covered together.
TEST(ChatCompletionsDialect, OutputLimitAndReasoningFieldsPerModelAndHost) {
  // A null could not serve as this marker: the lookup below yields null for a missing field, so
  // missing and null would look alike.
  const Json absent = "<absent>";
  const Reasoning off{false, std::nullopt, std::nullopt};
  const Reasoning high{true, ReasoningEffort::high, std::nullopt};
  // No row sets a profile or a configured limit, so 16384 is what the default settings give, even
  // for gpt-4.1, which reaches 32768 under model_max in the last test.
  const ChatCase cases[] = {
      {"OpenAI reasoning model refuses max_tokens", "openai", "o3-mini", {}, {{"max_completion_tokens", 16384}, {"max_tokens", absent}, {"reasoning_effort", absent}}},
      {"the o-series keeps reasoning when asked to stop", "openai", "o4-mini", off, {{"reasoning_effort", absent}}},
      {"GPT-5.1 stops with effort none", "openai", "gpt-5.1", off, {{"reasoning_effort", "none"}}},
      {"non-reasoning model gets no effort", "openai", "gpt-4.1", high, {{"max_tokens", 16384}, {"reasoning_effort", absent}}},
      {"a router translates the limit itself", "openrouter", "openai/o3", high, {{"max_tokens", 16384}, {"reasoning", {{"effort", "high"}}}, {"reasoning_effort", absent}}},
      {"a router is told to stop thinking", "openrouter", "anthropic/claude-sonnet-4", off, {{"reasoning", {{"enabled", false}}}}},
      {"Qwen3 is switched off", "openai", "qwen3:8b", off, {{"enable_thinking", false}, {"reasoning_effort", absent}}},
      {"DeepSeek is told to stop thinking", "deepseek", "deepseek-chat", off, {{"thinking", {{"type", "disabled"}}}, {"reasoning_effort", absent}}},
      {"gpt-oss on a hosted service takes an effort", "togetherai", "openai/gpt-oss-20b", high, {{"reasoning_effort", "high"}}},
  };
  for (const auto& c : cases) {
    // A fresh server per row keeps request 0 the one this row sent. The canned reply is just
    // enough of an answer for generate to finish.
    FakeHttpServer server(CannedReply::json(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
    openai_chat::OpenAiChatConfig config;
    config.base_url = server.url("/v1");
    config.provider_key = c.provider_key;
    // Set as a client-wide default, not on the request, so the row also shows that defaults reach
    // the body.
    config.generation.reasoning = c.reasoning;
    openai_chat::OpenAiChatClient client(config);
    GenerateRequest request;
    request.model = c.model;
    request.messages = {UserMessage::of_text("x")};
    client.generate(request);
    const Json body = Json::parse(server.requests().at(0).body);
    // Walks top-level fields only. A nested value such as {"effort": "high"} is compared whole, so
    // an extra member inside it fails the row.
    for (const auto& [field, value] : c.expected.items()) {
      if (value == absent) {
        EXPECT_FALSE(body.contains(field)) << c.label << ": " << field;
      } else {
        // The null fallback turns a missing field into a labelled mismatch instead of an
        // exception.
        EXPECT_EQ(body.value(field, Json()), value) << c.label << ": " << field;
      }
    }
  }
}

// The client default asks for no thinking, which for this model means enable_thinking false in the
// table above. The request's extra_body names the same key with true, and that value must survive
// into the body.
TEST(ChatCompletionsDialect, ExtraBodyWinsOverTheAdaptersReasoningField) {
  FakeHttpServer server(CannedReply::json(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
  openai_chat::OpenAiChatConfig config;
  config.base_url = server.url("/v1");
  config.generation.reasoning.enabled = false;
  openai_chat::OpenAiChatClient client(config);
  GenerateRequest request;
  request.model = "qwen3:8b";
  request.messages = {UserMessage::of_text("x")};
  request.extra_body = Json{{"enable_thinking", true}};
  client.generate(request);
  EXPECT_EQ(Json::parse(server.requests().at(0).body)["enable_thinking"], true);
}

// Without a configured limit the result is the profile's budget capped by the model: deep on
// gpt-4o stops at 16384. A configured 1234 replaces the profile's figure.
TEST(OutputTokenLimit, ProfileBudgetWithinTheModelsLimitUnlessConfigured) {
  struct Case {
    GenerationProfile profile;
    std::optional<int> configured;
    const char* model;
    int expected;
  } cases[] = {
      {GenerationProfile::fast, std::nullopt, "gpt-4o", 4096},
      {GenerationProfile::deep, std::nullopt, "gpt-4o", 16384},  // held to the model's limit
      {GenerationProfile::model_max, std::nullopt, "gpt-4.1", 32768},
      {GenerationProfile::balanced, std::nullopt, "unknown-model", 16384},
      {GenerationProfile::fast, 1234, "gpt-4.1", 1234},
  };
  for (const auto& c : cases) {
    openai_chat::OpenAiChatConfig config;
    config.generation.profile = c.profile;
    config.generation.max_output_tokens = c.configured;
    // The message names only the model, so the two gpt-4o rows are told apart by their expected
    // values, 4096 and 16384.
    EXPECT_EQ(openai_chat::OpenAiChatClient(config).output_token_limit(c.model), c.expected) << c.model;
  }
}

}  // namespace
}  // namespace qv::llm
