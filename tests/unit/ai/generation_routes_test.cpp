/*
 * Sends real HTTP requests to a running server to check the route that tells a caller the output
 * token limits for a provider and model. One app and one server are started for the whole suite
 * and shared by its tests, which only post bodies and read the answers. The tests cover the limits
 * found, independence from the settings, and the rejection of bad bodies.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/http/routers.hpp"
#include "ai/generation_routes.hpp"
#include "llm_settings_scope.hpp"
#include "unit/web/test_http.hpp"
#include "web/app.hpp"
#include "web/router.hpp"

namespace qv::ai {
namespace {


using web::test::fetch;

class GenerationDefaultsRoute : public ::testing::Test {
 protected:
  // Routes are registered before the router is included in the app, and the server starts last,
  // when the app is complete.
  static void SetUpTestSuite() {
    register_generation_routes();
    register_generation_routes();  // a second call adds nothing
    app_ = new web::App();
    app_->include(core::GENERATION_ROUTER());
    server_ = new web::test::RunningServer(*app_);
  }
  // The server goes first because it was built on a reference to the app.
  static void TearDownTestSuite() {
    delete server_;
    delete app_;
  }

  static web::test::HttpAnswer post(const nlohmann::json& body) {
    return fetch(server_->port(), "POST", "/generation/defaults", body.dump(), "Content-Type: application/json\r\n");
  }

  // Static because GoogleTest makes a new fixture object for each test, while these must outlive
  // them all.
  static web::App* app_;
  static web::test::RunningServer* server_;
};

web::App* GenerationDefaultsRoute::app_ = nullptr;
web::test::RunningServer* GenerationDefaultsRoute::server_ = nullptr;

TEST_F(GenerationDefaultsRoute, AnswersTheLimitsOfTheProviderAndModelAsked) {
  struct Case {
    nlohmann::json body;
    int default_max;
    int model_max;
  };
  // In these rows the default is the smaller of 16384 and the model's own maximum: 128000 gives
  // 16384, but 8192 gives 8192.
  const Case cases[] = {
      {{{"provider", " Codex "}}, 16384, 128000},  // key "chatgpt", "unknown-model"
      {{{"provider", "anthropic"}, {"model", " claude-sonnet-4-20250514 "}}, 16384, 64000},
      {{{"provider", "OLLAMA"}, {"model", "llama3.1:8b"}}, 8192, 8192},
      {{{"provider", "together"}, {"model", "openai/gpt-oss-20b"}}, 16384, 32768},
      {{{"provider", "lmstudio"}, {"model", "  "}}, 4096, 4096},
      {{{"provider", "custom"}, {"model", ""}}, 16384, 16384},  // key "openai"
  };
  for (const auto& c : cases) {
    const auto answer = post(c.body);
    ASSERT_EQ(answer.status, 200) << c.body.dump() << answer.body;
    const auto json = nlohmann::json::parse(answer.body);
    EXPECT_EQ(json, (nlohmann::json{{"default_max_output_tokens", c.default_max}, {"model_max_output_tokens", c.model_max}}))
        << c.body.dump();
  }
}

// The stored limit of 100 must not show in the answer, and the bad profile must not turn into an
// error.
TEST_F(GenerationDefaultsRoute, ReadsNoSetting) {
  test::SettingsScope scope;
  scope.apply({{"LLM", "openai"}, {"LLM_MAX_OUTPUT_TOKENS", "100"}, {"LLM_GENERATION_PROFILE", "bad"}});
  const auto answer = post({{"provider", "openai"}, {"model", "gpt-4.1"}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(nlohmann::json::parse(answer.body)["model_max_output_tokens"], 32768);
}

TEST_F(GenerationDefaultsRoute, BodiesBreakingTheLimitsAre422) {
  // Provider may have at most 40 characters and model 300, so 41 and 301 are the first lengths
  // refused.
  const nlohmann::json bad[] = {
      nlohmann::json::object(),
      {{"provider", ""}},
      {{"provider", std::string(41, 'a')}},
      {{"provider", "openai"}, {"model", std::string(301, 'm')}},
      {{"provider", 5}},
  };
  for (const auto& body : bad) {
    const auto answer = post(body);
    EXPECT_EQ(answer.status, 422) << body.dump() << answer.body;
    EXPECT_TRUE(nlohmann::json::parse(answer.body)["detail"].is_array()) << answer.body;
  }
  // The limits themselves are allowed.
  EXPECT_EQ(post({{"provider", std::string(40, 'a')}, {"model", std::string(300, 'm')}}).status, 200);
}

}  // namespace
}  // namespace qv::ai
