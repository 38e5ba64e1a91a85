#pragma once
// Reading the claims of a ChatGPT access or identity token. Signatures are not checked: the
// token came from the token endpoint over TLS and the claims only name the account.
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::ai::chatgpt_auth {

// The claim that holds the account facts, and the one that holds the e-mail address.
inline constexpr std::string_view AUTH_CLAIM = "https://api.openai.com/auth";
inline constexpr std::string_view PROFILE_CLAIM = "https://api.openai.com/profile";

// The payload of a three-part token as a JSON object; none when the token is not one.
std::optional<Json> read_token_claims(std::string_view token);

// `chatgpt_account_id` of the access token's auth claim when it is a non-empty text.
std::optional<std::string> get_account_id(std::string_view access_token);

// The account facts of a sign-in, each absent when no token names it.
struct CodexAccountProfile {
  std::optional<std::string> account_id;
  std::optional<std::string> username;
  std::optional<std::string> email;
  std::optional<bool> is_pro;
};

// Texts are trimmed and empty ones count as absent. account_id: `chatgpt_account_id` of the
// access token's auth claim, else the identity token's; username: `name` of the identity
// token; email: `email` of the access token's profile claim, else of the identity token;
// is_pro: false for the plan "free" (any case), true for any other `chatgpt_plan_type`, taken
// like the account id.
CodexAccountProfile get_account_profile(std::string_view access_token, std::optional<std::string_view> id_token = std::nullopt);

}  // namespace qv::ai::chatgpt_auth
