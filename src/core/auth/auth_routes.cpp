/*
 * Answers the sign-in routes: status, session check, first setup, login and logout. Setup creates
 * the one primary administrator and signs nobody in; login then checks the password and sets the
 * session cookie that status and verify read later. With authentication switched off, status and
 * verify report a fixed local admin without opening the database. register_auth_routes binds the
 * handlers to their paths and lets the reading ones run on the I/O thread when they cannot wait.
 */
#include "core/auth/auth_routes.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "web/answer_schema.hpp"
#include "core/app_data/asset_urls.hpp"
#include "core/auth/current_user.hpp"
#include "core/auth/session_cookie.hpp"
#include "core/auth/sign_in_throttle.hpp"
#include "core/auth/user_accounts.hpp"
#include "core/credentials/auth_records.hpp"
#include "core/credentials/auth_secret.hpp"
#include "core/credentials/password_hashing.hpp"
#include "core/db/engine.hpp"
#include "core/db/errors.hpp"
#include "core/db/table.hpp"
#include "core/settings/settings_registry.hpp"
#include "records/record.hpp"
#include "util/utf8.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/router.hpp"
#include "web/server.hpp"

namespace qv::core {

namespace {

// What a desktop installation without accounts reports as its caller.
constexpr const char* LOCAL_USERNAME = "electron";
// Shared by the early check, the check inside the transaction and the lost race, so a client gets
// the same 409 whichever of them caught it.
constexpr const char* SETUP_DONE = "Credentials already configured";

Json public_user_json(const db::User& user) {
  return records::dump(serialize_user(user.id, user.username, user.is_superuser, user.created_at));
}

// The status doubles as the readiness check of a load balancer: 503 while the server stops
// and while its database cannot be reached, so that no new work is sent here meanwhile.
[[noreturn]] void answer_not_ready(const std::string& why) {
  throw web::HttpError(503, why, {{"retry-after", "5"}});
}

web::Response status_route(web::Request& request) {
  // Comes before the check for switched-off authentication, so a stopping server answers 503 in
  // that mode too.
  if (web::server_is_stopping()) answer_not_ready("The server is stopping");
  if (settings::is_disable_auth_enabled())
    return web::Response::json(Json{{"configured", true}, {"authenticated", true}, {"username", LOCAL_USERNAME},
                                    {"user_id", nullptr}, {"role", "admin"}});
  // Declared outside the try block because the cookie check below still needs the session, yet
  // opened inside it so that a failure to open becomes a 503.
  std::optional<db::DbSession> session;
  bool configured = false;
  try {
    session.emplace(db::open_session());
    configured = any_user_exists(*session);
  } catch (const std::exception& e) {
    spdlog::warn("[auth.status] the database cannot be reached: {}", e.what());
    answer_not_ready("The database cannot be reached");
  }
  // Without any user there is nobody a cookie could name, so it is not looked at and the answer is
  // configured false, authenticated false, with null for the other fields.
  auto user = configured ? read_user_from_cookie(request, *session) : std::nullopt;
  Json out{{"configured", configured}, {"authenticated", user.has_value()}};
  out["username"] = user ? Json(user->username) : Json(nullptr);
  out["user_id"] = user ? Json(user->id) : Json(nullptr);
  out["role"] = user ? Json(user->is_superuser ? "admin" : "user") : Json(nullptr);
  return web::Response::json(out);
}

web::Response verify_route(web::Request& request) {
  if (settings::is_disable_auth_enabled())
    return web::Response::json(
        Json{{"authenticated", true}, {"username", LOCAL_USERNAME}, {"role", "admin"}, {"method", "local"}});
  auto session = db::open_session();
  auto caller = identify_caller(request, session);
  if (!caller) throw web::HttpError(401, "Unauthorized");
  // The asset check applies only when the request names an original URI; without that header this
  // is a plain session check. An unknown caller has already got 401, so 403 means a known caller
  // who may not read this asset.
  if (auto uri = request.header("x-original-uri")) {
    if (!is_app_data_request_authorized(*uri, caller->principal.user_id, caller->principal.is_admin))
      throw web::HttpError(403, "Asset access denied");
  }
  Json out{{"authenticated", true}};
  const Json public_form = public_user_json(caller->user);
  // The user's public fields are laid flat beside "authenticated"; "method" is set afterwards.
  for (const auto& [key, value] : public_form.items()) out[key] = value;
  out["method"] = caller->principal.method;
  return web::Response::json(out);
}

web::Response setup_route(web::Request& request) {
  const auto body = web::body_record<AuthCredentialsRequest>(request);
  auto session = db::open_session();
  // A cheap early answer that spares the password hash once setup is done; the check that counts
  // is repeated in the transaction.
  if (any_user_exists(session)) throw web::HttpError(409, SETUP_DONE);
  const std::string name = util::utf8::strip(body.username);
  // Counts characters, not bytes: "éa" takes three bytes in UTF-8 but is two code points, so it is
  // refused.
  if (util::utf8::code_point_count(name) < 3) throw web::HttpError(422, "Username must be at least 3 characters");

  db::User admin;
  admin.username = name;
  // Hashed before the transaction opens, so the slow work does not keep one open.
  admin.hashed_password = PASSWORD_HELPER.hash(body.password);
  admin.is_active = true;
  admin.is_verified = true;
  admin.is_superuser = true;
  admin.admin_slot = "primary";
  admin.auth_version = 1;
  try {
    // A concurrent setup loses on the unique user name or the unique primary slot.
    db::Transaction tx(session);
    // Another setup may have finished while the password was being hashed. Throwing here leaves
    // before the insert and the commit.
    if (any_user_exists(session)) throw web::HttpError(409, SETUP_DONE);
    db::Table<db::User>::insert(session, admin);
    tx.commit();
  } catch (const db::IntegrityError&) {
    throw web::HttpError(409, SETUP_DONE);
  }
  // Runs only after the commit, so a setup that lost the race never hands on its credentials.
  persist_admin_credentials(admin.username, admin.hashed_password);
  return web::Response::json(
      Json{{"configured", true}, {"authenticated", false}, {"username", admin.username}, {"role", "admin"}});
}

// Answered before any hash is computed: a guesser held back costs nothing.
void hold_back_repeated_failures(const std::string& address, const std::string& account) {
  // A value means the attempt must wait that many seconds; with 30, both the message and the
  // retry-after header say 30.
  if (const auto wait = SIGN_IN_THROTTLE().begin_attempt(address, account)) {
    throw web::HttpError(429, "Too many failed sign-ins; try again in " + std::to_string(wait->count()) + " s",
                         {{"retry-after", std::to_string(wait->count())}});
  }
}

web::Response login_route(web::Request& request) {
  const auto body = web::body_record<LoginCredentialsRequest>(request);
  std::optional<db::User> user;
  // The throttle's key: " Admin" and "admin" share one count, so changing case or adding blanks
  // gains no fresh attempts. The user lookup below gets the trimmed name in the case it was typed.
  const std::string account = util::utf8::ascii_lower(util::utf8::strip(body.username));
  {
    // No session is held while the hash waits its turn.
    auto session = db::open_session();
    if (!any_user_exists(session)) throw web::HttpError(428, "Login setup is required");
    // Stands before the lookup, so attempts on names that do not exist are throttled as well.
    hold_back_repeated_failures(request.remote_address, account);
    user = find_user_by_username(session, util::utf8::strip(body.username));
  }
  // A deactivated account gets the same 401 as an unknown name or a wrong password.
  if (!user || !user->is_active) {
    // The same work as a real check, so the answer's timing does not tell who has an account.
    (void)PASSWORD_HELPER.hash(body.password);
    throw web::HttpError(401, "Unauthorized");
  }
  auto result = PASSWORD_HELPER.verify_and_update(body.password, user->hashed_password);
  if (!result.verified) throw web::HttpError(401, "Unauthorized");
  // Reached only with a verified password. The failing exits make no call of their own, so
  // begin_attempt and this line are all the throttle hears of a sign-in.
  SIGN_IN_THROTTLE().succeeded(request.remote_address, account);
  if (result.replacement_hash) {
    // The copy in memory follows the stored row, because the session token below is issued from
    // it.
    user->hashed_password = *result.replacement_hash;
    // A new session, since the one used for the lookup ended with its block before the hash was
    // checked.
    auto session = db::open_session();
    db::Table<db::User>::update(session, user->id, {{"hashed_password", db::Param(*result.replacement_hash)}});
  }
  Json out{{"configured", true}, {"authenticated", true}};
  const Json public_form = public_user_json(*user);
  for (const auto& [key, value] : public_form.items()) out[key] = value;
  auto response = web::Response::json(out);
  set_session_cookie(response, request, issue_session_token(*user));
  return response;
}

// Asks for no valid session, so logging out twice, or without having signed in, succeeds as well.
web::Response logout_route(web::Request& request) {
  auto response = web::Response::json(Json{{"success", true}});
  delete_session_cookie(response, request);
  return response;
}

// Status and a session check by cookie only read (the user table, the signing key from the
// configuration file): where reads never wait they run on the I/O thread, which spares them the
// hand-over to a worker and back. An API key is checked on a worker: its use is written.
web::RouteOptions reads_only_options(bool unless_api_key) {
  web::RouteOptions options;
  // Decided for each request, so a changed authentication setting counts at once.
  options.non_blocking_for = [unless_api_key](const web::Request& request) {
    // Tested first: a request with this header goes to a worker even when authentication is
    // switched off.
    if (unless_api_key && request.header("authorization")) return false;
    // With authentication switched off the handlers return before they touch the database, so
    // nothing can wait whichever database is used.
    return settings::is_disable_auth_enabled() || db::reads_never_wait();
  };
  return options;
}

namespace s = web::answer_schema;

// Null is needed for the status answer when nobody is signed in.
Json role_schema() { return s::nullable(s::one_of_texts({"admin", "user"})); }

}  // namespace

void register_auth_routes(web::Router& router) {
  web::RouteDoc status_doc;
  status_doc.summary = "Auth Status";
  status_doc.response_schema = s::object("AuthStatus", {{"configured", s::boolean()},
                                                        {"authenticated", s::boolean()},
                                                        {"username", s::nullable(s::text())},
                                                        {"user_id", s::nullable(s::text())},
                                                        {"role", role_schema()}});
  // False because status_route identifies the caller by cookie alone, so an authorization header
  // causes no write here.
  router.get("/status", status_route, status_doc, reads_only_options(false));

  web::RouteDoc verify_doc;
  verify_doc.summary = "Verify Session";
  // The last list names id and created_at because the local answer, given when authentication is
  // switched off, carries neither.
  verify_doc.response_schema = s::object("SessionCheck", {{"authenticated", s::boolean()},
                                                          {"id", s::text()},
                                                          {"username", s::text()},
                                                          {"role", role_schema()},
                                                          {"created_at", s::nullable(s::text())},
                                                          {"method", s::one_of_texts({"jwt", "api_key", "local"})}},
                                          {"id", "created_at"});
  verify_doc.error_statuses = {{401, "Unauthorized: no valid session cookie or API key was sent"}};
  router.get("/verify", verify_route, verify_doc, reads_only_options(true));

  web::RouteDoc setup_doc;
  setup_doc.summary = "Setup Credentials";
  setup_doc.request_body_schema = records::json_schema<AuthCredentialsRequest>();
  setup_doc.response_schema = s::object("SetupDone", {{"configured", s::boolean()},
                                                      {"authenticated", s::boolean()},
                                                      {"username", s::text()},
                                                      {"role", role_schema()}});
  setup_doc.error_statuses = {{409, "Conflict: an administrator is already set up"}};
  // Setup and login are registered without the read-only options, as both compute password hashes
  // and may write to the database.
  router.post("/setup", setup_route, setup_doc);

  web::RouteDoc login_doc;
  login_doc.summary = "Login";
  login_doc.request_body_schema = records::json_schema<LoginCredentialsRequest>();
  login_doc.response_schema = s::object("SignedIn", {{"configured", s::boolean()},
                                                     {"authenticated", s::boolean()},
                                                     {"id", s::text()},
                                                     {"username", s::text()},
                                                     {"role", role_schema()},
                                                     {"created_at", s::nullable(s::text())}});
  login_doc.error_statuses = {{401, "Unauthorized: the user name or password is wrong"},
                              {428, "Precondition Required: no administrator is set up yet"}};
  router.post("/login", login_route, login_doc);

  web::RouteDoc logout_doc;
  logout_doc.summary = "Logout";
  logout_doc.response_schema = s::object("SignedOut", {{"success", s::boolean()}});
  router.post("/logout", logout_route, logout_doc);
}

}  // namespace qv::core
