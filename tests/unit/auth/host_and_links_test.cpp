// Host and origin rules of a server without authentication, asset URLs and MCP links.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/app_data/asset_urls.hpp"
#include "core/app_data/mcp_links.hpp"
#include "core/auth/host_guard.hpp"
#include "core/settings/settings.hpp"
#include "web/request.hpp"

namespace qv::core {
namespace {

// Sets settings for one test and puts the old values back.
class ScopedSettings {
 public:
  using Values = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // Fill the list with each key once. The values go back in list order, so a second entry for a
  // key would save what the first one had just set and leave that behind. An entry of nullopt
  // unsets its key for the test.
  explicit ScopedSettings(Values values) {
    for (auto& [k, v] : values) {
      saved_.emplace_back(k, settings::get(k));
      v ? settings::set(k, *v) : settings::unset(k);
    }
  }
  // A key that had no value before is unset again, not set to an empty text. Scopes in one block
  // nest: the inner one ends first and gives back the outer one's values, then the outer one gives
  // back the originals.
  ~ScopedSettings() {
    for (auto& [k, v] : saved_) v ? settings::set(k, *v) : settings::unset(k);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(HostGuard, LoopbackAndConfiguredHostsOnly) {
  ScopedSettings s({{"NEXT_PUBLIC_URL", "https://app.example.com/"},
                    {"NEXT_PUBLIC_FAST_API", std::nullopt},
                    {"QUORVALEN_PUBLIC_URL", "http://user@proxy.example:8080/base"}});
  for (const char* ok : {"127.0.0.1:5000", "localhost", "LOCALHOST:1", "127.9.9.9", "[::1]:80", "::1",
                         "dev.localhost", "app.example.com", "App.Example.Com:443", "proxy.example"})
    EXPECT_TRUE(is_allowed_unauthenticated_host(ok)) << ok;
  // Comparing only the start or the end of a name would let some of these in:
  // "127.0.0.1.evil.example" starts with a loopback address, and example.com is merely the parent
  // of a configured host.
  for (const char* bad : {"evil.example", "127.0.0.1.evil.example", "localhost.evil.example", "10.0.0.1",
                          "[::2]", "", "example.com"})
    EXPECT_FALSE(is_allowed_unauthenticated_host(bad)) << bad;
  EXPECT_TRUE(is_loopback_origin("http://localhost:3000"));
  EXPECT_TRUE(is_loopback_origin("http://[::1]:3000"));
  EXPECT_FALSE(is_loopback_origin("http://evil.example"));
  // Browsers send the word "null" as the origin of, for example, a sandboxed frame, so it must not
  // pass for a local page.
  EXPECT_FALSE(is_loopback_origin("null"));
}

TEST(AssetUrls, ServedPathsAndImageFiles) {
  ScopedSettings s({{"NEXT_PUBLIC_FAST_API", "https://api.example/"}, {"APP_DATA_DIRECTORY", "/data"}});
  // The base ends in a slash and the path starts without one; exactly one stands between them in
  // the result.
  EXPECT_EQ(absolute_fastapi_asset_url("app_data/x.png"), "https://api.example/app_data/x.png");
  EXPECT_EQ(absolute_fastapi_asset_url("https://cdn/x.png"), "https://cdn/x.png");
  EXPECT_EQ(filesystem_image_path_to_app_data_url("/data/images/users/u1/a.png"),
            "https://api.example/app_data/images/users/u1/a.png");
  EXPECT_EQ(filesystem_image_path_to_app_data_url("/data/exports/a.pdf"), "/data/exports/a.pdf");
  // The text starts with the images folder, but ".." leads out of it. Such a path gets no URL and
  // comes back as it was given.
  EXPECT_EQ(filesystem_image_path_to_app_data_url("/data/images/../exports/a.pdf"), "/data/images/../exports/a.pdf");
  EXPECT_EQ(normalize_slide_asset_url(" data:image/png;base64,AA "), "data:image/png;base64,AA");
  EXPECT_EQ(normalize_slide_asset_url(Json(5)), Json(5));
  ScopedSettings unset(ScopedSettings::Values{{"NEXT_PUBLIC_FAST_API", std::nullopt}});
  EXPECT_EQ(absolute_fastapi_asset_url("app_data/x.png"), "/app_data/x.png");
}

TEST(McpLinks, OnlyMcpRequestsGetAbsoluteLinks) {
  // An ftp address cannot serve as the public origin, so the links below are built from the
  // request's own headers.
  ScopedSettings s(ScopedSettings::Values{{"QUORVALEN_PUBLIC_URL", "ftp://nope"}});
  auto request = web::Request::from_target("GET", "/x");
  request.headers.add("host", "127.0.0.1:9000");
  request.headers.add("x-forwarded-proto", "https, http");
  const Json payload{{"path", "/app_data/exports/a.pdf"}, {"edit_path", "/presentation?id=1"}, {"other", "/k"}};
  // Without the MCP header the payload comes back unchanged, paths included.
  EXPECT_EQ(absolute_mcp_result_links(request, payload), payload);
  request.headers.add(std::string(MCP_REQUEST_HEADER), " 1 ");
  const Json out = absolute_mcp_result_links(request, payload);
  // The scheme is the first entry of "https, http", the host and port are those of the Host
  // header.
  EXPECT_EQ(out["path"], "https://127.0.0.1:9000/app_data/exports/a.pdf");
  // Links are picked by key, not by their look: "/k" starts with a slash too but stays relative.
  EXPECT_EQ(out["other"], "/k");
  // A usable public URL wins over both the Host and the forwarded scheme.
  ScopedSettings with_origin(ScopedSettings::Values{{"QUORVALEN_PUBLIC_URL", "https://public.example/"}});
  EXPECT_EQ(absolute_mcp_url(request, "/x"), "https://public.example/x");
  auto not_mcp = web::Request::from_target("GET", "/x");
  not_mcp.headers.add(std::string(MCP_REQUEST_HEADER), "true");
  EXPECT_FALSE(is_mcp_request(not_mcp));
}

// One origin rule for every absolute link: a Host keeps its port, and a request without one
// gets the address and port its connection reached.
TEST(RequestOrigin, HostPortAndForwardedValues) {
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string local_address;
    std::uint16_t local_port;
    std::string origin;
  } cases[] = {
      {{{"host", "127.0.0.1:8123"}}, "127.0.0.1", 5000, "http://127.0.0.1:8123"},
      {{}, "127.0.0.1", 8123, "http://127.0.0.1:8123"},
      {{}, "::1", 9000, "http://[::1]:9000"},
      {{{"host", " "}}, "127.0.0.1", 8123, "http://127.0.0.1:8123"},
      {{{"host", "app.example/"}}, "127.0.0.1", 8123, "http://app.example"},
      {{{"host", "h:1"}, {"x-forwarded-host", "edge.example:8443, inner"}, {"x-forwarded-proto", "https"}},
       "127.0.0.1", 1, "https://edge.example:8443"},
      {{{"host", "h:1"}, {"x-forwarded-proto", "ftp"}}, "127.0.0.1", 1, "http://h:1"},
  };
  for (const auto& c : cases) {
    auto request = web::Request::from_target("GET", "/x");
    for (const auto& [k, v] : c.headers) request.headers.add(k, v);
    request.local_address = c.local_address;
    request.local_port = c.local_port;
    EXPECT_EQ(request_origin(request), c.origin) << c.origin;
    request.headers.add(std::string(MCP_REQUEST_HEADER), "1");
    ScopedSettings no_public(ScopedSettings::Values{{"QUORVALEN_PUBLIC_URL", std::nullopt}});
    EXPECT_EQ(absolute_mcp_url(request, "/p"), c.origin + "/p");
  }
}

}  // namespace
}  // namespace qv::core
