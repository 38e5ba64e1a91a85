/*
 * Reads the web search settings and decides from them whether research uses the model's own search
 * tool, an outside service or neither. The functions build on get_selected_web_search_provider,
 * which reads the setting afresh on each call, so a changed setting takes effect at the next
 * decision.
 */
#include "ai/web_search/web_search_route.hpp"

#include <algorithm>
#include <charconv>

#include "ai/config/provider_config.hpp"
#include "core/settings/settings.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::ai {

using core::settings::LLMProvider;

namespace {

bool is_native(LLMProvider p) { return p == LLMProvider::OPENAI || p == LLMProvider::GOOGLE || p == LLMProvider::ANTHROPIC; }

// "auto" counts as the model's own search, so it does not fall back to an outside service.
bool uses_model_search(WebSearchProvider p) { return p == WebSearchProvider::AUTO || p == WebSearchProvider::NATIVE; }

}  // namespace

WebSearchProvider get_selected_web_search_provider() {
  std::string value = util::utf8::ascii_lower(util::utf8::strip(core::settings::get("WEB_SEARCH_PROVIDER").value_or("")));
  if (value.empty()) value = "auto";
  auto parsed = core::settings::parse_web_search_provider(value);
  if (!parsed) throw web::HttpError(400, "Unsupported web search provider: " + value);
  return *parsed;
}

int clamp_web_search_results(long long n) { return static_cast<int>(std::clamp<long long>(n, 1, 10)); }

int get_web_search_max_results() {
  const std::string text = util::utf8::strip(core::settings::get("WEB_SEARCH_MAX_RESULTS").value_or(""));
  long long n = 0;
  // from_chars accepts a minus sign but no plus sign, so a leading "+" is stepped over.
  const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), n);
  // On overflow the end still lies past the last digit, so a purely numeric text gets through to
  // the range test below. "7x" stops early and gives 5, "0" is clamped to 1, and a 30-digit number
  // gives 10.
  if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size()) return 5;
  if (ec == std::errc::result_out_of_range) return text.starts_with('-') ? 1 : 10;
  return clamp_web_search_results(n);
}

bool supports_native_web_search(std::optional<LLMProvider> provider) {
  return is_native(provider ? *provider : config::get_llm_provider());
}

bool should_use_native_web_search() {
  return uses_model_search(get_selected_web_search_provider()) && supports_native_web_search();
}

bool should_expose_external_web_search_tool(bool) { return !uses_model_search(get_selected_web_search_provider()); }

std::pair<std::string, std::optional<WebSearchProvider>> get_web_search_route(std::optional<LLMProvider> provider) {
  // Read outside the try: an unsupported web search provider still throws, while a bad text
  // provider only makes the route "unavailable".
  const WebSearchProvider selected = get_selected_web_search_provider();
  if (!uses_model_search(selected)) return {"external", selected};
  bool native = false;
  try {
    native = supports_native_web_search(provider);
  } catch (const web::HttpError&) {
    native = false;  // an invalid text-provider selection has no search tool
  }
  return {native ? "native" : "unavailable", std::nullopt};
}

std::optional<WebSearchProvider> resolve_external_web_search_provider() {
  const WebSearchProvider selected = get_selected_web_search_provider();
  if (uses_model_search(selected)) return std::nullopt;
  return selected;
}

}  // namespace qv::ai
