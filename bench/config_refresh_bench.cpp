// The per-request configuration refresh with an unchanged user-configuration file, beside the
// store's plain read of the same file (what every request would pay without the snapshot).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/user_config/env_refresh.hpp"
#include "core/user_config/user_config_store.hpp"

namespace {

namespace fs = std::filesystem;

// A realistic file: a provider, keys, models, tuning values and the sign-in secret.
std::string prepare_config() {
  static const std::string path = [] {
    const fs::path dir = fs::temp_directory_path() / "qv-config-refresh-bench";
    fs::create_directories(dir);
    const std::string p = (dir / "userConfig.json").string();
    qv::Json config{{"LLM", "openai"},
                    {"OPENAI_API_KEY", "sk-bench-0123456789abcdef"},
                    {"OPENAI_MODEL", "gpt-4.1"},
                    {"GOOGLE_API_KEY", "g-key"},
                    {"ANTHROPIC_MODEL", "claude"},
                    {"IMAGE_PROVIDER", "pexels"},
                    {"PEXELS_API_KEY", "px"},
                    {"OPENROUTER_PROVIDER_ORDER", {"a", "b", "c"}},
                    {"OPENROUTER_ALLOW_FALLBACKS", true},
                    {"LLM_GENERATION_PROFILE", "balanced"},
                    {"LLM_MAX_OUTPUT_TOKENS", 8192},
                    {"LLM_REASONING_EFFORT", "medium"},
                    {"DISABLE_THINKING", false},
                    {"WEB_SEARCH_PROVIDER", "auto"},
                    {"OLLAMA_URL", "http://127.0.0.1:11434"},
                    {"AUTH_SECRET_KEY", "0123456789abcdef0123456789abcdef"}};
    qv::core::update_user_config_file(p, [&](qv::Json) { return config; });
    qv::core::settings::set("USER_CONFIG_PATH", p);
    return p;
  }();
  return path;
}

void BM_RefreshUnchangedFile(benchmark::State& state) {
  prepare_config();
  qv::core::update_env_with_user_config();  // the first one reads the file
  for (auto _ : state) qv::core::update_env_with_user_config();
}
BENCHMARK(BM_RefreshUnchangedFile);

void BM_PeerReadAndParseFile(benchmark::State& state) {
  const std::string path = prepare_config();
  for (auto _ : state) benchmark::DoNotOptimize(qv::core::read_user_config_file(path));
}
BENCHMARK(BM_PeerReadAndParseFile);

}  // namespace

BENCHMARK_MAIN();
