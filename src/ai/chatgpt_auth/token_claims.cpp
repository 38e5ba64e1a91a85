#include "ai/chatgpt_auth/token_claims.hpp"

#include <nlohmann/json.hpp>

#include "util/crypto.hpp"

namespace qv::ai::chatgpt_auth {

std::optional<Json> read_token_claims(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  const auto payload = util::crypto::base64url_decode(token.substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;
  Json claims = Json::parse(*payload, nullptr, /*allow_exceptions=*/false);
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

}  // namespace qv::ai::chatgpt_auth
