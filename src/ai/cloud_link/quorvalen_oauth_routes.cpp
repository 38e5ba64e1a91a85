/*
 * Links this server to one cloud account through the device authorization grant, and reports or
 * removes that link. Start asks the cloud for a device code, the client then repeats poll with
 * that code, and the poll that receives a token reads the profile and stores the credentials. The
 * link is a provider row in the database, looked up by issuer, which the status and logout
 * handlers use as well. Start, poll and logout demand a manager before doing anything else, while
 * status answers everybody and hides the e-mail address from those who are not managers.
 */
#include "ai/cloud_link/quorvalen_oauth_routes.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "web/answer_schema.hpp"
#include "core/auth/current_user.hpp"
#include "core/cloud_link/cloud_api.hpp"
#include "core/cloud_link/quorvalen_cloud_error.hpp"
#include "core/cloud_link/quorvalen_credentials.hpp"
#include "core/db/engine.hpp"
#include "core/provider_settings/provider_settings_store.hpp"
#include "core/http/routers.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/user_config/env_refresh.hpp"
#include "records/errors.hpp"
#include "util/utf8.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "web/router.hpp"

namespace qv::ai::cloud_link {

namespace settings = core::settings;

// The length limit applies only to a given name; an empty one passes here and is replaced by
// device_name_of.
void QuorvalenDeviceStartRequest::describe(records::Describe<QuorvalenDeviceStartRequest>& d) {
  d.name("QuorvalenDeviceStartRequest");
  d.field("device_name", &QuorvalenDeviceStartRequest::device_name).default_null().max_length(120);
}

void QuorvalenDevicePollRequest::describe(records::Describe<QuorvalenDevicePollRequest>& d) {
  d.name("QuorvalenDevicePollRequest");
  d.field("device_code", &QuorvalenDevicePollRequest::device_code).min_length(16).max_length(512);
}

// sub and email have no default and may not be empty, because they are stored with the
// credentials. A profile without a name or picture is still accepted.
void QuorvalenUserInfo::describe(records::Describe<QuorvalenUserInfo>& d) {
  d.name("QuorvalenUserInfo");
  d.field("sub", &QuorvalenUserInfo::sub).min_length(1).max_length(255);
  d.field("email", &QuorvalenUserInfo::email).min_length(3).max_length(320);
  d.field("name", &QuorvalenUserInfo::name).default_null().max_length(255);
  d.field("picture", &QuorvalenUserInfo::picture).default_null();
}

namespace {

constexpr const char* AUTH_SERVICE_UNREACHABLE = "Could not connect to the Quorvalen authorization service";

bool is_cloud_success(long status) { return status >= 200 && status < 300; }

// Same rule as require_quorvalen_manager, but answering false instead of throwing, so that status
// can serve everybody. The two must change together, or can_manage would promise something the
// other routes refuse.
bool is_quorvalen_manager(const web::Request& request) {
  if (settings::is_disable_auth_enabled()) return true;
  const auto user = core::read_user_from_cookie(request);
  return user && user->is_superuser;
}

// The presence test must come first, since reading an absent key of a const JSON object is
// undefined. The text is returned as it stands, with any blanks around it.
std::optional<std::string> non_blank_text(const Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return std::nullopt;
  std::string text = object[key].get<std::string>();
  if (util::utf8::is_blank(text)) return std::nullopt;
  return text;
}

web::Response with_no_store(web::Response response) {
  response.set_header("Cache-Control", "no-store");
  response.set_header("Pragma", "no-cache");
  return response;
}

// The record already refuses names longer than 120 characters.
std::string device_name_of(const QuorvalenDeviceStartRequest& body) {
  if (!body.device_name || body.device_name->empty()) return DEFAULT_DEVICE_NAME;
  return *body.device_name;
}

web::Response status_route(web::Request& request) {
  const std::string issuer = settings::get_quorvalen_oauth_issuer();
  const bool manager = is_quorvalen_manager(request);
  auto session = core::db::open_session();
  const auto row = core::get_quorvalen_provider(session, issuer);
  const bool linked = core::has_cloud_credentials(row);
  Json out = Json::object();
  out["enabled"] = true;
  out["issuer"] = issuer;
  out["global_provider"] = true;
  out["managed_by_admin"] = true;
  out["can_manage"] = manager;
  out["linked"] = linked;
  out["cloud_generation_enabled"] = linked;
  // Null means either that no row exists or that the caller is not a manager; can_manage tells the
  // two apart.
  out["email"] = row && manager ? Json(row->email) : Json(nullptr);
  return web::Response::json(200, out);
}

web::Response logout_route(web::Request& request) {
  require_quorvalen_manager(request);
  auto session = core::db::open_session();
  // Without a row there is nothing to revoke, and the route still answers 200, so a repeated
  // logout does no harm.
  if (auto row = core::get_quorvalen_provider(session, settings::get_quorvalen_oauth_issuer()))
    core::revoke_and_clear_quorvalen_provider(session, *row);
  const Json stored = core::get_provider_settings(session);
  // The chosen LLM is reset only when it is the provider being unlinked; any other choice stays.
  // The reset is saved before the environment is refreshed from the user configuration.
  if (stored.is_object() && stored.contains("LLM") && stored["LLM"] == "quorvalen") {
    core::save_provider_settings(session, Json{{"LLM", nullptr}});
    core::update_env_with_user_config();
  }
  return web::Response::json(200, Json{{"detail", "Disconnected from Quorvalen successfully"}});
}

web::Response device_start_route(web::Request& request) {
  require_quorvalen_manager(request);
  const auto body = web::body_record_or_empty<QuorvalenDeviceStartRequest>(request);
  const std::string origin = settings::get_quorvalen_oauth_issuer();
  core::net::HttpResponse answer;
  // Only a failed exchange with the cloud lands in this catch. An HTTP error answer comes back
  // normally and is judged by its status below.
  try {
    answer = core::post_cloud_auth_form(origin, "/oauth/device_authorization",
                                        {{"client_id", settings::get_quorvalen_oauth_client_id()},
                                         {"device_name", device_name_of(body)}});
  } catch (const core::net::HttpClientError&) {
    throw web::HttpError(502, AUTH_SERVICE_UNREACHABLE);
  }
  Json payload = core::json_object_or_empty(answer.body);
  if (!is_cloud_success(answer.status)) {
    // A cloud 503 becomes 502, because the fault lies behind this server, while a 400 or 404 is
    // passed on unchanged.
    const int status = answer.status >= 500 ? 502 : static_cast<int>(answer.status);
    throw web::HttpError(status, cloud_error_message(payload, "Could not connect Quorvalen Cloud"));
  }
  // All six keys must be present before the payload is changed or sent on. Only their presence is
  // tested, not their types.
  for (const char* key : {"interval", "user_code", "expires_in", "device_code", "verification_uri",
                          "verification_uri_complete"})
    if (!payload.contains(key)) throw web::HttpError(502, "Quorvalen returned an invalid device authorization response");
  const Json& uri = payload["verification_uri"];
  // A value that is not a string is written out as JSON text, so the client gets a string in
  // either case.
  const std::string uri_text = uri.is_string() ? uri.get<std::string>() : uri.dump();
  payload["verification_uri"] = uri_text;
  payload["verification_uri_complete"] = uri_text;
  return with_no_store(web::Response::json(200, payload));
}

// The profile of a freshly issued token, checked against QuorvalenUserInfo.
QuorvalenUserInfo read_profile(const std::string& origin, const std::string& token) {
  core::net::HttpResponse answer;
  try {
    answer = core::get_cloud_user_info(origin, token);
  } catch (const core::net::HttpClientError&) {
    throw web::HttpError(502, "Could not verify the Quorvalen account");
  }
  if (!is_cloud_success(answer.status)) throw web::HttpError(502, "Could not verify the Quorvalen account");
  try {
    return records::parse<QuorvalenUserInfo>(core::json_object_or_empty(answer.body));
  } catch (const records::ValidationError&) {
    throw web::HttpError(502, "Quorvalen returned an invalid user profile");
  }
}

// One poll has three outcomes: 202 while the user has not confirmed, 200 once the account is
// linked, and an HTTP error for everything else. It does not wait or repeat by itself; the client
// sets the pace.
web::Response device_poll_route(web::Request& request) {
  require_quorvalen_manager(request);
  const auto body = web::body_record_or_empty<QuorvalenDevicePollRequest>(request);
  const std::string origin = settings::get_quorvalen_oauth_issuer();
  core::net::HttpResponse answer;
  try {
    answer = core::post_cloud_auth_form(origin, "/oauth/token",
                                        {{"grant_type", DEVICE_GRANT_TYPE},
                                         {"client_id", settings::get_quorvalen_oauth_client_id()},
                                         {"device_code", body.device_code}});
  } catch (const core::net::HttpClientError&) {
    throw web::HttpError(502, AUTH_SERVICE_UNREACHABLE);
  }
  const Json payload = core::json_object_or_empty(answer.body);
  if (!is_cloud_success(answer.status)) {
    const auto error = non_blank_text(payload, "error");
    // In the device grant these two codes mean that the user may still confirm, so they are
    // answered as a success with status 202. Any other code, such as "access_denied" or
    // "expired_token", ends the attempt as an error.
    if (error && (*error == "authorization_pending" || *error == "slow_down"))
      return with_no_store(web::Response::json(202, Json{{"status", "pending"}, {"error", *error}}));
    // Statuses below 500 are folded into 400, so a cloud 401 is not mistaken for the 401 that this
    // server sends to a caller who is not signed in. A 503 becomes 502.
    throw web::HttpError(answer.status < 500 ? 400 : 502, cloud_error_message(payload, "Quorvalen connection failed"));
  }
  std::optional<std::string> token;
  if (payload.contains("access_token") && payload["access_token"].is_string())
    token = payload["access_token"].get<std::string>();
  // This check stands before the try block because there is no token to revoke yet.
  if (!token || token->empty()) throw web::HttpError(502, "Quorvalen did not return an access token");
  // Only a JSON integer is taken as the lifetime. A missing value, the text "3600" or the number
  // 3600.0 falls back to the default.
  const long long expires_in = payload.contains("expires_in") && payload["expires_in"].is_number_integer()
                                   ? payload["expires_in"].get<long long>()
                                   : core::DEFAULT_CLOUD_TOKEN_LIFE_SECONDS;
  // From here on a failure must not leave the new token usable at the cloud.
  try {
    // The profile comes first: nothing is stored for a token whose account could not be read, and
    // no database session is held open during that request.
    const QuorvalenUserInfo profile = read_profile(origin, *token);
    auto session = core::db::open_session();
    try {
      // The cloud error is translated so that its own status and detail reach the client. The new
      // exception still passes through the outer catch, which revokes the token.
      core::store_quorvalen_credentials(session, origin, profile.sub, profile.email, *token, expires_in);
    } catch (const core::QuorvalenCloudError& e) {
      throw web::HttpError(e.status_code, e.detail);
    }
    return with_no_store(web::Response::json(
        200, Json{{"status", "authorized"}, {"connected", true}, {"email", profile.email}}));
  } catch (...) {
    // Catches every type, database errors included, and rethrows the original after the
    // revocation, so the client sees the real cause.
    core::revoke_cloud_token(origin, *token);
    throw;
  }
}

// The null default is for routes that take no body.
web::RouteDoc oauth_route_doc(const char* summary, Json request_schema = nullptr) {
  web::RouteDoc d;
  d.summary = summary;
  d.request_body_schema = std::move(request_schema);
  return d;
}

}  // namespace

// Sign-in being off is tested first, so the cookie is not read at all in that case. Handlers must
// call this before they contact the cloud or touch the database.
void require_quorvalen_manager(const web::Request& request) {
  if (settings::is_disable_auth_enabled()) return;
  const auto user = core::read_user_from_cookie(request);
  if (!user) throw web::HttpError(401, "Unauthorized");
  if (!user->is_superuser) throw web::HttpError(403, "Admin access required");
}

// A blank text counts as missing: with an error_description of " " and a detail of "Denied" the
// result is "Denied". An answer that is not an object gives the fallback.
std::string cloud_error_message(const Json& answer, const std::string& fallback) {
  if (auto text = non_blank_text(answer, "error_description")) return *text;
  if (auto text = non_blank_text(answer, "detail")) return *text;
  return fallback;
}

void register_quorvalen_oauth_routes() {
  // A function-local static is initialised once, even with several threads calling, so repeated
  // calls add no second set of routes.
  static const bool registered = [] {
    web::Router& router = core::QUORVALEN_OAUTH_ROUTER();
    namespace s = web::answer_schema;
    auto status = oauth_route_doc("Quorvalen Status");
    status.response_schema = s::object("QuorvalenStatus", {{"enabled", s::boolean()},
                                                           {"issuer", s::text()},
                                                           {"global_provider", s::boolean()},
                                                           {"managed_by_admin", s::boolean()},
                                                           {"can_manage", s::boolean()},
                                                           {"linked", s::boolean()},
                                                           {"cloud_generation_enabled", s::boolean()},
                                                           {"email", s::nullable(s::text())}});
    router.get("/status", status_route, status);
    auto logout = oauth_route_doc("Quorvalen Logout");
    logout.response_schema = s::object("QuorvalenDisconnected", {{"detail", s::text()}});
    router.post("/logout", logout_route, logout);
    // The schema comes from the same record that parses the body, so the documented limits follow
    // the enforced ones.
    auto start = oauth_route_doc("Start Device Authorization", records::json_schema<QuorvalenDeviceStartRequest>());
    start.response_schema = s::object("DeviceAuthorization", {{"device_code", s::text()},
                                                               {"user_code", s::text()},
                                                               {"verification_uri", s::text()},
                                                               {"verification_uri_complete", s::text()},
                                                               {"expires_in", s::integer()},
                                                               {"interval", s::integer()}});
    start.error_statuses = {{502, "Bad Gateway: the Quorvalen service could not be reached or answered wrongly"}};
    router.post("/device/start", device_start_route, start);
    auto poll = oauth_route_doc("Poll Device Authorization", records::json_schema<QuorvalenDevicePollRequest>());
    poll.response_schema = s::object("DeviceAuthorized", {{"status", s::one_of_texts({"authorized"})},
                                                          {"connected", s::boolean()},
                                                          {"email", s::nullable(s::text())}});
    poll.response_description = "The user confirmed: the account is linked";
    // Clients poll again after the grant's interval; "slow_down" asks them to wait longer.
    poll.other_successes = {{.status = 202,
                             .description = "Not confirmed yet: poll again after the interval",
                             .schema = s::object("DeviceAuthorizationPending",
                                                 {{"status", s::one_of_texts({"pending"})},
                                                  {"error", s::one_of_texts({"authorization_pending", "slow_down"})}})}};
    poll.error_statuses = {{502, "Bad Gateway: the Quorvalen service could not be reached or answered wrongly"}};
    router.post("/device/poll", device_poll_route, poll);
    return true;
  }();
  (void)registered;
}

}  // namespace qv::ai::cloud_link
