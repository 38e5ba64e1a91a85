/*
 * Runs the renewal of a stored ChatGPT access token against local fake HTTP servers, from the
 * expiry check to the settings and the user configuration file. A test points the endpoint setting
 * at its server, stores a sign-in and then asks for a token, in that order, because the call reads
 * the process-wide settings. A due token is traded for a new one at the token endpoint, and a
 * failed trade must end in a 401 that asks for a new sign-in. Later tests follow the token through
 * the provider configuration into a generation request, and the last one reads account ids out of
 * token payloads.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "fake_http_server.hpp"
#include "ai/chatgpt_auth/token_claims.hpp"
#include "ai/chatgpt_auth/token_endpoint.hpp"
#include "ai/config/chatgpt_auth_error.hpp"
#include "ai/config/codex_access_token.hpp"
#include "ai/calls/llm_client_factory.hpp"
#include "ai/calls/llm_error_map.hpp"
#include "ai/config/provider_config.hpp"
#include "two_user_sqlite_env.hpp"
#include "util/crypto.hpp"
#include "web/http_error.hpp"

namespace qv::ai::config {
namespace {

using namespace qv::llm;  // the model client's vocabulary

namespace settings = core::settings;

constexpr long long kNow = 1'800'000'000'000;  // the fixed moment the tests stand at

// Builds the three dot-separated parts of a JWT around the given claims. The last part is a fixed
// word and no real signature, so these tokens serve only code that reads the payload without
// verifying it.
std::string token_with_claims(const Json& claims) {
  return util::crypto::base64url_encode(R"({"alg":"none"})", false) + "." + util::crypto::base64url_encode(claims.dump(), false) + ".sig";
}

// The account id sits one level down, inside the object stored under AUTH_CLAIM, and not at the
// top of the payload.
std::string token_for_account(const std::string& account_id) {
  return token_with_claims({{std::string(chatgpt_auth::AUTH_CLAIM), {{"chatgpt_account_id", account_id}}}});
}

long long wall_clock_ms() { return system_clock_ms(); }

// A token endpoint of our own, the settings of a signed-in ChatGPT account, and a user
// configuration file with a database row to save into.
class CodexRefresh : public qv::test::TwoUserSqliteEnv {
 protected:
  // The first loop passes every variable to keep_setting before the second clears any, so the
  // values are still in place when it runs. Clearing them stops a configuration on the developer's
  // machine from deciding the outcome of a test.
  void configure() override {
    for (auto name : settings::USER_CONFIG_VARIABLES) keep_setting(std::string(name));
    for (auto name : settings::USER_CONFIG_VARIABLES) settings::unset(name);
    // saved_file reads this same path, so the two must change together.
    set_for_test("USER_CONFIG_PATH", (dir_ / "userConfig.json").string());
    keep_setting("QUORVALEN_TEST_CHATGPT_AUTH_BASE_URL");
    keep_setting("QUORVALEN_TEST_CHATGPT_BACKEND_BASE_URL");
  }

  // The setting keeps only the address, so the server has to stay alive until the last call that
  // may refresh.
  void use_endpoint(qv::test::FakeHttpServer& server) {
    settings::set("QUORVALEN_TEST_CHATGPT_AUTH_BASE_URL", server.url(""));
  }

  // Stores a complete sign-in with recognisable old values, so that a test can tell a kept value
  // from a renewed one. The expiry is text because tests also pass blank and malformed ones.
  void sign_in(const std::string& expires) {
    settings::set_codex_access_token_env("old-access");
    settings::set_codex_refresh_token_env("old-refresh");
    settings::set_codex_token_expires_env(expires);
    settings::set_codex_account_id_env("acct-old");
  }

  // Gives a null value when the file does not exist, which lets a test tell that nothing was
  // saved. A file that exists but holds broken JSON throws from the parse.
  Json saved_file() const {
    std::ifstream in(dir_ / "userConfig.json");
    if (!in) return nullptr;
    return Json::parse(in);
  }

  // The lifetime has a fraction on purpose: 3600.9 must count as 3600 whole seconds, that is
  // 3600000 ms.
  static std::string success_body(const std::string& access) {
    return Json{{"access_token", access}, {"refresh_token", "new-refresh"}, {"expires_in", 3600.9}, {"token_type", "Bearer"}}
        .dump();
  }
};

TEST_F(CodexRefresh, RenewsOnlyWithinOneMinuteOfExpiry) {
  const std::string fresh = token_for_account("acct-1");
  struct Case {
    std::string expires;
    bool refreshed;
  };
  // The limit is inclusive: 60000 ms before expiry still renews and 60001 ms does not. An expiry
  // already past renews too. Text that is no number, or empty, counts as an unknown expiry and
  // leaves the stored token in use, while spaces around a number are ignored.
  const Case cases[] = {
      {std::to_string(kNow + 30000), true},  {std::to_string(kNow + 60000), true},
      {std::to_string(kNow + 60001), false}, {std::to_string(kNow + 61000), false},
      {std::to_string(kNow - 5000), true},   {"abc", false},
      {"", false},                           {" " + std::to_string(kNow) + " ", true},
  };
  for (const auto& c : cases) {
    // A new server for each case makes the request count belong to that case alone. The sign-in is
    // stored again as well, because a case that renews leaves new tokens behind.
    qv::test::FakeHttpServer server(qv::test::CannedReply::json(200, success_body(fresh)));
    use_endpoint(server);
    sign_in(c.expires);
    const std::string token = get_fresh_codex_access_token([] { return kNow; });
    EXPECT_EQ(token, c.refreshed ? fresh : "old-access") << c.expires;
    EXPECT_EQ(server.requests().size(), c.refreshed ? 1u : 0u) << c.expires;
  }
}

TEST_F(CodexRefresh, SuccessWritesTheFourSettingsAndSavesThem) {
  const std::string fresh = token_for_account("acct-new");
  qv::test::FakeHttpServer server(qv::test::CannedReply::json(200, success_body(fresh)));
  use_endpoint(server);
  sign_in(std::to_string(kNow + 1000));

  // The new expiry is counted from the system clock and not from the clock passed in, so it can
  // only be checked between two readings taken around the call.
  const long long before = wall_clock_ms();
  EXPECT_EQ(get_fresh_codex_access_token([] { return kNow; }), fresh);
  const long long after = wall_clock_ms();

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line(), "POST /oauth/token HTTP/1.1");
  EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
  // The body is compared as one string, so the order of the form fields is fixed along with their
  // values.
  EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=old-refresh&client_id=" +
                                  std::string(chatgpt_auth::CLIENT_ID));

  EXPECT_EQ(settings::get_codex_access_token_env(), fresh);
  EXPECT_EQ(settings::get_codex_refresh_token_env(), "new-refresh");
  const long long expires = std::stoll(settings::get_codex_token_expires_env().value());
  EXPECT_GE(expires, before + 3600000);  // the whole seconds of expires_in
  // Keeping the extra 0.9 seconds would put the expiry 900 ms higher and, after a quick call,
  // beyond this bound.
  EXPECT_LE(expires, after + 3600000);
  EXPECT_EQ(settings::get_codex_account_id_env(), "acct-new");

  const Json file = saved_file();
  ASSERT_TRUE(file.is_object());
  EXPECT_EQ(file.value("CODEX_ACCESS_TOKEN", ""), fresh);
  EXPECT_EQ(file.value("CODEX_REFRESH_TOKEN", ""), "new-refresh");
  // The file holds the expiry as a string with the same digits as the setting, not as a JSON
  // number.
  EXPECT_EQ(file.value("CODEX_TOKEN_EXPIRES", ""), std::to_string(expires));
  EXPECT_EQ(file.value("CODEX_ACCOUNT_ID", ""), "acct-new");

  // The renewed token is used as it is until it comes due again (its expiry is an hour from now).
  EXPECT_EQ(get_fresh_codex_access_token(system_clock_ms), fresh);
  // One millisecond more than the margin is left at this moment, so the token is not yet due, and
  // the request count below stays at one.
  EXPECT_EQ(get_fresh_codex_access_token([&] { return expires - CODEX_REFRESH_MARGIN_MS - 1; }), fresh);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CodexRefresh, ATokenWithoutAccountKeepsTheStoredAccountId) {
  const std::string fresh = token_with_claims({{"sub", "x"}});
  qv::test::FakeHttpServer server(qv::test::CannedReply::json(200, success_body(fresh)));
  use_endpoint(server);
  // The expiry equals the current moment, so the token is due and the renewal does run. Only the
  // account id is left as it was, because the new token names none.
  sign_in(std::to_string(kNow));
  EXPECT_EQ(get_fresh_codex_access_token([] { return kNow; }), fresh);
  EXPECT_EQ(settings::get_codex_account_id_env(), "acct-old");
}

TEST_F(CodexRefresh, CallsThatFindTheTokenDueTogetherSpendTheRefreshTokenOnce) {
  const std::string fresh = token_for_account("acct-1");
  const std::string body = success_body(fresh);
  // A slow answer keeps the second call waiting while the first one renews.
  qv::test::CannedReply reply = qv::test::CannedReply::json(200, body.substr(0, 10));
  // The body goes out in two pieces, ten bytes first and the rest after the pause.
  reply.pieces.push_back(body.substr(10));
  reply.pause_ms = 300;
  qv::test::FakeHttpServer server(reply);
  use_endpoint(server);
  // The threads call without a clock of their own, so the expiry is set from the system clock: one
  // second ahead, well inside the minute.
  sign_in(std::to_string(system_clock_ms() + 1000));

  std::string first, second;
  std::thread a([&] { first = get_fresh_codex_access_token(); });
  std::thread b([&] { second = get_fresh_codex_access_token(); });
  a.join();
  b.join();
  EXPECT_EQ(first, fresh);
  EXPECT_EQ(second, fresh);
  // The call that comes second has to look at the stored expiry again once the first is done. It
  // then finds a token good for an hour and returns it. Acting on what it read before waiting, it
  // would send old-refresh a second time.
  EXPECT_EQ(server.requests().size(), 1u);
}

// Runs fn and checks the whole shape of the sign-in error: status, prefixed sentence and the one
// header. An exception of another type is not caught here and fails the calling test.
void expect_reauth(const std::function<void()>& fn, std::string_view sentence) {
  try {
    fn();
    ADD_FAILURE() << "no error";
  } catch (const web::HttpError& e) {
    EXPECT_EQ(e.status, 401);
    EXPECT_EQ(e.detail, "CHATGPT_AUTH_REQUIRED: " + std::string(sentence));
    // Stops this helper before the header is indexed if the list is empty. The calling test still
    // goes on.
    ASSERT_EQ(e.headers.size(), 1u);
    EXPECT_EQ(e.headers[0].first, "X-Quorvalen-Auth-Action");
    EXPECT_EQ(e.headers[0].second, "codex-reauth");
  }
}

TEST_F(CodexRefresh, FailuresAskForANewSignInAndChangeNothing) {
  const auto call = [] { (void)get_fresh_codex_access_token([] { return kNow; }); };

  expect_reauth(call, CHATGPT_AUTH_REQUIRED_MESSAGE);  // nothing stored
  // An empty access token counts the same as none at all.
  settings::set_codex_access_token_env("");
  expect_reauth(call, CHATGPT_AUTH_REQUIRED_MESSAGE);

  sign_in(std::to_string(kNow));
  // Here an access token exists but cannot be renewed, so the sentence speaks of an expired
  // session and no longer of a missing sign-in.
  settings::set_codex_refresh_token_env("");
  expect_reauth(call, CHATGPT_SESSION_EXPIRED_MESSAGE);

  // A refusal, an answer without a refresh token, a lifetime sent as a string and a body that is
  // not JSON all end in the same error for the caller.
  const std::vector<qv::test::CannedReply> bad_answers = {
      qv::test::CannedReply::json(401, R"({"error":"invalid_grant"})"),
      qv::test::CannedReply::json(200, R"({"access_token":"a","expires_in":60})"),
      qv::test::CannedReply::json(200, R"({"access_token":"a","refresh_token":"r","expires_in":"60"})"),
      qv::test::CannedReply::json(200, "not json"),
  };
  for (const auto& reply : bad_answers) {
    qv::test::FakeHttpServer server(reply);
    use_endpoint(server);
    sign_in(std::to_string(kNow));
    expect_reauth(call, CHATGPT_SESSION_EXPIRED_MESSAGE);
    EXPECT_EQ(server.requests().size(), 1u);
    // The old values must all survive, since a partly stored answer would pair a token with the
    // wrong refresh token or expiry.
    EXPECT_EQ(settings::get_codex_access_token_env(), "old-access");
    EXPECT_EQ(settings::get_codex_refresh_token_env(), "old-refresh");
    EXPECT_EQ(settings::get_codex_token_expires_env(), std::to_string(kNow));
  }
  EXPECT_TRUE(saved_file().is_null());
}

TEST_F(CodexRefresh, RefreshFailureReasons) {
  {
    // The body has 300 characters and the reason keeps the first 200, which bounds what a long
    // error page can add to a message.
    qv::test::FakeHttpServer server(qv::test::CannedReply::json(400, std::string(300, 'e')));
    use_endpoint(server);
    const auto result = chatgpt_auth::refresh_access_token("r");
    ASSERT_TRUE(std::holds_alternative<chatgpt_auth::TokenFailure>(result));
    EXPECT_EQ(std::get<chatgpt_auth::TokenFailure>(result).reason, "HTTP 400: " + std::string(200, 'e'));
  }
  {
    qv::test::FakeHttpServer server(qv::test::CannedReply::json(200, R"({"access_token":"a","expires_in":5})"));
    use_endpoint(server);
    const auto result = chatgpt_auth::refresh_access_token("r");
    ASSERT_TRUE(std::holds_alternative<chatgpt_auth::TokenFailure>(result));
    EXPECT_EQ(std::get<chatgpt_auth::TokenFailure>(result).reason,
              "Token refresh response missing fields: access_token, expires_in");
  }
  {
    int port;
    {
      // The server lives only long enough to learn a port number. After the inner block nothing
      // listens there, so the request fails without any HTTP answer. The wording of that failure
      // is left open and only has to be present.
      qv::test::FakeHttpServer gone;
      port = gone.port();
    }
    settings::set("QUORVALEN_TEST_CHATGPT_AUTH_BASE_URL", "http://127.0.0.1:" + std::to_string(port));
    const auto result = chatgpt_auth::refresh_access_token("r");
    ASSERT_TRUE(std::holds_alternative<chatgpt_auth::TokenFailure>(result));
    EXPECT_FALSE(std::get<chatgpt_auth::TokenFailure>(result).reason.empty());
  }
}

TEST_F(CodexRefresh, CodexConfigurationCarriesTheFreshToken) {
  settings::set_llm_provider_env("codex");
  expect_reauth([] { (void)get_llm_config(); }, CHATGPT_AUTH_REQUIRED_MESSAGE);

  // No expiry is stored, so the token is passed on as it is, and the account id stays unset
  // instead of becoming an empty string.
  settings::set_codex_access_token_env("stored");
  auto config = get_llm_config();
  auto* chatgpt = std::get_if<ChatGptConfig>(&config.provider);
  ASSERT_TRUE(chatgpt);
  EXPECT_EQ(chatgpt->access_token, "stored");
  EXPECT_FALSE(chatgpt->account_id);
  settings::set_codex_account_id_env("acct");
  settings::set_codex_token_expires_env("not a number");
  // The assignment replaces the provider that chatgpt points into, so the variant is read afresh
  // below. The unreadable expiry does not stop the stored token from being used.
  config = get_llm_config();
  EXPECT_EQ(std::get<ChatGptConfig>(config.provider).account_id, "acct");
}

// The event name repeats the type field of the data, and the blank line at the end closes the
// frame.
std::string sse_event(const Json& data) { return "event: " + data.value("type", "") + "\ndata: " + data.dump() + "\n\n"; }

// The ChatGPT backend's answer to one call: a short text, streamed as it always is.
qv::test::CannedReply backend_answer(const std::string& text) {
  std::string stream = sse_event({{"type", "response.created"}, {"response", {{"status", "in_progress"}}}});
  stream += sse_event({{"type", "response.output_text.delta"}, {"output_index", 0}, {"delta", text}});
  stream += sse_event({{"type", "response.completed"}, {"response", {{"status", "completed"}, {"usage", {{"input_tokens", 3}}}}}});
  return qv::test::CannedReply::body(200, "text/event-stream", {stream});
}

TEST_F(CodexRefresh, GenerationRunsThroughTheBackendWithTheRenewedToken) {
  const std::string fresh = token_for_account("acct-new");
  qv::test::FakeHttpServer auth(qv::test::CannedReply::json(200, success_body(fresh)));
  qv::test::FakeHttpServer backend(backend_answer("Hello from ChatGPT"));
  use_endpoint(auth);
  // This base carries a path of its own, and the client adds /codex/responses to it, as the
  // request line below shows.
  settings::set("QUORVALEN_TEST_CHATGPT_BACKEND_BASE_URL", backend.url("/backend-api"));
  settings::set_llm_provider_env("codex");
  settings::set_codex_model_env("gpt-5.5");
  sign_in(std::to_string(system_clock_ms() + 20000));  // due: within a minute of its expiry

  llm::GenerateRequest request;
  request.model = get_model().value();
  request.messages = {llm::SystemMessage{"Be brief."}, llm::UserMessage::of_text("Hi")};
  const auto result = calls::make_configured_llm_client()->generate(request);
  EXPECT_EQ(llm::content_text(result.content), "Hello from ChatGPT");
  EXPECT_EQ(result.finish_reason, "stop");

  ASSERT_EQ(auth.requests().size(), 1u);
  const auto sent = backend.requests().at(0);
  EXPECT_EQ(sent.request_line(), "POST /backend-api/codex/responses HTTP/1.1");
  // The backend must see the renewed token and the account id taken from it, which shows that the
  // renewal is finished before the request is built.
  EXPECT_EQ(sent.header("authorization"), "Bearer " + fresh);
  EXPECT_EQ(sent.header("chatgpt-account-id"), "acct-new");
  EXPECT_EQ(Json::parse(sent.body).value("model", ""), "gpt-5.5");
  EXPECT_EQ(saved_file().value("CODEX_ACCESS_TOKEN", ""), fresh);
}

TEST_F(CodexRefresh, ABackendThatRefusesTheTokenAsksForANewSignIn) {
  qv::test::FakeHttpServer backend(qv::test::CannedReply::json(401, R"({"detail":"Unauthorized"})"));
  settings::set("QUORVALEN_TEST_CHATGPT_BACKEND_BASE_URL", backend.url("/backend-api"));
  settings::set_llm_provider_env("codex");
  sign_in("");  // no expiry known: used as stored
  llm::GenerateRequest request;
  request.model = get_model().value();
  request.messages = {llm::UserMessage::of_text("Hi")};
  // Both ways of calling have to map to the same error. A streamed call may fail only while it is
  // read, so the loop drains it inside the try block, where creating the client also happens.
  for (bool streamed : {false, true}) {
    try {
      auto client = calls::make_configured_llm_client();
      if (streamed) {
        auto stream = client->stream(request);
        while (stream.next()) {
        }
      } else {
        client->generate(request);
      }
      ADD_FAILURE() << "no error";
    } catch (...) {
      // The mapper takes the exception as a pointer, and std::current_exception only has one to
      // give inside the handler.
      const web::HttpError mapped = calls::handle_llm_client_exceptions(std::current_exception());
      EXPECT_EQ(mapped.status, 401);
      EXPECT_TRUE(mapped.detail.get<std::string>().starts_with("CHATGPT_AUTH_REQUIRED: ")) << mapped.detail;
      ASSERT_EQ(mapped.headers.size(), 1u);
      EXPECT_EQ(mapped.headers[0], (std::pair<std::string, std::string>{"X-Quorvalen-Auth-Action", "codex-reauth"}));
    }
  }
}

TEST(TokenClaims, AccountIdOnlyFromAWellFormedToken) {
  EXPECT_EQ(chatgpt_auth::get_account_id(token_for_account("a-1")), "a-1");
  // An empty id counts as no id, so it cannot overwrite a stored one.
  EXPECT_FALSE(chatgpt_auth::get_account_id(token_for_account("")));
  // A token needs exactly three parts, so two are refused here and four on the next line. The
  // lines after that keep three parts but spoil the payload: not base64url, an array instead of an
  // object, and an id that is a number.
  EXPECT_FALSE(chatgpt_auth::get_account_id("only.two"));
  EXPECT_FALSE(chatgpt_auth::get_account_id(token_for_account("a") + ".extra"));
  EXPECT_FALSE(chatgpt_auth::get_account_id("a.!!!.c"));
  EXPECT_FALSE(chatgpt_auth::get_account_id("a." + util::crypto::base64url_encode("[1]", false) + ".c"));
  EXPECT_FALSE(chatgpt_auth::get_account_id(token_with_claims({{std::string(chatgpt_auth::AUTH_CLAIM), {{"chatgpt_account_id", 5}}}})));
  // Padding restored: a payload whose encoding needs it still reads.
  const std::string padded = "a." + util::crypto::base64url_encode(Json{{std::string(chatgpt_auth::AUTH_CLAIM), {{"chatgpt_account_id", "p"}}}}.dump(), true) + ".c";
  EXPECT_EQ(chatgpt_auth::get_account_id(padded), "p");
}

}  // namespace
}  // namespace qv::ai::config
