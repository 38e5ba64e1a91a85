// The request gate: decides whether a path needs a signed-in caller, identifies the caller by
// session cookie or API key, refuses callers that lack rights, sets the owner context for the
// rest of the request, gives the cloud forwarding hook its chance, and applies the /app_data
// access rule. It also refuses cross-site writes (see cross_site_guard.hpp): a browser page of
// another origin cannot change state with a user's cookie, nor, with authentication off, at all.
// Its own answers are made here, outside the CORS handling.
#include <nlohmann/json.hpp>

#include "core/app_data/app_data_access.hpp"
#include "core/app_data/asset_urls.hpp"
#include "core/auth/auth_principal.hpp"
#include "core/auth/cloud_forwarding_hook.hpp"
#include "core/auth/cross_site_guard.hpp"
#include "core/auth/current_user.hpp"
#include "core/auth/gate_paths.hpp"
#include "core/auth/host_guard.hpp"
#include "core/auth/user_accounts.hpp"
#include "core/db/engine.hpp"
#include "core/http/middlewares.hpp"
#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "web/request.hpp"
#include "web/response.hpp"

namespace qv::core {

namespace {

web::Response detail_response(int status, std::string_view text) { return web::Response::json(status, Json{{"detail", text}}); }

bool is_app_data_request(const web::Request& request) {
  return request.path.starts_with(APP_DATA_URL_PREFIX);
}

// The /app_data mount then serves exactly the segments the access rule judged (decoded until
// stable), never a differently decoded reading of the same request.
void serve_normalized_app_data_path(web::Request& request) {
  if (!is_app_data_request(request)) return;
  if (auto parts = normalized_app_data_parts(request.raw_path)) request.path = app_data_url_from_parts(*parts);
}

web::Response with_owner_context_in_stream(web::Response response) {
  // Stream producers run on their own thread, where the request's owner context is absent.
  if (response.kind == web::Response::Kind::Stream && response.producer)
    response.producer = bind_owner_context(std::move(response.producer));
  return response;
}

// Without sign-in any page the user visits could post to the server; only the pages the CORS
// rule admits (loopback, the configured front end) and programs that name no page may write.
web::Response gate_without_authentication(web::Request& request, const web::Next& next) {
  if (auto host = request.header("host"); host && !is_allowed_unauthenticated_host(*host))
    return detail_response(403, HOST_NOT_ALLOWED_DETAIL);
  if (is_cross_site_write(request, /*loopback_trusted=*/true)) return detail_response(403, CROSS_SITE_REFUSED_DETAIL);
  if (has_cloud_forwarding_hook()) {
    auto session = db::open_session();
    if (auto answer = maybe_proxy_quorvalen_cloud_request(request, session, nullptr, true)) return std::move(*answer);
  }
  serve_normalized_app_data_path(request);
  return next(request);
}

// Requests the gate lets through without a caller when authentication is on.
bool passes_without_caller(const web::Request& request) {
  return request.method == "OPTIONS" || !path_requires_auth(request.path, request.raw_path) ||
         is_public_auth_path(request.path);
}

// A cookie is sent by the browser on its own, so a request that it authenticates must come from
// a trusted page, and its JSON body must say so (a cross-site page can only send JSON as such
// after a preflight). The sign-in routes take no cookie, but a foreign page must not sign the
// browser in to an account of its choosing, nor set up the first administrator.
std::optional<web::Response> refuse_browser_forgery(const web::Request& request, bool cookie_caller) {
  if (is_cross_site_write(request, /*loopback_trusted=*/false)) return detail_response(403, CROSS_SITE_REFUSED_DETAIL);
  if (cookie_caller && changes_state(request.method) && !body_declared_as_json(request))
    return detail_response(415, JSON_CONTENT_TYPE_REQUIRED_DETAIL);
  return std::nullopt;
}

}  // namespace

bool request_gate_never_blocks(const web::Request& request) {
  if (settings::is_disable_auth_enabled()) return !has_cloud_forwarding_hook();
  return passes_without_caller(request);
}

web::Middleware SessionAuthMiddleware() {
  return [](web::Request& request, const web::Next& next) -> web::Response {
    if (settings::is_disable_auth_enabled()) return gate_without_authentication(request, next);

    if (passes_without_caller(request)) {
      if (is_public_auth_path(request.path))
        if (auto refused = refuse_browser_forgery(request, /*cookie_caller=*/false)) return std::move(*refused);
      serve_normalized_app_data_path(request);
      return next(request);
    }

    std::optional<IdentifiedCaller> caller;
    {
      auto session = db::open_session();
      if (!any_user_exists(session))
        return web::Response::json(428, Json{{"detail", "Login setup is required"}, {"setup_required", true}});
      caller = identify_caller(request, session);
      if (!caller) return detail_response(401, "Unauthorized");
      const AuthPrincipal& principal = caller->principal;
      if (principal.method == "jwt")
        if (auto refused = refuse_browser_forgery(request, /*cookie_caller=*/true)) return std::move(*refused);
      if (is_admin_only_path(request.method, request.path) && !(principal.method == "jwt" && principal.is_admin))
        return detail_response(403, "Admin browser session required");

      request.state[AUTH_PRINCIPAL_STATE] = principal;
      request.state[CURRENT_USER_STATE] = caller->user;
      request.state[AUTH_USERNAME_STATE] = caller->user.username;
      if (principal.method == "api_key") request.state[INTERNAL_SESSION_TOKEN_STATE] = issue_session_token(caller->user);

      OwnerScope scope(principal.user_id, principal.is_admin);
      if (principal.method == "jwt") {
        if (auto answer = maybe_proxy_quorvalen_cloud_request(request, session, &caller->user, false))
          return std::move(*answer);
      }
    }
    // The gate's database session is back in the pool before the route opens its own.
    const AuthPrincipal& principal = caller->principal;
    OwnerScope scope(principal.user_id, principal.is_admin);
    if (is_app_data_request(request)) {
      if (!is_app_data_request_authorized(request.raw_path, principal.user_id, principal.is_admin))
        return detail_response(404, "Asset not found");
      serve_normalized_app_data_path(request);
    }
    return with_owner_context_in_stream(next(request));
  };
}

}  // namespace qv::core
