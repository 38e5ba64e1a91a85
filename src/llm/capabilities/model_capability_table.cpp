// Model capabilities of the well-known families, by provider-neutral model id prefix.
//
// Choices:
// - A family is matched by the prefix of the normalised id (model_family_id), not by provider:
//   the same open-weight model served by Fireworks, Together, Ollama or OpenRouter has the same
//   limits, and a routed id such as "openai/gpt-4o" is the same model as "gpt-4o". Rows are in
//   order from specific to general; the first match wins ("gpt-4.1" before "gpt-4").
// - Output limits are the documented maxima of each family where they are stable, rounded down
//   where a family's members differ (a limit that is too low costs length; one that is too high
//   makes the provider refuse the call).
// - `thinking` is true only for families that always or optionally reason (OpenAI o-series and
//   GPT-5, Claude 3.7 and 4, Gemini 2.5 and later, DeepSeek reasoner/R1, Qwen3/QwQ, gpt-oss).
// - `control` says which reasoning field the provider takes for the family; a family without
//   one is never sent a reasoning field, so a setting cannot make a provider refuse the call.
// - An unknown model gets its provider's fallback, chosen low enough for any current model of
//   that provider, and never counts as thinking. An unknown provider gets the generic fallback.
// - Profiles: "fast" asks for up to 4,096 output tokens, "balanced" up to 16,384, "deep" up to
//   32,768 and "model_max" for the model's whole limit; each capped by the model's limit.
#include "llm/capabilities/model_capability_table.hpp"

#include <array>

namespace qv::llm::capability_table {

namespace {

using TC = ThinkingControl;

constexpr std::array<ModelFamily, 44> kFamilies{{
    // OpenAI (also Azure, ChatGPT, and OpenAI-compatible routers). GPT-5.1 and later take the
    // effort "none"; GPT-5 itself only goes down to "minimal"; the o-series always reasons.
    {"gpt-5.", 128000, 400000, true, TC::effort, true, "none", true},
    {"gpt-5", 128000, 400000, true, TC::effort, true, "minimal", true},
    {"gpt-4.1", 32768, 1047576, false},
    {"gpt-4o", 16384, 128000, false},
    {"gpt-4-turbo", 4096, 128000, false},
    {"gpt-4", 8192, 8192, false},
    {"gpt-3.5", 4096, 16385, false},
    {"gpt-oss", 32768, 131072, true, TC::effort},
    {"o1-mini", 65536, 128000, true, TC::effort, false, {}, true},
    {"o1", 100000, 200000, true, TC::effort, false, {}, true},
    {"o3", 100000, 200000, true, TC::effort, false, {}, true},
    {"o4-mini", 100000, 200000, true, TC::effort, false, {}, true},
    // Anthropic (also Bedrock and Vertex ids once their prefixes are removed). Extended
    // thinking is off unless asked for.
    {"claude-opus-4", 32000, 200000, true, TC::budget, true},
    {"claude-sonnet-4", 64000, 200000, true, TC::budget, true},
    {"claude-haiku-4", 64000, 200000, true, TC::budget, true},
    {"claude-3-7-sonnet", 64000, 200000, true, TC::budget, true},
    {"claude-3-5", 8192, 200000, false},
    {"claude", 4096, 200000, false},
    // Google. Gemini 2.5 Pro and Gemini 3 always think; Flash and Flash-Lite can be stopped
    // with a budget of 0.
    {"gemini-3", 65536, 1048576, true, TC::level},
    {"gemini-2.5-pro", 65536, 1048576, true, TC::budget},
    {"gemini-2.5", 65536, 1048576, true, TC::budget, true},
    {"gemini-2.0", 8192, 1048576, false},
    {"gemini-1.5", 8192, 1048576, false},
    {"gemini", 8192, 32768, false},
    // DeepSeek: the reasoner always thinks and takes no reasoning field.
    {"deepseek-reasoner", 64000, 128000, true},
    {"deepseek-r1", 32768, 128000, true},
    {"deepseek-chat", 8192, 128000, false},
    {"deepseek-v3", 8192, 128000, false},
    // Open-weight families (Fireworks, Together, Cerebras, Ollama, LM Studio, LiteLLM, ...)
    {"qwq", 32768, 131072, true},
    {"qwen3", 32768, 131072, true, TC::toggle, true},
    {"qwen", 8192, 32768, false},
    {"llama-v3p", 8192, 131072, false},  // Fireworks' spelling of Llama 3.x
    {"llama-4", 8192, 1048576, false},
    {"llama3", 8192, 131072, false},     // Ollama's spelling ("llama3.1:8b")
    {"llama-3", 8192, 131072, false},
    {"llama", 4096, 8192, false},
    {"mixtral", 8192, 32768, false},
    {"mistral", 8192, 32768, false},
    {"gemma3", 8192, 131072, false},
    {"gemma", 8192, 8192, false},
    {"kimi-k2", 16384, 131072, false},
    {"glm-4", 16384, 131072, false},
    {"zai-glm", 16384, 131072, false},   // Cerebras' spelling of GLM
    {"phi", 4096, 16384, false},
}};

// One row per provider key of the client, so every provider has a deliberate limit.
constexpr std::array<ProviderFallback, 14> kFallbacks{{
    {"openai", 16384, 128000},
    {"azure", 16384, 128000},
    {"chatgpt", 128000, 400000},
    {"anthropic", 8192, 200000},
    {"google", 8192, 1048576},
    {"vertex", 8192, 1048576},
    {"bedrock", 4096, 128000},
    {"deepseek", 8192, 128000},
    {"openrouter", 8192, 128000},
    {"fireworks", 8192, 131072},
    {"togetherai", 8192, 131072},
    {"cerebras", 8192, 65536},
    {"litellm", 8192, 128000},
    {"lmstudio", 4096, 32768},
}};

constexpr ProviderFallback kGeneric{"", 4096, 32768};

}  // namespace

std::span<const ModelFamily> model_families() { return kFamilies; }
std::span<const ProviderFallback> provider_fallbacks() { return kFallbacks; }
ProviderFallback generic_fallback() { return kGeneric; }

std::optional<int> profile_budget(GenerationProfile profile) {
  switch (profile) {
    case GenerationProfile::fast: return 4096;
    case GenerationProfile::balanced: return 16384;
    case GenerationProfile::deep: return 32768;
    case GenerationProfile::model_max: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qv::llm::capability_table
