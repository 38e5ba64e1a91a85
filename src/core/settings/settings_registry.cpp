/*
 * Reads named settings from the live map and applies each one's own rule for trimming, letter case
 * and defaults. The plain getters and setters are generated from the header's lists, and the
 * computed getters build on them or on get() directly. Nothing is cached here, so a changed
 * setting shows at the next call. The provider enums are tied to their texts by the value()
 * overloads, which the parsers search in reverse.
 */
#include "core/settings/settings_registry.hpp"
#include "core/settings/model_download_settings.hpp"

#include <algorithm>

#include "core/settings/settings.hpp"
#include "util/utf8.hpp"

namespace qv::core::settings {
namespace {

// The cloud service this build talks to unless the launcher names another.
constexpr std::string_view kBuiltInOAuthIssuer = "https://api.quorvalen.com";
constexpr std::string_view kBuiltInOAuthClientId = "quorvalen-server";

std::string trimmed_lower(std::string_view text) {
  return util::utf8::ascii_lower(util::utf8::strip(text));
}

// Any word outside these four is false, including the empty text.
bool truthy_text(std::string_view text) {
  const std::string v = trimmed_lower(text);
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

// Trimmed and stripped of every trailing "/".
std::string normalized_origin(std::string_view text) {
  std::string out = util::utf8::strip(text);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

template <typename Enum, size_t N>
std::optional<Enum> parse_exact(const std::array<Enum, N>& members, std::string_view text) {
  // Only members listed in the array can be found, so a new enumerator needs an entry there as
  // well as a case in value().
  for (const Enum member : members)
    if (value(member) == text) return member;
  return std::nullopt;
}

}  // namespace

// #NAME turns the list entry into the variable's name as text, so the map key and the function
// name come from the same entry.
#define QV_DEFINE_SETTING_GETTER(NAME, name) \
  std::optional<std::string> get_##name##_env() { return get(#NAME); }
// The result of set() is dropped, so a caller cannot tell from here whether the value changed;
// generation() shows that.
#define QV_DEFINE_SETTING_SETTER(NAME, name) \
  void set_##name##_env(std::string value) { set(#NAME, std::move(value)); }
QV_DEPLOYMENT_SETTINGS(QV_DEFINE_SETTING_GETTER)
QV_USER_CONFIG_SETTINGS(QV_DEFINE_SETTING_GETTER)
QV_USER_CONFIG_SETTINGS(QV_DEFINE_SETTING_SETTER)
#undef QV_DEFINE_SETTING_GETTER
#undef QV_DEFINE_SETTING_SETTER

bool is_user_config_variable(std::string_view name) {
  return std::find(USER_CONFIG_VARIABLES.begin(), USER_CONFIG_VARIABLES.end(), name) !=
         USER_CONFIG_VARIABLES.end();
}

bool is_truthy(const std::optional<std::string>& value) {
  return value.has_value() && truthy_text(*value);
}

// Narrower than is_truthy(): "1", "yes" and " true" all give false here, and unset stays distinct
// from false.
std::optional<bool> parse_bool_or_none(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return util::utf8::ascii_lower(*value) == "true";
}

bool is_disable_auth_enabled() { return is_truthy(get_disable_auth_env()); }

std::optional<std::string> get_quorvalen_public_url() {
  const auto raw = get("QUORVALEN_PUBLIC_URL");
  if (!raw) return std::nullopt;
  std::string origin = normalized_origin(*raw);
  if (origin.starts_with("http://") || origin.starts_with("https://")) return origin;
  return std::nullopt;
}

std::optional<std::string> get_fastapi_public_base_url() {
  const auto raw = get("NEXT_PUBLIC_FAST_API");
  if (!raw) return std::nullopt;
  std::string base = normalized_origin(*raw);
  // Unlike the public URL above, no scheme is required: "localhost:8000/" gives "localhost:8000".
  if (base.empty()) return std::nullopt;
  return base;
}

bool is_community_enabled() {
  const auto raw = get("QUORVALEN_COMMUNITY_ENABLED");
  if (!raw) return true;
  const std::string v = trimmed_lower(*raw);
  if (v.empty()) return true;
  // The reverse of the truthy rule: an unrecognised word such as "maybe" leaves this on, whereas
  // is_truthy() would call it false.
  return !(v == "0" || v == "no" || v == "off" || v == "false");
}

bool is_model_download_enabled() {
  const auto raw = get("QUORVALEN_MODEL_DOWNLOADS");
  if (!raw) return true;
  const std::string v = trimmed_lower(*raw);
  return !(v == "0" || v == "no" || v == "off" || v == "false");
}

std::string get_model_hub_url() {
  // A value without a usable scheme is passed over silently and the default hub is used.
  if (const auto configured = get("QUORVALEN_MODEL_HUB_URL")) {
    std::string origin = normalized_origin(*configured);
    if (origin.starts_with("http://") || origin.starts_with("https://")) return origin;
  }
  return "https://huggingface.co";
}

std::chrono::seconds get_model_download_timeout() {
  constexpr std::chrono::seconds fallback{900};
  const auto raw = get("QUORVALEN_MODEL_DOWNLOAD_TIMEOUT_SECONDS");
  if (!raw) return fallback;
  const std::string v(util::utf8::strip(*raw));
  // At most five digits reach stol, so it can neither throw nor overflow. The length counts
  // leading zeros: "086400" has six characters and gives 900, though "86400" is accepted.
  if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos) return fallback;
  const long seconds = std::stol(v);
  // Out-of-range numbers are not clamped: "0" and "90000" both give 900.
  return seconds >= 1 && seconds <= 86400 ? std::chrono::seconds(seconds) : fallback;
}

bool is_parallel_image_generation_enabled() {
  // Only an unset variable takes the default; one set to the empty text is not truthy and turns
  // this off.
  return truthy_text(get("ENABLE_PARALLEL_IMAGE_GENERATION").value_or("true"));
}

std::string get_migrate_database_on_startup_env() {
  return get("MIGRATE_DATABASE_ON_STARTUP").value_or("true");
}

bool is_migrate_database_on_startup_enabled() {
  const std::string v = get_migrate_database_on_startup_env();
  // No trimming or case folding here, so "TRUE", "1" and " true" all leave migration off.
  return v == "true" || v == "True";
}

// An unset variable compares unequal to the text, so the keys stay unlocked; "False" does not lock
// them either.
bool is_can_change_keys_locked() { return get_can_change_keys_env() == "false"; }

std::string get_quorvalen_oauth_issuer() {
  const auto configured = get("QUORVALEN_OAUTH_ISSUER");
  if (configured) {
    std::string origin = normalized_origin(*configured);
    if (origin.starts_with("http://") || origin.starts_with("https://")) return origin;
  }
  return std::string(kBuiltInOAuthIssuer);
}

std::string get_quorvalen_oauth_client_id() {
  const auto configured = get("QUORVALEN_OAUTH_CLIENT_ID");
  if (configured) {
    std::string id(util::utf8::strip(*configured));
    // A blank value counts as not configured, so the id returned is never empty.
    if (!id.empty()) return id;
  }
  return std::string(kBuiltInOAuthClientId);
}

// These texts are what parse_llm_provider() accepts, so changing one makes settings that hold the
// old text unparsable. The empty return after the switch is reached only by a number that matches
// no enumerator.
std::string_view value(LLMProvider provider) {
  switch (provider) {
    case LLMProvider::OLLAMA: return "ollama";
    case LLMProvider::DEEPSEEK: return "deepseek";
    case LLMProvider::OPENAI: return "openai";
    case LLMProvider::GOOGLE: return "google";
    case LLMProvider::VERTEX: return "vertex";
    case LLMProvider::AZURE: return "azure";
    case LLMProvider::BEDROCK: return "bedrock";
    case LLMProvider::OPENROUTER: return "openrouter";
    case LLMProvider::FIREWORKS: return "fireworks";
    case LLMProvider::TOGETHER: return "together";
    case LLMProvider::CEREBRAS: return "cerebras";
    case LLMProvider::ANTHROPIC: return "anthropic";
    case LLMProvider::LITELLM: return "litellm";
    case LLMProvider::LMSTUDIO: return "lmstudio";
    case LLMProvider::CUSTOM: return "custom";
    case LLMProvider::CODEX: return "codex";
  }
  return {};
}

// The text can differ from the enumerator's spelling: DALLE3 is "dall-e-3", so an IMAGE_PROVIDER
// of "dalle3" is refused.
std::string_view value(ImageProvider provider) {
  switch (provider) {
    case ImageProvider::PEXELS: return "pexels";
    case ImageProvider::PIXABAY: return "pixabay";
    case ImageProvider::GEMINI_FLASH: return "gemini_flash";
    case ImageProvider::NANOBANANA_PRO: return "nanobanana_pro";
    case ImageProvider::DALLE3: return "dall-e-3";
    case ImageProvider::GPT_IMAGE_1_5: return "gpt-image-1.5";
    case ImageProvider::COMFYUI: return "comfyui";
    case ImageProvider::OPEN_WEBUI: return "open_webui";
    case ImageProvider::OPENAI_COMPATIBLE: return "openai_compatible";
  }
  return {};
}

std::string_view value(WebSearchProvider provider) {
  switch (provider) {
    case WebSearchProvider::AUTO: return "auto";
    case WebSearchProvider::NATIVE: return "native";
    case WebSearchProvider::SEARXNG: return "searxng";
    case WebSearchProvider::TAVILY: return "tavily";
    case WebSearchProvider::EXA: return "exa";
    case WebSearchProvider::BRAVE: return "brave";
    case WebSearchProvider::SERPER: return "serper";
  }
  return {};
}

// The cloud service's own name "quorvalen" gives none here, so a caller must compare with
// QUORVALEN_CLOUD_PROVIDER separately.
std::optional<LLMProvider> parse_llm_provider(std::string_view text) {
  return parse_exact(ALL_LLM_PROVIDERS, text);
}
std::optional<ImageProvider> parse_image_provider(std::string_view text) {
  return parse_exact(ALL_IMAGE_PROVIDERS, text);
}
// "auto" is a member like the others, while the empty text and "Auto" give none; choosing a
// default is left to the caller.
std::optional<WebSearchProvider> parse_web_search_provider(std::string_view text) {
  return parse_exact(ALL_WEB_SEARCH_PROVIDERS, text);
}

}  // namespace qv::core::settings
