// The pieces of the ChatGPT sign-in: PKCE against RFC 7636's example, the authorization URL,
// reading pasted input and token claims, the loopback listener, and the code exchange.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "ai/chatgpt_auth/authorization_flow.hpp"
#include "ai/chatgpt_auth/authorization_input.hpp"
#include "ai/chatgpt_auth/oauth_callback_server.hpp"
#include "ai/chatgpt_auth/token_claims.hpp"
#include "ai/chatgpt_auth/token_endpoint.hpp"
#include "core/net/http_client.hpp"
#include "core/settings/settings.hpp"
#include "fake_http_server.hpp"
#include "util/crypto.hpp"
#include "web/url_decode.hpp"

namespace qv::ai::chatgpt_auth {
namespace {

using namespace std::chrono_literals;

// Joins header, claims and a literal "sig" with dots, the shape of a JWT. The last part signs
// nothing, so this suits only code that reads claims without verifying the signature.
std::string token_with_claims(const Json& claims) {
  return util::crypto::base64url_encode(R"({"alg":"none"})", false) + "." + util::crypto::base64url_encode(claims.dump(), false) + ".sig";
}

TEST(Pkce, ChallengeOfTheRfc7636Example) {
  // A fixed pair checks the derivation by itself; the generated pairs below could not show a
  // mistake made the same way on both sides.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const Pkce a = generate_pkce(), b = generate_pkce();
  // 43 characters is what 32 bytes take in base64url without padding: 256 bits at 6 per character,
  // rounded up. It is also the shortest verifier RFC 7636 allows.
  EXPECT_EQ(a.verifier.size(), 43u);
  EXPECT_EQ(a.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  EXPECT_NE(a.verifier, b.verifier);
  EXPECT_EQ(a.challenge, pkce_challenge(a.verifier));
}

TEST(AuthorizationUrl, ParametersInOrderAndEncoded) {
  const AuthorizationFlow flow = create_authorization_flow();
  // 32 hex digits carry 16 bytes.
  EXPECT_EQ(flow.state.size(), 32u);
  EXPECT_EQ(flow.state.find_first_not_of("0123456789abcdef"), std::string::npos);
  const size_t question = flow.url.find('?');
  ASSERT_NE(question, std::string::npos);
  EXPECT_EQ(flow.url.substr(0, question), auth_server_base_url() + "/oauth/authorize");
  const auto params = web::parse_query(flow.url.substr(question + 1));
  std::vector<std::string> names;
  for (const auto& [name, value] : params) names.push_back(name);
  // Comparing the whole list of names fixes their order and also catches an extra or repeated
  // parameter.
  EXPECT_EQ(names, (std::vector<std::string>{"response_type", "client_id", "redirect_uri", "scope", "code_challenge",
                                             "code_challenge_method", "state", "id_token_add_organizations",
                                             "codex_cli_simplified_flow", "originator"}));
  // Gives the first match, or an empty string for an absent name, which then fails the comparison
  // below.
  auto value = [&](const std::string& name) {
    for (const auto& [n, v] : params)
      if (n == name) return v;
    return std::string();
  };
  EXPECT_EQ(value("redirect_uri"), "http://localhost:1455/auth/callback");
  EXPECT_EQ(value("scope"), "openid profile email offline_access");
  EXPECT_EQ(value("code_challenge"), pkce_challenge(flow.verifier));
  EXPECT_EQ(value("code_challenge_method"), "S256");
  EXPECT_EQ(value("state"), flow.state);
  // The parsed values are already decoded, so only the raw URL can show that spaces were sent as
  // "+" and not as "%20".
  EXPECT_NE(flow.url.find("scope=openid+profile+email+offline_access"), std::string::npos);  // form-encoded
}

TEST(PastedInput, EveryFormYieldsTheCode) {
  // An empty optional means the part must be reported as absent, not as an empty string: "ac_5#"
  // has a code and no state. The second row combines several rules: blanks around the text, an
  // upper-case scheme, a fragment to drop, "%2F" decoded to "/", and the first of two codes
  // winning.
  struct Case {
    const char* raw;
    std::optional<std::string> code, state;
  } cases[] = {
      {"http://localhost:1455/auth/callback?code=ac_1&state=s1", "ac_1", "s1"},
      {"  HTTPS://example.test/cb?scope=x&code=ac%2F2&code=second&state=s2#frag  ", "ac/2", "s2"},
      {"http://localhost:1455/auth/callback?state=s3", std::nullopt, "s3"},
      {"ac_4#s4", "ac_4", "s4"},
      {"ac_5#", "ac_5", std::nullopt},
      {"code=ac_6&state=s6", "ac_6", "s6"},
      {"state=s7&code=ac_7", "ac_7", "s7"},
      {"ac_8", "ac_8", std::nullopt},
      {"   ", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_authorization_input(c.raw);
    EXPECT_EQ(got.code, c.code) << c.raw;
    EXPECT_EQ(got.state, c.state) << c.raw;
  }
}

TEST(AccountProfile, FactsFromTheAccessTokenElseTheIdentityToken) {
  const std::string auth(AUTH_CLAIM), profile(PROFILE_CLAIM);
  struct Case {
    const char* label;
    std::string access;
    std::optional<std::string> identity;
    CodexAccountProfile expected;
  } cases[] = {
      {"all from the access token",
       token_with_claims({{auth, {{"chatgpt_account_id", " acct-1 "}, {"chatgpt_plan_type", "plus"}}}, {profile, {{"email", "a@x.test"}}}}),
       token_with_claims({{"name", "Ada"}, {"email", "other@x.test"}}),
       {"acct-1", "Ada", "a@x.test", true}},
      {"identity token fills the gaps",
       token_with_claims({{"sub", "u"}}),
       token_with_claims({{auth, {{"chatgpt_account_id", "acct-2"}, {"chatgpt_plan_type", "Free"}}}, {"email", "b@x.test"}, {"name", " "}}),
       {"acct-2", std::nullopt, "b@x.test", false}},
      {"no plan, no identity token", token_with_claims({{auth, {{"chatgpt_account_id", "acct-3"}}}}), std::nullopt,
       {"acct-3", std::nullopt, std::nullopt, std::nullopt}},
      {"malformed tokens", "not-a-token", "a.b", {}},
  };
  for (const auto& c : cases) {
    // The view points into the string held by the case table, which outlives the call.
    const auto got = get_account_profile(c.access, c.identity ? std::optional<std::string_view>(*c.identity) : std::nullopt);
    EXPECT_EQ(got.account_id, c.expected.account_id) << c.label;
    EXPECT_EQ(got.username, c.expected.username) << c.label;
    EXPECT_EQ(got.email, c.expected.email) << c.label;
    EXPECT_EQ(got.is_pro, c.expected.is_pro) << c.label;
  }
}

// ---- the loopback listener, on a free port ----

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which makes bind pick an unused one; getsockname then reads back which.
  // The socket is closed before returning so that the listener under test can bind the number.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool port_free(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Without SO_REUSEADDR, connections of a closed listener that linger in TIME_WAIT could make the
  // port look taken. On Linux a socket that is still listening blocks the bind all the same.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return free;
}

core::net::HttpResponse browse(int port, const std::string& target) {
  core::net::HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + target;
  // The request has to reach the loopback listener directly, whatever proxy is configured; the
  // timeout keeps a silent listener from hanging the test.
  request.use_proxy = false;
  request.timeout = 5s;
  return core::net::http_request(request);
}

TEST(CallbackListener, CapturesOnlyACodeWithTheRightStateThenFreesThePort) {
  const int port = free_port();
  OAuthCallbackServer listener("state-1", port, 60s);
  ASSERT_TRUE(listener.start());
  EXPECT_FALSE(port_free(port));

  // These requests go to one listener in turn, and it must survive them all. A wrong or missing
  // state still gets status 200 with an explaining page, so the status does not tell whether a
  // code was taken; the get_code_nowait check after each step does.
  struct Step {
    std::string target;
    long status;
    std::string body_part;
  } steps[] = {
      {"/elsewhere?code=c&state=state-1", 404, "Not found"},
      {"/auth/callback?state=state-1", 400, "Missing authorization code"},
      {"/auth/callback?code=c0&state=wrong", 200, "Almost there"},
      {"/auth/callback?code=c0", 200, "We detected a small mismatch"},
  };
  for (const auto& step : steps) {
    const auto answer = browse(port, step.target);
    EXPECT_EQ(answer.status, step.status) << step.target;
    EXPECT_NE(answer.body.find(step.body_part), std::string::npos) << step.target << ": " << answer.body;
    EXPECT_FALSE(listener.get_code_nowait()) << step.target;
  }
  // The code appears twice, and the first one must be kept, not "later".
  const auto success = browse(port, "/auth/callback?code=the-code&state=state-1&code=later");
  EXPECT_EQ(success.status, 200);
  EXPECT_EQ(success.header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(success.body.find("You\u2019re all set"), std::string::npos);
  EXPECT_EQ(listener.get_code_nowait(), "the-code");
  // One use: the port is given back without anyone closing the listener.
  for (int i = 0; i < 50 && listener.listening(); ++i) std::this_thread::sleep_for(20ms);
  // The wait above ends as soon as the listener stops, or after about a second (50 times 20 ms).
  EXPECT_FALSE(listener.listening());
  EXPECT_TRUE(port_free(port));
}

TEST(CallbackListener, AnAbandonedSignInFreesThePortAtTheEndOfItsLifetime) {
  const int port = free_port();
  // The 300 ms lifetime lies well inside the wait of about 2 seconds below (100 times 20 ms), so
  // the listener must stop by itself without having seen a request.
  OAuthCallbackServer listener("s", port, 300ms);
  ASSERT_TRUE(listener.start());
  for (int i = 0; i < 100 && listener.listening(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(listener.listening());
  EXPECT_TRUE(port_free(port));
  EXPECT_FALSE(listener.get_code_nowait());
}

TEST(CallbackListener, APortHeldElsewhereIsReportedByNumber) {
  const int port = free_port();
  OAuthCallbackServer first("a", port, 60s);
  ASSERT_TRUE(first.start());
  OAuthCallbackServer second("b", port, 60s);
  // A taken port is an ordinary false from start, with the explanation in bind_error.
  EXPECT_FALSE(second.start());
  EXPECT_FALSE(second.started());
  EXPECT_NE(second.bind_error().find("port " + std::to_string(port)), std::string::npos) << second.bind_error();
  first.close();
  // Also shows that the second listener kept no hold on the port after its failed start.
  EXPECT_TRUE(port_free(port));
}

// ---- the code exchange ----

class CodeExchange : public ::testing::Test {
 protected:
  // The optional remembers whether the setting existed at all, so the teardown can tell restoring
  // a value from unsetting the name.
  void SetUp() override { saved_ = core::settings::get("QUORVALEN_TEST_CHATGPT_AUTH_BASE_URL"); }
  void TearDown() override {
    if (saved_) core::settings::set("QUORVALEN_TEST_CHATGPT_AUTH_BASE_URL", *saved_);
    else core::settings::unset("QUORVALEN_TEST_CHATGPT_AUTH_BASE_URL");
  }
  // Points the sign-in code at the fake server, which must stay alive until the exchange has
  // returned.
  void use(qv::test::FakeHttpServer& server) { core::settings::set("QUORVALEN_TEST_CHATGPT_AUTH_BASE_URL", server.url("")); }
  std::optional<std::string> saved_;
};

TEST_F(CodeExchange, PostsTheFormAndKeepsTheIdentityToken) {
  qv::test::FakeHttpServer server(qv::test::CannedReply::json(
      200, R"({"access_token":"acc","refresh_token":"ref","id_token":"idt","expires_in":120,"token_type":"Bearer"})"));
  use(server);
  // The slash in the code makes the form encoding visible: it must arrive as "code%2F1".
  const auto result = exchange_authorization_code("code/1", "verifier-1", redirect_uri());
  ASSERT_TRUE(std::holds_alternative<TokenSuccess>(result));
  const auto& tokens = std::get<TokenSuccess>(result);
  EXPECT_EQ(tokens.access, "acc");
  EXPECT_EQ(tokens.refresh, "ref");
  EXPECT_EQ(tokens.id_token, "idt");
  // at(0) throws when no request arrived, so the test fails here instead of reading a request that
  // does not exist.
  const auto sent = server.requests().at(0);
  EXPECT_EQ(sent.request_line(), "POST /oauth/token HTTP/1.1");
  EXPECT_EQ(sent.header("content-type"), "application/x-www-form-urlencoded");
  // The body is compared as one string, so the order of the fields counts as well as their
  // encoding.
  EXPECT_EQ(sent.body, "grant_type=authorization_code&client_id=" + std::string(CLIENT_ID) +
                           "&code=code%2F1&code_verifier=verifier-1&redirect_uri=http%3A%2F%2Flocalhost%3A1455%2Fauth%2Fcallback");
}

TEST_F(CodeExchange, AnswersWithoutTokensAreFailuresThatNameNoSecret) {
  // The names after "missing fields:" are the keys that did arrive, not the absent ones: the
  // second row sends only id_token and expects "id_token". Values such as acc-secret must not show
  // up, not even when the JSON is cut off. An HTTP error, in contrast, quotes the answer's body
  // after the status.
  struct Case {
    int status;
    const char* body;
    const char* reason;
  } cases[] = {
      {200, R"({"access_token":"acc-secret","expires_in":60})", "Token response missing fields: access_token, expires_in"},
      {200, R"({"id_token":"x"})", "Token response missing fields: id_token"},
      {200, R"({"access_token":"acc-secret","refresh_token":"r"})", "Token response missing fields: access_token, refresh_token"},
      {200, R"({"access_token":"acc-secret", "broken)", "The token endpoint's answer is not JSON"},
      {400, R"({"error":"invalid_grant"})", R"(HTTP 400: {"error":"invalid_grant"})"},
  };
  for (const auto& c : cases) {
    // Each row gets a server with its own canned reply, and the setting is pointed at the new
    // address every time.
    qv::test::FakeHttpServer server(qv::test::CannedReply::json(c.status, c.body));
    use(server);
    const auto result = exchange_authorization_code("c", "v", redirect_uri());
    // Must be an ASSERT: std::get below throws when the result holds the other alternative.
    ASSERT_TRUE(std::holds_alternative<TokenFailure>(result)) << c.body;
    EXPECT_EQ(std::get<TokenFailure>(result).reason, c.reason);
  }
}

}  // namespace
}  // namespace qv::ai::chatgpt_auth
