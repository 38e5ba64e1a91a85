/*
 * Runs a sign-in across several HTTP requests, with the table behind sign_in_sessions() as their
 * shared state. initiate stores the verifier, the state and, if the port could be bound, a running
 * listener; then poll picks up the code the listener caught, or exchange takes a pasted one. Both
 * peek before they take, and taking removes the session, so a session leads to at most one token
 * exchange. store_tokens puts the result into the settings, where refresh and stored_status find
 * it. A failed token exchange is a 200 answer with a status in poll, but an HTTP error in
 * exchange.
 */
#include "ai/chatgpt_auth/codex_auth_routes.hpp"

#include <variant>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "web/answer_schema.hpp"
#include "ai/chatgpt_auth/authorization_flow.hpp"
#include "ai/chatgpt_auth/authorization_input.hpp"
#include "ai/chatgpt_auth/codex_token_store.hpp"
#include "ai/chatgpt_auth/sign_in_sessions.hpp"
#include "ai/chatgpt_auth/token_claims.hpp"
#include "ai/chatgpt_auth/token_endpoint.hpp"
#include "ai/config/chatgpt_auth_error.hpp"
#include "ai/config/codex_access_token.hpp"
#include "ai/config/setting_text.hpp"
#include "core/http/routers.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/router.hpp"

namespace qv::ai::chatgpt_auth {

namespace settings = core::settings;

void InitiateResponse::describe(records::Describe<InitiateResponse>& d) {
  using R = InitiateResponse;
  d.name("InitiateResponse");
  d.field("session_id", &R::session_id);
  d.field("url", &R::url);
  d.field("instructions", &R::instructions);
}

// Serves both status routes. poll sets status to "pending", "failed" or "success"; stored_status
// sets "not_authenticated", "expired" or "authenticated".
void StatusResponse::describe(records::Describe<StatusResponse>& d) {
  using R = StatusResponse;
  d.name("StatusResponse");
  d.field("status", &R::status);
  d.field("account_id", &R::account_id).optional();
  d.field("username", &R::username).optional();
  d.field("email", &R::email).optional();
  d.field("is_pro", &R::is_pro).optional();
  d.field("detail", &R::detail).optional();
}

void ExchangeRequest::describe(records::Describe<ExchangeRequest>& d) {
  using R = ExchangeRequest;
  d.name("ExchangeRequest");
  d.field("session_id", &R::session_id);
  d.field("code", &R::code);
}

void ExchangeResponse::describe(records::Describe<ExchangeResponse>& d) {
  using R = ExchangeResponse;
  d.name("ExchangeResponse");
  d.field("account_id", &R::account_id).optional();
  d.field("username", &R::username).optional();
  d.field("email", &R::email).optional();
  d.field("is_pro", &R::is_pro).optional();
}

// Here account_id is described without optional(), unlike in StatusResponse and ExchangeResponse,
// although the member can be empty.
void RefreshResponse::describe(records::Describe<RefreshResponse>& d) {
  using R = RefreshResponse;
  d.name("RefreshResponse");
  d.field("account_id", &R::account_id);
  d.field("username", &R::username).optional();
  d.field("email", &R::email).optional();
  d.field("is_pro", &R::is_pro).optional();
  d.field("detail", &R::detail);
}

// Falls back to 600 seconds unless the setting is a whole number from 1 to 86400 (one day): "900"
// gives 900000 ms, while "0" and "86401" both give 600000 ms.
std::chrono::milliseconds sign_in_lifetime() {
  constexpr long long DEFAULT_SECONDS = 600;
  const auto text = config::non_empty(settings::get("CODEX_OAUTH_TIMEOUT_SECONDS"));
  const auto seconds = text ? config::parse_decimal_integer(*text) : std::nullopt;
  return std::chrono::seconds(seconds && *seconds > 0 && *seconds <= 86400 ? *seconds : DEFAULT_SECONDS);
}

namespace {

constexpr const char* SESSION_NOT_FOUND = "Session not found or already consumed";
constexpr const char* SESSION_EXPIRED = "Sign-in session expired — start the sign-in again";

// Found::missing covers an unknown id as well as a session already taken. Being noreturn, this
// lets callers use the session right after the check.
[[noreturn]] void session_gone(SignInSessions::Found found) {
  throw web::HttpError(404, found == SignInSessions::Found::expired ? SESSION_EXPIRED : SESSION_NOT_FOUND);
}

// A token whose claims cannot be read names no account, and the backend would refuse it:
// nothing of it is kept.
bool claims_readable(const TokenSuccess& tokens) { return read_token_claims(tokens.access).has_value(); }

// R needs the four account members under these names. The answer is a fresh R, so assigning it
// over an existing one also resets status and detail; callers set those afterwards.
template <class R>
R with_facts(const CodexAccountProfile& profile) {
  R answer;
  answer.account_id = profile.account_id;
  answer.username = profile.username;
  answer.email = profile.email;
  answer.is_pro = profile.is_pro;
  return answer;
}

web::Response initiate(web::Request&) {
  AuthorizationFlow flow = create_authorization_flow();
  SignInSession session;
  session.verifier = flow.verifier;
  session.state = flow.state;
  session.expires = std::chrono::steady_clock::now() + sign_in_lifetime();
  auto listener = std::make_unique<OAuthCallbackServer>(flow.state, CALLBACK_PORT, sign_in_lifetime());
  // The port has to be listening before the URL goes out, because the browser comes back to it as
  // soon as the login is done.
  const bool listening = listener->start();
  // Without a listener the session is still stored, but peek has no code to report: poll answers
  // "pending" until the session expires, and only exchange can complete the sign-in.
  if (listening) session.listener = std::move(listener);
  else spdlog::warn("[Codex OAuth] The sign-in listener could not start ({}); the code must be pasted", listener->bind_error());
  InitiateResponse answer;
  answer.session_id = sign_in_sessions().add(std::move(session));
  answer.url = flow.url;
  answer.instructions = std::string("Open the URL in your browser and complete the OpenAI login. ") +
                        (listening ? "The callback will be captured automatically."
                                   : "Port 1455 could not be bound — paste the redirect URL or code into /exchange.");
  return web::Response::json(200, records::dump(answer));
}

web::Response poll(web::Request& request) {
  const std::string id(request.path_param("session_id"));
  const auto peek = sign_in_sessions().peek(id);
  if (peek.found != SignInSessions::Found::yes) session_gone(peek.found);
  StatusResponse answer;
  // Only a peek has happened so far, so a pending session stays in the table for the next poll.
  if (!peek.code) {
    answer.status = "pending";
    return web::Response::json(200, records::dump(answer));
  }
  // Another request may have taken the session since the peek; the one that finds it gone gets a
  // 404 and does not send the code a second time.
  auto session = sign_in_sessions().take(id);
  if (!session) session_gone(SignInSessions::Found::missing);
  if (session->listener) session->listener->close();
  // The verifier must be the one whose challenge went into the authorization URL, and the redirect
  // URI must equal the one sent there, or the token endpoint refuses the code.
  const TokenResult result = exchange_authorization_code(*peek.code, session->verifier, redirect_uri());
  // The session is already out of the table, so this answer is given once: the next poll of the
  // same id gets a 404, and the user has to start again.
  if (const auto* failure = std::get_if<TokenFailure>(&result)) {
    answer.status = "failed";
    answer.detail = failure->reason;
  } else if (const auto& tokens = std::get<TokenSuccess>(result); !claims_readable(tokens)) {
    answer.status = "failed";
    answer.detail = "Token exchanged but its claims could not be read";
  } else {
    answer = with_facts<StatusResponse>(store_tokens(tokens));
    answer.status = "success";
  }
  return web::Response::json(200, records::dump(answer));
}

web::Response exchange(web::Request& request) {
  const auto body = web::body_record<ExchangeRequest>(request);
  const auto peek = sign_in_sessions().peek(body.session_id);
  if (peek.found != SignInSessions::Found::yes) session_gone(peek.found);
  // The input is checked before the session is taken, so a paste without a code, or with a
  // different state, gets a 400 and leaves the session open for another try.
  const AuthorizationInput input = parse_authorization_input(body.code);
  if (!input.code) throw web::HttpError(400, "Could not extract authorization code from input");
  if (input.state && *input.state != peek.state) throw web::HttpError(400, "State mismatch — possible CSRF");

  auto session = sign_in_sessions().take(body.session_id);
  if (!session) session_gone(SignInSessions::Found::missing);
  // With a pasted code the listener may still be waiting for the browser. close() joins its
  // thread, which checks the stop flag every 200 ms while idle, and so frees the port before the
  // token request.
  if (session->listener) session->listener->close();
  const TokenResult result = exchange_authorization_code(*input.code, session->verifier, redirect_uri());
  if (const auto* failure = std::get_if<TokenFailure>(&result))
    throw web::HttpError(502, "Token exchange failed: " + failure->reason);
  const auto& tokens = std::get<TokenSuccess>(result);
  if (!claims_readable(tokens)) throw web::HttpError(502, "Token exchanged but its claims could not be read");
  const CodexAccountProfile profile = store_tokens(tokens);
  if (!profile.account_id) throw web::HttpError(502, "Token exchanged but could not extract account ID");
  return web::Response::json(200, records::dump(with_facts<ExchangeResponse>(profile)));
}

web::Response refresh(web::Request&) {
  // Held from reading the refresh token until the new one is stored, so that concurrent refreshes
  // run one after the other and the later one reads what the earlier one stored.
  std::lock_guard lock(config::codex_refresh_mutex());
  const auto refresh_token = config::non_empty(settings::get_codex_refresh_token_env());
  if (!refresh_token) throw config::chatgpt_auth_required_error(config::CHATGPT_AUTH_REQUIRED_MESSAGE);
  const TokenResult result = refresh_access_token(*refresh_token);
  const auto* tokens = std::get_if<TokenSuccess>(&result);
  // A refused refresh and unreadable claims end in the same error, thrown before store_tokens, so
  // the stored settings stay as they were.
  if (!tokens || !claims_readable(*tokens)) throw config::chatgpt_auth_required_error(config::CHATGPT_SESSION_EXPIRED_MESSAGE);
  RefreshResponse answer = with_facts<RefreshResponse>(store_tokens(*tokens));
  answer.detail = "Token refreshed successfully";
  return web::Response::json(200, records::dump(answer));
}

// Reads back what store_tokens wrote: "True" becomes "true" and gives true, while "" (plan
// unknown) matches neither list and gives nullopt.
std::optional<bool> plan_flag(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string value = config::to_lower_ascii(config::trim_blanks(*text));
  if (value == "1" || value == "y" || value == "yes" || value == "true") return true;
  if (value == "0" || value == "n" || value == "no" || value == "false") return false;
  return std::nullopt;
}

web::Response stored_status(web::Request&) {
  StatusResponse answer;
  // Sign-out leaves "" in the setting, which non_empty turns into no token.
  const auto access = config::non_empty(settings::get_codex_access_token_env());
  if (!access) {
    answer.status = "not_authenticated";
    answer.detail = "No access token stored";
    return web::Response::json(200, records::dump(answer));
  }
  // An expiry equal to the present counts as expired: with now_ms() at 5000, "5000" is expired and
  // "5001" is not. A missing or unparsable expiry skips this test.
  if (const auto expires_text = settings::get_codex_token_expires_env())
    if (const auto expires = config::parse_decimal_integer(*expires_text); expires && *expires <= now_ms()) {
      answer.status = "expired";
      answer.detail = "Access token has expired — call /refresh";
      return web::Response::json(200, records::dump(answer));
    }
  const CodexAccountProfile profile = get_account_profile(*access);
  answer = with_facts<StatusResponse>(profile);
  answer.status = "authenticated";
  answer.account_id = get_account_id(*access);
  // The profile is read from the access token alone here; facts it lacks come from the settings
  // that store_tokens filled, when the identity token may have been at hand.
  if (!answer.username) answer.username = config::non_empty(settings::get_codex_username_env());
  if (!answer.email) answer.email = config::non_empty(settings::get_codex_email_env());
  if (!answer.is_pro) answer.is_pro = plan_flag(settings::get_codex_is_pro_env());
  return web::Response::json(200, records::dump(answer));
}

web::Response logout(web::Request&) {
  clear_stored_tokens();
  return web::Response::json(200, Json{{"detail", "Logged out successfully"}});
}

// Routes that take no body leave request_schema at its default, a JSON null.
web::RouteDoc doc(const char* summary, Json response_schema, Json request_schema = nullptr) {
  web::RouteDoc d;
  d.summary = summary;
  d.response_schema = std::move(response_schema);
  d.request_body_schema = std::move(request_schema);
  return d;
}

}  // namespace

void register_codex_auth_routes() {
  // A function-local static is initialized once even when first calls race; if the lambda throws,
  // the next call runs it again.
  static const bool registered = [] {
    web::Router& router = core::CODEX_AUTH_ROUTER();
    router.post("/initiate", initiate, doc("Initiate", records::json_schema<InitiateResponse>()));
    router.get("/status/{session_id}", poll, doc("Poll Sign-In", records::json_schema<StatusResponse>()));
    router.post("/exchange", exchange,
                doc("Exchange", records::json_schema<ExchangeResponse>(), records::json_schema<ExchangeRequest>()));
    router.post("/refresh", refresh, doc("Refresh", records::json_schema<RefreshResponse>()));
    router.get("/status", stored_status, doc("Stored Status", records::json_schema<StatusResponse>()));
    router.post("/logout", logout,
                doc("Logout", web::answer_schema::object("LoggedOut", {{"detail", web::answer_schema::text()}})));
    return true;
  }();
  (void)registered;
}

}  // namespace qv::ai::chatgpt_auth
