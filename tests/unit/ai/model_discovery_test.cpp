#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/calls/safe_error_text.hpp"
#include "ai/discovery/model_availability_error.hpp"
#include "ai/discovery/model_listings.hpp"
#include "ai/discovery/openrouter_providers.hpp"
#include "web/http_error.hpp"
#include "ai/discovery/startup_availability_check.hpp"
#include "core/settings/settings.hpp"
#include "fake_http_server.hpp"

namespace qv::ai {
namespace {

class Settings {
 public:
  ~Settings() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) core::settings::set(it->first, *it->second);
      else core::settings::unset(it->first);
    }
  }
  void set(const std::string& name, std::optional<std::string> value) {
    saved_.emplace_back(name, core::settings::get(name));
    if (value) core::settings::set(name, *value);
    else core::settings::unset(name);
  }
  // Unsets every name first, so that the machine's own settings do not leak into a case.
  void clear(std::initializer_list<const char*> names) {
    for (const char* n : names) set(n, std::nullopt);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ModelDiscovery, ProviderMessagesAndTheirSafeSentences) {
  struct Case {
    std::string body;
    long status;
    std::string message;
  };
  for (const Case& c : {Case{R"({"error": {"message": "bad key", "code": "x"}})", 403, "bad key"},
                        Case{R"({"error": {"code": "quota"}})", 429, "quota"}, Case{R"({"error": "plain"})", 400, "plain"},
                        Case{R"({"detail": "nope"})", 404, "nope"}, Case{R"("text value")", 500, "text value"},
                        Case{"not json", 502, "not json"}, Case{"", 503, "Provider returned HTTP 503"}}) {
    core::net::HttpResponse r;
    r.status = c.status;
    r.body = c.body;
    EXPECT_EQ(provider_message_of(r), c.message) << c.body;
  }
  const ModelAvailabilityError e("Anthropic", "bad key", 403);
  EXPECT_EQ(e.status_code, 400);
  EXPECT_EQ(std::string(e.what()), calls::safe_provider_error_detail("Anthropic", "model validation", 403, nullptr, nullptr, "bad key"));
  EXPECT_EQ(ModelAvailabilityError("Google", "x", 503).status_code, 500);
}

TEST(ModelDiscovery, ListingsAskEachProviderItsWay) {
  qv::test::FakeHttpServer openai(qv::test::CannedReply::json(200, R"({"data": [{"id": "gpt-4.1"}, {"id": ""}, {"object": "model"}]})"));
  EXPECT_EQ(list_available_openai_compatible_models(openai.url(""), "  "), std::vector<std::string>{"gpt-4.1"});
  const auto request = openai.requests().at(0);
  EXPECT_TRUE(request.request_line().starts_with("GET /v1/models")) << request.request_line();
  EXPECT_EQ(request.header("authorization"), "Bearer EMPTY");

  qv::test::FakeHttpServer together(qv::test::CannedReply::json(200, R"(["m1", {"name": "m2"}, 3])"));
  EXPECT_EQ(list_available_together_models(together.url(""), "k"), (std::vector<std::string>{"m1", "m2"}));

  Settings s;
  qv::test::FakeHttpServer anthropic(qv::test::CannedReply::json(200, R"({"data": [{"id": "claude-a"}, {"id": "claude-b"}]})"));
  s.set("QUORVALEN_TEST_ANTHROPIC_BASE_URL", anthropic.url(""));
  EXPECT_EQ(list_available_anthropic_models("key"), (std::vector<std::string>{"claude-a", "claude-b"}));
  const auto a = anthropic.requests().at(0);
  EXPECT_TRUE(a.request_line().starts_with("GET /v1/models?limit=50"));
  EXPECT_EQ(a.header("x-api-key"), "key");
  EXPECT_EQ(a.header("anthropic-version"), "2023-06-01");

  qv::test::FakeHttpServer refusing(qv::test::CannedReply::json(401, R"({"error": {"message": "invalid x-api-key"}})"));
  s.set("QUORVALEN_TEST_ANTHROPIC_BASE_URL", refusing.url(""));
  try {
    list_available_anthropic_models("k");
    ADD_FAILURE();
  } catch (const ModelAvailabilityError& e) {
    EXPECT_EQ(e.status_code, 400);
    EXPECT_EQ(e.raw_message, "invalid x-api-key");
    EXPECT_EQ(std::string(e.what()), calls::INVALID_API_KEY_MESSAGE);
  }
  // Nothing answers at all: the answer names the address (never its user part, path or query).
  for (const char* url : {"http://127.0.0.1:9", "http://user:secret@127.0.0.1:9/v1?key=sk-123"}) {
    try {
      list_available_openai_compatible_models(url, "k");
      ADD_FAILURE();
    } catch (const ModelAvailabilityError& e) {
      EXPECT_EQ(e.status_code, 500);
      EXPECT_EQ(std::string(e.what()),
                "Could not reach http://127.0.0.1:9 (Couldn't connect to server). Check the address and that the service "
                "is running.")
          << url;
    }
  }
}

TEST(ModelDiscovery, StartupCheckTestsLockedDeploymentsOnly) {
  Settings s;
  s.clear({"LLM", "OPENAI_API_KEY", "OPENAI_MODEL", "BEDROCK_MODEL", "BEDROCK_API_KEY", "IMAGE_PROVIDER", "COMFYUI_URL",
           "COMFYUI_WORKFLOW", "DISABLE_IMAGE_GENERATION", "OLLAMA_MODEL", "OLLAMA_URL", "PEXELS_API_KEY"});
  s.set("CAN_CHANGE_KEYS", "False");
  EXPECT_NO_THROW(check_llm_and_image_provider_api_or_model_availability());
  s.set("CAN_CHANGE_KEYS", "false");
  auto message = [] {
    try {
      check_llm_and_image_provider_api_or_model_availability();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("passed");
  };
  EXPECT_NE(message().find("Invalid LLM provider"), std::string::npos) << message();
  s.set("LLM", "openai");
  s.set("OPENAI_API_KEY", "k");
  s.set("OPENAI_MODEL", " ");
  EXPECT_EQ(message(), "OPENAI_MODEL must be provided");
  s.set("LLM", "bedrock");
  s.set("BEDROCK_API_KEY", "k");
  EXPECT_EQ(message(), "BEDROCK_MODEL must be provided");
  s.set("BEDROCK_MODEL", "m");
  EXPECT_EQ(message(), "IMAGE_PROVIDER must be provided");
  s.set("IMAGE_PROVIDER", "comfyui");
  s.set("COMFYUI_URL", "http://127.0.0.1:8188");
  EXPECT_EQ(message(), "COMFYUI_WORKFLOW must be provided");
  s.set("DISABLE_IMAGE_GENERATION", "TRUE");
  EXPECT_EQ(message(), "passed");

  qv::test::FakeHttpServer ollama(qv::test::CannedReply::json(200, R"({"models": [{"name": "llama3:8b"}]})"));
  s.set("LLM", "ollama");
  s.set("OLLAMA_URL", ollama.url(""));
  s.set("OLLAMA_MODEL", "qwen3:8b");
  EXPECT_EQ(message(), "Model qwen3:8b is not available in Ollama. Pull it in Ollama, then check models in Quorvalen.");
  s.set("OLLAMA_MODEL", "llama3:8b");
  EXPECT_EQ(message(), "passed");
}

}  // namespace
}  // namespace qv::ai

namespace qv::ai {
namespace {

TEST(ModelDiscovery, OpenRouterProviderOptions) {
  qv::test::FakeHttpServer providers(qv::test::CannedReply::json(200, R"({"data": [
      {"slug": "beta", "name": "beta", "status": "down", "context_length": 8192, "supported_parameters": ["tools"]},
      {"tag": "alpha", "provider_name": "Alpha", "max_completion_tokens": 4096},
      {"slug": "beta", "name": "beta"}, {"tag": " "}, "junk"]})"));
  auto options = list_openrouter_provider_options(" mistral ", " k ", providers.url("/api/v1/"));
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].label, "Alpha");
  EXPECT_EQ(options[0].max_completion_tokens, 4096);
  EXPECT_EQ(options[1].value, "beta");
  EXPECT_TRUE(options[1].available) << "the later candidate of a value wins";
  EXPECT_FALSE(options[1].context_length);
  ASSERT_EQ(providers.requests().size(), 1u);
  EXPECT_TRUE(providers.requests()[0].request_line().starts_with("GET /api/v1/providers "));
  EXPECT_EQ(providers.requests()[0].header("authorization"), "Bearer k");

  qv::test::FakeHttpServer endpoints(qv::test::CannedReply::json(200, R"({"data": {"endpoints": [
      {"tag": "t1", "provider_name": "P1", "status": "disabled"}]}})"));
  options = list_openrouter_provider_options("open ai/gpt-4o", "k", endpoints.url(""));
  ASSERT_EQ(options.size(), 1u);
  EXPECT_FALSE(options[0].available);
  EXPECT_TRUE(endpoints.requests()[0].request_line().starts_with("GET /models/open%20ai/gpt-4o/endpoints "));

  qv::test::FakeHttpServer empty(qv::test::CannedReply::json(200, R"({"data": {"endpoints": []}})"));
  EXPECT_TRUE(list_openrouter_provider_options("a/b", "k", empty.url("")).empty());
  EXPECT_EQ(empty.requests().size(), 2u) << "an empty endpoint list falls back to the providers list";

  struct Case {
    std::string model, key;
    int reply, status;
    std::string detail;
  };
  for (const Case& c : {Case{" ", "k", 200, 400, "OpenRouter model is required"},
                        Case{"m", "", 200, 400, "OpenRouter API key is required"},
                        Case{"m", "k", 401, 400, "OpenRouter could not list providers for this model"},
                        Case{"m", "k", 503, 502, "OpenRouter could not list providers for this model"}}) {
    qv::test::FakeHttpServer s(qv::test::CannedReply::json(c.reply, "{}"));
    try {
      list_openrouter_provider_options(c.model, c.key, s.url(""));
      ADD_FAILURE() << c.detail;
    } catch (const web::HttpError& e) {
      EXPECT_EQ(e.status, c.status);
      EXPECT_EQ(e.detail, c.detail);
    }
  }
}

}  // namespace
}  // namespace qv::ai
