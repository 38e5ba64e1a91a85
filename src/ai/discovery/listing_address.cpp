/*
 * Decides which URL a listing may call and, for an address outside the settings, which resolved
 * address it must connect to. choose_listing_address asks three questions in turn: whether the
 * address is configured, whether the caller may choose one, and whether the outgoing-address check
 * accepts it. A configured address is settled at the first and gets no pin.
 */
#include "ai/discovery/listing_address.hpp"

#include <algorithm>

#include "ai/config/base_url.hpp"
#include "core/auth/auth_principal.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/webhooks/webhook_target_check.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"

namespace qv::ai {

bool caller_may_choose_addresses(web::Request& request) {
  if (core::settings::is_disable_auth_enabled()) return true;
  const core::AuthPrincipal* principal = core::request_principal(request);
  return principal && principal->method == "jwt" && principal->is_admin;
}

ListingAddress choose_listing_address(web::Request& request, const std::string& given,
                                      const std::vector<std::string>& configured) {
  if (std::find(configured.begin(), configured.end(), given) != configured.end()) return {given, std::nullopt};
  // Has to come before the check below, so that a refused caller sets off no host lookup and sees
  // none of its messages.
  if (!caller_may_choose_addresses(request)) throw web::HttpError(403, LISTING_ADDRESS_REFUSED_DETAIL);
  try {
    const core::WebhookTarget target = core::check_outgoing_target(given, "Model service URL", /*allow_private_addresses=*/true);
    return {given, target.address};
  } catch (const core::WebhookTargetRefused& refused) {
    throw web::HttpError(400, refused.what());
  }
}

std::vector<std::string> configured_openai_compatible_addresses() {
  std::vector<std::string> out;
  for (const char* name : {"CUSTOM_LLM_URL", "LITELLM_BASE_URL", "LMSTUDIO_BASE_URL", "DEEPSEEK_BASE_URL",
                           "FIREWORKS_BASE_URL", "TOGETHER_BASE_URL", "CEREBRAS_BASE_URL", "OPENROUTER_BASE_URL",
                           "OPENAI_COMPAT_IMAGE_BASE_URL"}) {
    if (auto value = core::settings::get(name)) {
      std::string url = config::normalize_openai_compatible_base_url(*value);
      // An empty entry would match an empty `given` and let it pass as configured.
      if (!url.empty()) out.push_back(std::move(url));
    }
  }
  const auto ollama = core::settings::get("OLLAMA_URL");
  // Added even when OLLAMA_URL is unset or empty, through the default, so the list has at least
  // this entry.
  out.push_back(config::normalize_openai_compatible_base_url(
      ollama && !ollama->empty() ? *ollama : std::string(config::DEFAULT_OLLAMA_URL)));
  return out;
}

}  // namespace qv::ai
