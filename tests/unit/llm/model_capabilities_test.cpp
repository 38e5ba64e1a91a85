/*
 * Checks the steps that turn a model name and a provider key into an output-token limit: reducing
 * the name to a family id, looking up capabilities by model and key, and fitting a generation
 * profile's budget under the model's limit. The first three tests are tables, so a new model or
 * profile is a new row. The last one chains provider_key, the lookup and prepare_generation, and
 * checks relations between the results instead of exact numbers. The tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include "llm/capabilities/model_capabilities.hpp"
#include "llm/provider_keys.hpp"

namespace qv::llm {
namespace {

TEST(ModelFamilyId, RemovesRoutingAndRegionPrefixes) {
  // The id is lower-cased and loses path segments and dotted region or vendor prefixes:
  // "us.anthropic.claude-3-5-haiku-20241022-v1:0" drops "us.anthropic." but keeps its date and
  // ":0". Cutting at the last dot would be wrong, because the dot in "gpt-4.1" belongs to the
  // version.
  const std::pair<const char*, const char*> cases[] = {
      {"GPT-4.1", "gpt-4.1"},
      {"models/gemini-2.5-flash", "gemini-2.5-flash"},
      {"openai/gpt-4o", "gpt-4o"},
      {"accounts/fireworks/models/llama-v3p1-8b-instruct", "llama-v3p1-8b-instruct"},
      {"us.anthropic.claude-3-5-haiku-20241022-v1:0", "claude-3-5-haiku-20241022-v1:0"},
      {"anthropic.claude-sonnet-4-20250514-v1:0", "claude-sonnet-4-20250514-v1:0"},
      {"meta-llama/Llama-3.3-70B-Instruct-Turbo", "llama-3.3-70b-instruct-turbo"},
      {"llama3.1:8b", "llama3.1:8b"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(model_family_id(in), out) << in;
}

struct CapabilityCase {
  const char* model;
  const char* key;
  int max_output;
  bool thinking;
  // False when the limit comes from the provider's fallback, as in the last six rows.
  bool known;
};

TEST(ModelCapabilities, FamiliesAcrossProvidersAndFallbacks) {
  // A recognised model keeps its family's limit under another provider's key: "deepseek-r1:14b"
  // under "openai" gives 32768, not that key's fallback of 16384.
  const CapabilityCase cases[] = {
      {"gpt-4.1", "openai", 32768, false, true},
      {"gpt-4.1-mini", "azure", 32768, false, true},
      {"gpt-4o", "openai", 16384, false, true},
      {"openai/gpt-4o", "openrouter", 16384, false, true},
      {"gpt-5.6-luna", "chatgpt", 128000, true, true},
      {"o3-mini", "openai", 100000, true, true},
      {"openai/gpt-oss-20b", "togetherai", 32768, true, true},
      {"claude-sonnet-4-20250514", "anthropic", 64000, true, true},
      {"us.anthropic.claude-3-5-haiku-20241022-v1:0", "bedrock", 8192, false, true},
      {"claude-3-7-sonnet-latest", "anthropic", 64000, true, true},
      {"models/gemini-2.5-flash", "google", 65536, true, true},
      {"gemini-2.0-flash", "vertex", 8192, false, true},
      {"deepseek-chat", "deepseek", 8192, false, true},
      {"deepseek-reasoner", "deepseek", 64000, true, true},
      {"deepseek-r1:14b", "openai", 32768, true, true},
      {"accounts/fireworks/models/llama-v3p1-8b-instruct", "fireworks", 8192, false, true},
      {"llama-3.3-70b", "cerebras", 8192, false, true},
      {"qwen3:8b", "openai", 32768, true, true},
      // Unknown models: the provider's fallback, never thinking.
      {"unknown-model", "openai", 16384, false, false},
      {"unknown-model", "chatgpt", 128000, false, false},
      {"unknown-model", "anthropic", 8192, false, false},
      {"my-finetune", "google", 8192, false, false},
      {"unknown-model", "lmstudio", 4096, false, false},
      {"unknown-model", "no-such-provider", 4096, false, false},
  };
  for (const auto& c : cases) {
    const auto caps = get_model_capabilities(c.model, c.key);
    EXPECT_EQ(caps.max_output_tokens, c.max_output) << c.model << " " << c.key;
    EXPECT_EQ(caps.supports_thinking, c.thinking) << c.model << " " << c.key;
    // The standalone function must agree with the flag in the full record, so both are held to the
    // same column.
    EXPECT_EQ(supports_thinking(c.model, c.key), c.thinking) << c.model;
    EXPECT_EQ(caps.known, c.known) << c.model << " " << c.key;
    // This also covers the fallback rows, whose context window the table does not list.
    EXPECT_LE(caps.max_output_tokens, caps.context_window) << c.model;
  }
}

TEST(PrepareGeneration, ProfileBudgetsHeldToTheModelLimit) {
  const auto model = [](int max_output, int context, bool thinking) {
    ModelCapabilities caps;
    caps.max_output_tokens = max_output;
    caps.context_window = context;
    caps.supports_thinking = thinking;
    caps.known = true;
    return caps;
  };
  // The big model leaves the fixed budgets uncut. The small one's 8192 lies between the fast
  // budget of 4096 and the balanced one of 16384, so it cuts balanced and deep but not fast.
  const ModelCapabilities big = model(128000, 400000, true);
  const ModelCapabilities small = model(8192, 128000, false);
  // Each row is profile, model, requested limit and expected limit. The smaller of budget and
  // model limit wins: deep on the small model is min(32768, 8192) = 8192. A requested 0 does not
  // produce a limit of zero.
  const std::tuple<GenerationProfile, const ModelCapabilities*, std::optional<int>, int> cases[] = {
      {GenerationProfile::fast, &big, std::nullopt, 4096},
      {GenerationProfile::balanced, &big, std::nullopt, 16384},
      {GenerationProfile::deep, &big, std::nullopt, 32768},
      {GenerationProfile::model_max, &big, std::nullopt, 128000},
      {GenerationProfile::fast, &small, std::nullopt, 4096},
      {GenerationProfile::balanced, &small, std::nullopt, 8192},
      {GenerationProfile::deep, &small, std::nullopt, 8192},
      {GenerationProfile::model_max, &small, std::nullopt, 8192},
      // An explicit limit replaces the budget but not the model's ceiling.
      {GenerationProfile::fast, &big, 50000, 50000},
      {GenerationProfile::balanced, &small, 50000, 8192},
      {GenerationProfile::deep, &small, 0, 8192},
  };
  for (const auto& [profile, caps, requested, expected] : cases) {
    const auto prepared = prepare_generation(profile, *caps, requested);
    EXPECT_EQ(prepared.max_output_tokens, expected) << generation_profile_name(profile) << " " << caps->max_output_tokens;
    EXPECT_EQ(prepared.profile, profile);
    EXPECT_EQ(prepared.thinking, caps->supports_thinking);
  }
}

TEST(ModelCapabilities, EveryProviderKeyOfTheSettingsGetsAPositiveLimit) {
  for (const char* provider : {"openai", "deepseek", "google", "vertex", "azure", "bedrock", "openrouter", "fireworks",
                               "together", "cerebras", "anthropic", "litellm", "lmstudio", "ollama", "custom", "codex"}) {
    // The made-up model name forces the fallback, so a provider key without a usable limit would
    // show up here.
    const auto caps = get_model_capabilities("unknown-model", provider_key(provider));
    EXPECT_GT(caps.max_output_tokens, 0) << provider;
    EXPECT_FALSE(caps.supports_thinking) << provider;
    const auto balanced = prepare_generation(GenerationProfile::balanced, caps).max_output_tokens;
    const auto model_max = prepare_generation(GenerationProfile::model_max, caps).max_output_tokens;
    // Equality has to pass: when the fallback is below 16384, both profiles are cut to the same
    // limit.
    EXPECT_LE(balanced, model_max) << provider;
  }
}

}  // namespace
}  // namespace qv::llm
