/*
 * Takes the session token from the first source that has one and formats it as a single name=value
 * pair.
 */
#include "generation/export_cookie_header.hpp"

#include "core/auth/auth_principal.hpp"
#include "core/credentials/session_tokens.hpp"
#include "web/request.hpp"

namespace qv::generation {

std::optional<std::string> build_export_cookie_header(web::Request& request) {
  std::optional<std::string> token = request.cookie(core::SESSION_COOKIE_NAME);
  // An empty cookie counts as missing, so the internal token is tried.
  if (!token || token->empty()) token = core::request_internal_session_token(request);
  if (!token || token->empty()) return std::nullopt;
  return std::string(core::SESSION_COOKIE_NAME) + "=" + *token;
}

}  // namespace qv::generation
