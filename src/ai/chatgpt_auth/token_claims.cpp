/*
 * Takes facts about the signed-in account out of token payloads without any network call. Each
 * token goes through read_token_claims, which yields a JSON object or nothing, and the helpers
 * then look up single texts in it. get_account_profile merges the access token and the optional
 * identity token field by field, so a damaged token only removes the facts it would have supplied.
 */
#include "ai/chatgpt_auth/token_claims.hpp"

#include <nlohmann/json.hpp>

#include "util/crypto.hpp"
#include "util/utf8.hpp"
#include "json/parse.hpp"

namespace qv::ai::chatgpt_auth {

std::optional<Json> read_token_claims(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = token.find('.', first + 1);
  // Exactly two dots are required: "a.b.c" passes, while "a.b" and "a.b.c.d" are refused.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  // Only the middle part is decoded. For "aa.bbb.c", first is 2 and second is 6, so the slice
  // starts at 3 and is 3 characters long.
  const auto payload = util::crypto::base64url_decode(token.substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;
  Json claims = qv::json::parse_or_discarded(*payload);
  if (!claims.is_object()) return std::nullopt;
  return claims;
}

std::optional<std::string> get_account_id(std::string_view access_token) {
  const auto claims = read_token_claims(access_token);
  if (!claims) return std::nullopt;
  const auto auth = claims->find(std::string(AUTH_CLAIM));
  if (auth == claims->end() || !auth->is_object()) return std::nullopt;
  const auto id = auth->find("chatgpt_account_id");
  if (id == auth->end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
  return id->get<std::string>();
}

namespace {

std::optional<std::string> trimmed_text(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(std::string(key));
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string text = util::utf8::strip(it->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

// An empty object stands in for a missing token or claim, so callers can look up keys without
// testing for either case.
Json claim_object(const std::optional<Json>& claims, std::string_view name) {
  if (!claims) return Json::object();
  const auto it = claims->find(std::string(name));
  return it != claims->end() && it->is_object() ? *it : Json::object();
}

template <class T>
std::optional<T> first_of(std::optional<T> a, std::optional<T> b) {
  return a ? a : b;
}

}  // namespace

CodexAccountProfile get_account_profile(std::string_view access_token, std::optional<std::string_view> id_token) {
  const auto access = read_token_claims(access_token);
  const auto identity = id_token ? read_token_claims(*id_token) : std::nullopt;
  const Json access_auth = claim_object(access, AUTH_CLAIM);
  const Json identity_auth = claim_object(identity, AUTH_CLAIM);

  CodexAccountProfile profile;
  profile.account_id = first_of(trimmed_text(access_auth, "chatgpt_account_id"), trimmed_text(identity_auth, "chatgpt_account_id"));
  profile.username = identity ? trimmed_text(*identity, "name") : std::nullopt;
  profile.email = first_of(trimmed_text(claim_object(access, PROFILE_CLAIM), "email"),
                           identity ? trimmed_text(*identity, "email") : std::nullopt);
  // is_pro stays unset when neither token names a plan, which differs from false. "Free" gives
  // false and "plus" gives true.
  if (const auto plan = first_of(trimmed_text(access_auth, "chatgpt_plan_type"), trimmed_text(identity_auth, "chatgpt_plan_type")))
    profile.is_pro = util::utf8::ascii_lower(*plan) != "free";
  return profile;
}

}  // namespace qv::ai::chatgpt_auth
