#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "ai/discovery/openrouter_providers.hpp"
#include "core/net/hosted_api_settings.hpp"
#include "core/net/http_client.hpp"
#include "llm_settings_scope.hpp"
#include "util/source_dir.hpp"
#include "util/concat.hpp"

namespace qv::ai {
namespace {

using core::net::service_base_url;

// OpenRouter's model client and its provider listing talk to one API root. The documented name
// means that root at both; the older name meant the root at the client and the bare host at the
// listing, and each keeps its reading while it is still accepted.
TEST(HostedApiBaseUrl, OpenRouterNameMeansTheApiRootEverywhere) {
  struct Case {
    const char* what;
    std::optional<std::string> documented, legacy;
    std::string client, listing;
  };
  const Case cases[] = {
      {"none set", std::nullopt, std::nullopt, "https://openrouter.ai/api/v1", "https://openrouter.ai/api/v1"},
      {"documented name", "http://127.0.0.1:9/or/v1", std::nullopt, "http://127.0.0.1:9/or/v1", "http://127.0.0.1:9/or/v1"},
      {"older name", std::nullopt, "http://127.0.0.1:9", "http://127.0.0.1:9", "http://127.0.0.1:9/api/v1"},
      {"both: documented wins", "http://127.0.0.1:8/v1", "http://127.0.0.1:9", "http://127.0.0.1:8/v1", "http://127.0.0.1:8/v1"},
      {"empty documented value is unset", "", "http://127.0.0.1:9", "http://127.0.0.1:9", "http://127.0.0.1:9/api/v1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SettingsScope scope({"OPENROUTER_API_BASE_URL", "QUORVALEN_TEST_OPENROUTER_BASE_URL"});
    scope.apply({{"OPENROUTER_API_BASE_URL", c.documented}, {"QUORVALEN_TEST_OPENROUTER_BASE_URL", c.legacy}});
    EXPECT_EQ(service_base_url(core::net::OPENROUTER_API, "https://openrouter.ai/api/v1"), c.client);
    EXPECT_EQ(openrouter_api_root(std::nullopt), c.listing);
  }
}

// Every name is new (no user-configuration key is reused for a second meaning), every older
// name is the one the code read before, and the README's configuration table lists them all.
TEST(HostedApiBaseUrl, NamesAreDistinctFromUserSettingsAndDocumented) {
  std::ifstream in(util::source_dir() / "README.md");
  ASSERT_TRUE(in) << "README.md not found under " << util::source_dir();
  std::ostringstream readme;
  readme << in.rdbuf();
  for (const auto& api : core::net::ALL_HOSTED_API_SETTINGS) {
    SCOPED_TRACE(std::string(api.name));
    EXPECT_FALSE(core::settings::is_user_config_variable(api.name));
    EXPECT_TRUE(api.name.ends_with("_API_BASE_URL"));
    EXPECT_TRUE(api.legacy_name.starts_with("QUORVALEN_TEST_") && api.legacy_name.ends_with("_BASE_URL"));
    EXPECT_NE(readme.str().find(util::concat("`", std::string_view(api.name), "`")), std::string::npos);
  }
}

}  // namespace
}  // namespace qv::ai
