// Every provider of the table gets an adapter that reaches the provider's own address (or the
// configured one) with its key in the header the provider reads.
#include "ai/calls/llm_client_factory.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "ai/config/provider_config.hpp"
#include "fake_http_server.hpp"
#include "llm/llm_error.hpp"
#include "util/crypto.hpp"
#include "web/url_decode.hpp"
#include "llm_settings_scope.hpp"

namespace qv::ai::calls {
namespace {

using qv::test::CannedReply;
using qv::test::FakeHttpServer;
using test::SettingsScope;

// One row of the table: the settings to apply, then the request the fake server must have
// received.
struct ProviderCase {
  const char* provider;
  std::map<std::string, std::optional<std::string>> settings;  // "{url}" stands for the fake's address
  std::string target;                                          // request path with query
  // Header name and its exact value; an empty value is expected where no key is configured.
  std::pair<std::string, std::string> auth;
};

// Replaces the first placeholder, whose length is the 5 in the call; a value without one comes
// back unchanged. "{url}/v1" becomes the server's address followed by /v1.
std::string with_url(std::string value, const std::string& url) {
  if (auto at = value.find("{url}"); at != std::string::npos) value.replace(at, 5, url);
  return value;
}

TEST(LlmClientFactory, EveryProviderReachesItsDefaultOrConfiguredAddress) {
  // The two deepseek rows cover both sources of an address, the test variable and
  // DEEPSEEK_BASE_URL, whose /beta path is kept. The fireworks key " fw " must arrive trimmed, and
  // lmstudio works without a key. Base paths such as /api/v1 must come through in the target
  // unchanged.
  const ProviderCase cases[] = {
      {"openai", {{"OPENAI_API_KEY", "sk-o"}, {"QUORVALEN_TEST_OPENAI_BASE_URL", "{url}/v1"}}, "/v1/chat/completions", {"authorization", "Bearer sk-o"}},
      {"deepseek", {{"DEEPSEEK_API_KEY", "sk-d"}, {"QUORVALEN_TEST_DEEPSEEK_BASE_URL", "{url}"}}, "/chat/completions", {"authorization", "Bearer sk-d"}},
      {"deepseek", {{"DEEPSEEK_API_KEY", "sk-d"}, {"DEEPSEEK_BASE_URL", "{url}/beta"}}, "/beta/chat/completions", {"authorization", "Bearer sk-d"}},
      {"openrouter", {{"OPENROUTER_API_KEY", "sk-r"}, {"QUORVALEN_TEST_OPENROUTER_BASE_URL", "{url}/api/v1"}}, "/api/v1/chat/completions", {"authorization", "Bearer sk-r"}},
      {"fireworks", {{"FIREWORKS_API_KEY", " fw "}, {"QUORVALEN_TEST_FIREWORKS_BASE_URL", "{url}/inference/v1"}}, "/inference/v1/chat/completions", {"authorization", "Bearer fw"}},
      {"together", {{"TOGETHER_API_KEY", "tg"}, {"QUORVALEN_TEST_TOGETHER_BASE_URL", "{url}/v1"}}, "/v1/chat/completions", {"authorization", "Bearer tg"}},
      {"cerebras", {{"CEREBRAS_API_KEY", "cb"}, {"QUORVALEN_TEST_CEREBRAS_BASE_URL", "{url}/v1"}}, "/v1/chat/completions", {"authorization", "Bearer cb"}},
      {"lmstudio", {{"QUORVALEN_TEST_LMSTUDIO_BASE_URL", "{url}/v1"}}, "/v1/chat/completions", {"authorization", ""}},
      {"anthropic", {{"ANTHROPIC_API_KEY", "sk-ant"}, {"QUORVALEN_TEST_ANTHROPIC_BASE_URL", "{url}"}}, "/v1/messages", {"x-api-key", "sk-ant"}},
      {"google", {{"GOOGLE_API_KEY", "AIza"}, {"QUORVALEN_TEST_GOOGLE_BASE_URL", "{url}"}}, "/v1beta/models/gemini-2.5-flash:generateContent", {"x-goog-api-key", "AIza"}},
      {"vertex", {{"VERTEX_API_KEY", "vx"}, {"VERTEX_BASE_URL", "{url}/v1"}}, "/v1/publishers/google/models/gemini-2.5-flash:generateContent", {"x-goog-api-key", "vx"}},
      {"azure",
       {{"AZURE_OPENAI_API_KEY", "az"}, {"AZURE_OPENAI_API_VERSION", "2025-04-01-preview"}, {"AZURE_OPENAI_ENDPOINT", "{url}"}, {"AZURE_OPENAI_DEPLOYMENT", "dep"}},
       "/openai/responses?api-version=2025-04-01-preview", {"api-key", "az"}},
  };
  for (const auto& c : cases) {
    // An error reply lets one canned body serve every row, since a successful one would need a
    // different shape for each API style. The server is created per row, so its request list
    // starts empty.
    FakeHttpServer server(CannedReply::json(418, R"({"error":{"message":"teapot"}})"));
    // Names the nine test address variables that the table uses.
    SettingsScope scope({"QUORVALEN_TEST_OPENAI_BASE_URL", "QUORVALEN_TEST_DEEPSEEK_BASE_URL", "QUORVALEN_TEST_OPENROUTER_BASE_URL",
                         "QUORVALEN_TEST_FIREWORKS_BASE_URL", "QUORVALEN_TEST_TOGETHER_BASE_URL", "QUORVALEN_TEST_CEREBRAS_BASE_URL",
                         "QUORVALEN_TEST_LMSTUDIO_BASE_URL", "QUORVALEN_TEST_ANTHROPIC_BASE_URL", "QUORVALEN_TEST_GOOGLE_BASE_URL"});
    scope.apply({{"LLM", c.provider}});
    // The placeholder can be filled in only here, because the address is known once the server
    // exists. All settings must be applied before the client is made, as the factory call takes no
    // arguments and works from the configuration.
    for (const auto& [name, value] : c.settings) scope.apply({{name, value ? std::optional(with_url(*value, server.url(""))) : std::nullopt}});
    auto client = make_configured_llm_client();
    llm::GenerateRequest request;
    // The google and vertex rows set no model but expect gemini-2.5-flash in the path, so that
    // name comes from get_model.
    request.model = *config::get_model();
    request.messages = {llm::UserMessage::of_text("x")};
    try {
      client->generate(request);
      // ADD_FAILURE records the failure without leaving the test, so the checks below still run
      // for this row.
      ADD_FAILURE() << c.provider << ": no error";
    } catch (const llm::LlmError& e) {
      // Status and message together show that each adapter found the text inside the error body
      // and did not pass on the raw JSON.
      EXPECT_EQ(e.status_code(), 418) << c.provider;
      EXPECT_EQ(e.message(), "teapot") << c.provider;
    }
    // This must be an ASSERT, because the next lines index the first request. A count of one also
    // shows that the failed call was not repeated.
    ASSERT_EQ(server.requests().size(), 1u) << c.provider;
    // Comparing the whole request line catches a doubled slash, a lost base path or a missing
    // query such as the api-version of azure.
    EXPECT_EQ(server.requests()[0].request_line(), "POST " + c.target + " HTTP/1.1") << c.provider;
    EXPECT_EQ(server.requests()[0].header(c.auth.first), c.auth.second) << c.provider;
  }
}

TEST(LlmClientFactory, ResponsesStyleForOpenAiWhenAsked) {
  // The reply has the Responses shape, with the text under output, content and output_text; a
  // client for chat completions would look for choices instead.
  FakeHttpServer server(CannedReply::json(200, R"({"status":"completed","output":[{"type":"message","content":[{"type":"output_text","text":"hi"}]}]})"));
  SettingsScope scope({"QUORVALEN_TEST_OPENAI_BASE_URL"});
  scope.apply({{"LLM", "openai"}, {"OPENAI_API_KEY", "sk"}, {"QUORVALEN_TEST_OPENAI_BASE_URL", server.url("/v1")}});
  // The argument true selects the Responses style, and the configuration is handed to the factory
  // explicitly. The openai row in the table above goes through make_configured_llm_client and ends
  // at /v1/chat/completions.
  auto client = make_llm_client(config::get_llm_config(true));
  llm::GenerateRequest request;
  request.model = "gpt-4.1";
  request.messages = {llm::UserMessage::of_text("x")};
  EXPECT_EQ(llm::content_text(client->generate(request).content), "hi");
  EXPECT_EQ(server.requests().at(0).request_line(), "POST /v1/responses HTTP/1.1");
}

TEST(LlmClientFactory, VertexProjectFormNeedsCredentials) {
  SettingsScope scope({"GOOGLE_APPLICATION_CREDENTIALS"});
  // A project without an API key selects the form that needs a credentials file. The variable for
  // that file is given no value here.
  scope.apply({{"LLM", "vertex"}, {"VERTEX_PROJECT", "p"}, {"GOOGLE_APPLICATION_CREDENTIALS", std::nullopt}});
  // The error comes from making the client, before any request exists, so this test needs no fake
  // server.
  auto missing = test::http_error_of([] { make_configured_llm_client(); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  // Only the part that tells the user what to set is compared, which leaves the rest of the
  // sentence free to change.
  EXPECT_NE(missing->detail.get<std::string>().find("Set GOOGLE_APPLICATION_CREDENTIALS"), std::string::npos);

  // A path that is set but leads to no file must give a different message from a setting that is
  // absent.
  scope.apply({{"GOOGLE_APPLICATION_CREDENTIALS", "/nonexistent/credentials.json"}});
  auto unreadable = test::http_error_of([] { make_configured_llm_client(); });
  ASSERT_TRUE(unreadable);
  EXPECT_NE(unreadable->detail.get<std::string>().find("cannot be read"), std::string::npos);
}

TEST(LlmClientFactory, VertexProjectFormExchangesAuthorizedUserCredentials) {
  // Two servers keep the token exchange and the model calls apart, so their requests can be
  // counted separately.
  FakeHttpServer token_server(CannedReply::json(200, R"({"access_token":"ya29.fresh","expires_in":3599})"));
  FakeHttpServer model_server(CannedReply::json(200, R"({"candidates":[{"content":{"parts":[{"text":"ok"}]},"finishReason":"STOP"}]})"));
  const std::string path = ::testing::TempDir() + "/adc.json";
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before the client reads it. The token_uri sends the exchange to the fake server.
  std::ofstream(path) << nlohmann::json{{"type", "authorized_user"}, {"client_id", "cid"}, {"client_secret", "cs"},
                                        {"refresh_token", "rt-secret"}, {"token_uri", token_server.url("/token")}}.dump();
  SettingsScope scope({"GOOGLE_APPLICATION_CREDENTIALS"});
  scope.apply({{"LLM", "vertex"}, {"VERTEX_PROJECT", "proj"}, {"VERTEX_LOCATION", "global"},
               {"VERTEX_BASE_URL", model_server.url("/v1")}, {"GOOGLE_APPLICATION_CREDENTIALS", path}});
  auto client = make_configured_llm_client();
  llm::GenerateRequest request;
  request.model = "gemini-2.5-flash";
  request.messages = {llm::UserMessage::of_text("x")};
  EXPECT_EQ(llm::content_text(client->generate(request).content), "ok");
  // A second call on the same client, which must reuse the token already fetched.
  client->generate(request);
  EXPECT_EQ(token_server.requests().size(), 1u);  // the token is kept for the client's life
  // The comparison is exact, so the order of the form fields counts as well as their values.
  EXPECT_EQ(token_server.requests().at(0).body, "grant_type=refresh_token&client_id=cid&client_secret=cs&refresh_token=rt-secret");
  const auto sent = model_server.requests().at(0);
  EXPECT_EQ(sent.request_line(), "POST /v1/projects/proj/locations/global/publishers/google/models/gemini-2.5-flash:generateContent HTTP/1.1");
  // The project form sends the fetched token as a bearer token, while the key form in the table
  // above uses x-goog-api-key.
  EXPECT_EQ(sent.header("authorization"), "Bearer ya29.fresh");
  std::remove(path.c_str());
}

// The value of one field of a form body.
std::string form_field(const std::string& body, const std::string& name) {
  // Steps from pair to pair. For "grant_type=a&assertion=b" the first pair ends at index 12 and
  // the next starts at 13.
  for (size_t at = 0; at < body.size();) {
    size_t end = body.find('&', at);
    // The last pair has no separator after it, so it runs to the end of the body; at then passes
    // the size and the loop stops.
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(at, end - at);
    // Matching the name together with "=" keeps a search for "client" from hitting
    // "client_id=cid". The value is decoded because a form body may escape characters such as the
    // colons of the grant type.
    if (pair.starts_with(name + "=")) return web::percent_decode(pair.substr(name.size() + 1), true);
    at = end + 1;
  }
  // A missing field reads as an empty string, the same as a field with an empty value.
  return {};
}

TEST(LlmClientFactory, VertexProjectFormSignsAServiceAccountAssertion) {
  // A fresh key pair gives the test both halves: the private key goes into the credentials file,
  // and the same object checks the signature at the end.
  EVP_PKEY* key = EVP_RSA_gen(2048);
  ASSERT_TRUE(key);
  BIO* bio = BIO_new(BIO_s_mem());
  // With no cipher given, the key is written as unencrypted PEM, so no passphrase is involved.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* pem_data = nullptr;
  const std::string pem(pem_data, static_cast<size_t>(BIO_get_mem_data(bio, &pem_data)));
  BIO_free(bio);

  // The token reply has no expires_in, and the token must still be used.
  FakeHttpServer token_server(CannedReply::json(200, R"({"access_token":"ya29.sa"})"));
  FakeHttpServer model_server(CannedReply::json(200, R"({"candidates":[{"content":{"parts":[{"text":"ok"}]},"finishReason":"STOP"}]})"));
  const std::string path = ::testing::TempDir() + "/sa.json";
  // dump() escapes the line breaks of the PEM text, which keeps the file valid JSON, and parsing
  // restores them.
  std::ofstream(path) << nlohmann::json{{"type", "service_account"}, {"client_email", "bot@p.iam.gserviceaccount.com"},
                                        {"private_key", pem}, {"token_uri", token_server.url("/token")}}.dump();
  SettingsScope scope({"GOOGLE_APPLICATION_CREDENTIALS"});
  scope.apply({{"LLM", "vertex"}, {"VERTEX_PROJECT", "proj"}, {"VERTEX_BASE_URL", model_server.url("/v1")},
               {"GOOGLE_APPLICATION_CREDENTIALS", path}});
  llm::GenerateRequest request;
  request.model = "gemini-2.5-flash";
  request.messages = {llm::UserMessage::of_text("x")};
  EXPECT_EQ(llm::content_text(make_configured_llm_client()->generate(request).content), "ok");
  EXPECT_EQ(model_server.requests().at(0).header("authorization"), "Bearer ya29.sa");
  // VERTEX_LOCATION is not set in this test, so us-central1 is the location used by default.
  EXPECT_NE(model_server.requests().at(0).request_line().find("/projects/proj/locations/us-central1/"), std::string::npos);

  const std::string body = token_server.requests().at(0).body;
  EXPECT_EQ(form_field(body, "grant_type"), "urn:ietf:params:oauth:grant-type:jwt-bearer");
  const std::string assertion = form_field(body, "assertion");
  // A signed JWT reads header.claims.signature. Searching from both ends finds the two dots; with
  // one dot or none the positions are equal and the assertion below stops the test.
  const size_t dot1 = assertion.find('.'), dot2 = assertion.rfind('.');
  ASSERT_NE(dot1, dot2);
  // The length leaves out both dots: in "aa.bbb.cc" they are at 2 and 6, so three characters are
  // taken from index 3.
  const auto claims = nlohmann::json::parse(*util::crypto::base64url_decode(assertion.substr(dot1 + 1, dot2 - dot1 - 1)));
  EXPECT_EQ(claims["iss"], "bot@p.iam.gserviceaccount.com");
  // The audience has to equal the token address from the credentials file, here the fake server's.
  EXPECT_EQ(claims["aud"], token_server.url("/token"));
  EXPECT_EQ(claims["scope"], "https://www.googleapis.com/auth/cloud-platform");
  // The signature verifies with the account's public key.
  const std::string signed_part = assertion.substr(0, dot2);
  // The signature is decoded to raw bytes for the check, whereas the signed text stays in its
  // encoded form, header and claims with the dot between them.
  const std::string signature = *util::crypto::base64url_decode(assertion.substr(dot2 + 1));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key);
  // OpenSSL returns 1 for a valid signature, and 0 or a negative number otherwise. A plain truth
  // test would accept a negative result, hence the comparison with 1.
  EXPECT_EQ(EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size()),
            1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace qv::ai::calls
