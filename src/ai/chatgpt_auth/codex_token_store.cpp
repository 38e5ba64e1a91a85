/*
 * Puts the tokens and account facts into the live settings and then saves them with one call. The
 * save is given no tokens, so the setters have to run before it.
 */
#include "ai/chatgpt_auth/codex_token_store.hpp"

#include "core/provider_settings/provider_settings_store.hpp"
#include "core/settings/settings_registry.hpp"

namespace qv::ai::chatgpt_auth {

namespace settings = core::settings;

CodexAccountProfile store_tokens(const TokenSuccess& tokens) {
  const CodexAccountProfile profile =
      get_account_profile(tokens.access, tokens.id_token ? std::optional<std::string_view>(*tokens.id_token) : std::nullopt);
  settings::set_codex_access_token_env(tokens.access);
  settings::set_codex_refresh_token_env(tokens.refresh);
  settings::set_codex_token_expires_env(std::to_string(tokens.expires));
  settings::set_codex_account_id_env(profile.account_id.value_or(""));
  settings::set_codex_username_env(profile.username.value_or(""));
  settings::set_codex_email_env(profile.email.value_or(""));
  // plan_flag in the routes reads this text back without regard to case; "" stands for unknown,
  // which is different from "False".
  settings::set_codex_is_pro_env(profile.is_pro ? (*profile.is_pro ? "True" : "False") : "");
  core::save_codex_tokens_to_user_config();
  return profile;
}

void clear_stored_tokens() {
  settings::set_codex_access_token_env("");
  settings::set_codex_refresh_token_env("");
  settings::set_codex_token_expires_env("");
  settings::set_codex_account_id_env("");
  settings::set_codex_username_env("");
  settings::set_codex_email_env("");
  settings::set_codex_is_pro_env("");
  // The model choice is dropped only at sign-out, hence include_model; store_tokens leaves it
  // alone.
  settings::set_codex_model_env("");
  core::save_codex_tokens_to_user_config(/*include_model=*/true);
}

}  // namespace qv::ai::chatgpt_auth
