#include "ai/config/codex_access_token.hpp"

#include <chrono>
#include <mutex>
#include <variant>

#include <spdlog/spdlog.h>

#include "core/provider_settings/provider_settings_store.hpp"
#include "core/settings/settings_registry.hpp"
#include "ai/chatgpt_auth/token_claims.hpp"
#include "ai/chatgpt_auth/token_endpoint.hpp"
#include "ai/config/chatgpt_auth_error.hpp"
#include "ai/config/setting_text.hpp"

namespace qv::ai::config {

namespace settings = core::settings;

// Two calls that find the token due at the same moment must not both spend the same refresh
// token, or the second would fail and ask a signed-in user to sign in again. Renewals are
// serialised and each re-reads the settings once it holds the lock.
std::mutex& codex_refresh_mutex() {
  static std::mutex m;
  return m;
}

long long system_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

bool due_for_refresh(const ClockMs& now) {
  const auto expires_text = non_empty(settings::get_codex_token_expires_env());
  if (!expires_text) return false;
  const auto expires = parse_decimal_integer(*expires_text);
  if (!expires) return false;
  return now() >= *expires - CODEX_REFRESH_MARGIN_MS;
}

}  // namespace

std::string get_fresh_codex_access_token(const ClockMs& now) {
  auto token = non_empty(settings::get_codex_access_token_env());
  if (!token) throw chatgpt_auth_required_error(CHATGPT_AUTH_REQUIRED_MESSAGE);
  if (!due_for_refresh(now)) return *token;

  std::lock_guard lock(codex_refresh_mutex());
  // Another call may have renewed the token while this one waited.
  token = non_empty(settings::get_codex_access_token_env());
  if (!token) throw chatgpt_auth_required_error(CHATGPT_AUTH_REQUIRED_MESSAGE);
  if (!due_for_refresh(now)) return *token;

  const auto refresh_token = non_empty(settings::get_codex_refresh_token_env());
  if (!refresh_token) throw chatgpt_auth_required_error(CHATGPT_SESSION_EXPIRED_MESSAGE);
  const auto result = chatgpt_auth::refresh_access_token(*refresh_token);
  const auto* fresh = std::get_if<chatgpt_auth::TokenSuccess>(&result);
  if (!fresh) {
    // The reason names the endpoint's answer (status and the start of its body), never a token.
    spdlog::warn("ChatGPT token refresh failed: {}", std::get<chatgpt_auth::TokenFailure>(result).reason);
    throw chatgpt_auth_required_error(CHATGPT_SESSION_EXPIRED_MESSAGE);
  }

  settings::set_codex_access_token_env(fresh->access);
  settings::set_codex_refresh_token_env(fresh->refresh);
  settings::set_codex_token_expires_env(std::to_string(fresh->expires));
  if (const auto account_id = chatgpt_auth::get_account_id(fresh->access))
    settings::set_codex_account_id_env(*account_id);
  core::save_codex_tokens_to_user_config();
  return fresh->access;
}

}  // namespace qv::ai::config
