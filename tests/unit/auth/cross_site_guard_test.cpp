// Which requests the gate takes for a cross-site forgery: the page they name and how their body
// is declared.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/auth/cross_site_guard.hpp"
#include "core/auth/session_cookie.hpp"
#include "core/settings/settings.hpp"
#include "web/request.hpp"
#include "web/router.hpp"

namespace qv::core {
namespace {

// Sets the public-URL settings for one test and puts the old values back.
class PublicUrlSettings {
 public:
  using Values = std::vector<std::pair<std::string, std::optional<std::string>>>;
  explicit PublicUrlSettings(Values values) {
    for (const char* name : {"NEXT_PUBLIC_URL", "NEXT_PUBLIC_FAST_API", "QUORVALEN_PUBLIC_URL"})
      values.emplace_back(name, std::nullopt);  // unset unless the test names it first
    for (auto& [k, v] : values) {
      if (std::find_if(saved_.begin(), saved_.end(), [&](auto& s) { return s.first == k; }) != saved_.end()) continue;
      saved_.emplace_back(k, settings::get(k));
      v ? settings::set(k, *v) : settings::unset(k);
    }
  }
  ~PublicUrlSettings() {
    for (auto& [k, v] : saved_) v ? settings::set(k, *v) : settings::unset(k);
  }

 private:
  Values saved_;
};

// The fields after the method are optional in the cases, so a constructor gives their defaults.
struct Page {
  Page(std::string method_, std::optional<std::string> origin_ = std::nullopt,
       std::optional<std::string> referer_ = std::nullopt, std::string host_ = "127.0.0.1:8000",
       std::optional<std::string> forwarded_proto_ = std::nullopt)
      : method(std::move(method_)),
        origin(std::move(origin_)),
        referer(std::move(referer_)),
        host(std::move(host_)),
        forwarded_proto(std::move(forwarded_proto_)) {}
  std::string method;
  std::optional<std::string> origin;
  std::optional<std::string> referer;
  std::string host;
  std::optional<std::string> forwarded_proto;
};

web::Request request_from(const Page& page) {
  web::Request r = web::Request::from_target(page.method, "/api/v1/admin/users");
  r.headers.set("host", page.host);
  if (page.origin) r.headers.set("origin", *page.origin);
  if (page.referer) r.headers.set("referer", *page.referer);
  if (page.forwarded_proto) r.headers.set("x-forwarded-proto", *page.forwarded_proto);
  return r;
}

TEST(CrossSiteGuard, OriginsOfUrls) {
  EXPECT_EQ(origin_of_url("http://LocalHost:3000/a/b?c"), "http://localhost:3000");
  EXPECT_EQ(origin_of_url("http://a.example:80/"), "http://a.example");
  EXPECT_EQ(origin_of_url("https://a.example:443"), "https://a.example");
  EXPECT_EQ(origin_of_url("https://a.example:8443"), "https://a.example:8443");
  EXPECT_EQ(origin_of_url("http://[::1]:5000"), "http://[::1]:5000");
  EXPECT_EQ(origin_of_url("http://user:pw@a.example/x"), "http://a.example");
  for (const char* none : {"null", "", "file:///etc/passwd", "a.example", "//a.example", "chrome-extension://abc"})
    EXPECT_EQ(origin_of_url(none), std::nullopt) << none;
}

TEST(CrossSiteGuard, WritesFromForeignPagesAreRefused) {
  PublicUrlSettings s({{"NEXT_PUBLIC_URL", "http://localhost:3000/"}, {"QUORVALEN_PUBLIC_URL", "https://decks.example"}});
  struct Case {
    Page page;
    bool loopback_trusted;
    bool refused;
  };
  const std::vector<Case> cases = {
      // Programs name no page.
      {{"POST"}, false, false},
      {{"DELETE"}, false, false},
      // The server's own page, in any spelling of the same origin.
      {{"POST", "http://127.0.0.1:8000"}, false, false},
      {{"POST", "HTTP://127.0.0.1:8000"}, false, false},
      {{"PUT", std::nullopt, "http://127.0.0.1:8000/settings?tab=1"}, false, false},
      {{"POST", "http://app.example", std::nullopt, "app.example:80"}, false, false},
      // Behind a TLS proxy that says so, the own origin is https.
      {{"POST", "https://app.example", std::nullopt, "app.example", "https"}, false, false},
      {{"POST", "http://app.example", std::nullopt, "app.example", "https"}, false, true},
      // The configured front end.
      {{"PATCH", "http://localhost:3000"}, false, false},
      {{"POST", "https://decks.example"}, false, false},
      // Another port of the same loopback host, a sibling host, another scheme.
      {{"POST", "http://127.0.0.1:9999"}, false, true},
      {{"POST", "http://localhost:8000"}, false, true},
      {{"POST", "https://127.0.0.1:8000"}, false, true},
      {{"DELETE", "http://evil.decks.example"}, false, true},
      {{"POST", "http://localhost:3000.evil.example"}, false, true},
      // A page that hides its origin still names itself.
      {{"POST", "null"}, false, true},
      {{"POST", std::nullopt, "http://127.0.0.1:9999/attack.html"}, false, true},
      {{"POST", std::nullopt, "about:blank"}, false, true},
      // Origin wins over Referer.
      {{"POST", "http://127.0.0.1:9999", "http://127.0.0.1:8000/"}, false, true},
      // Reading never changes state.
      {{"GET", "http://127.0.0.1:9999"}, false, false},
      {{"OPTIONS", "http://127.0.0.1:9999"}, false, false},
      // With sign-in off, loopback pages are trusted as the CORS rule trusts them, no others.
      {{"POST", "http://127.0.0.1:9999"}, true, false},
      {{"POST", "http://evil.example"}, true, true},
      {{"POST", "null"}, true, true},
  };
  for (const auto& c : cases) {
    const web::Request r = request_from(c.page);
    EXPECT_EQ(is_cross_site_write(r, c.loopback_trusted), c.refused)
        << c.page.method << " origin=" << c.page.origin.value_or("-") << " referer=" << c.page.referer.value_or("-")
        << " host=" << c.page.host << " loopback_trusted=" << c.loopback_trusted;
  }
}

// Behind a proxy that rewrites Host to the server's own address, the page's origin is the host
// the proxy names: X-Forwarded-Host (its first item, the proxy nearest the client) or the
// "host=" of Forwarded's first element, with the scheme the proxy says.
TEST(CrossSiteGuard, AProxysForwardedHostIsTheServersOwnOrigin) {
  PublicUrlSettings s({});
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string origin;
    bool refused;
  };
  const std::vector<Case> cases = {
      {{{"x-forwarded-host", "decks.example"}}, "http://decks.example", false},
      {{{"x-forwarded-host", "decks.example:8443"}, {"x-forwarded-proto", "https"}}, "https://decks.example:8443", false},
      {{{"x-forwarded-host", "decks.example, inner.example"}}, "http://decks.example", false},
      {{{"x-forwarded-host", "decks.example, inner.example"}}, "http://inner.example", true},
      {{{"forwarded", "for=192.0.2.1;host=decks.example;proto=https"}}, "https://decks.example", false},
      {{{"forwarded", R"(for="[2001:db8::1]:4711"; Host="decks.example:8080", for=10.0.0.1;host=inner)"}},
       "http://decks.example:8080", false},
      {{{"forwarded", "host=decks.example;proto=https"}}, "http://decks.example", true},  // the scheme counts
      {{{"forwarded", "for=192.0.2.1"}}, "http://decks.example", true},
      {{{"x-forwarded-host", "user@decks.example"}}, "http://decks.example", true},
      {{{"x-forwarded-host", ""}}, "http://decks.example", true},
      {{}, "http://decks.example", true},
  };
  for (const auto& c : cases) {
    web::Request r = request_from({"POST", c.origin, std::nullopt, "127.0.0.1:8000"});
    for (const auto& [name, value] : c.fields) r.headers.set(name, value);
    EXPECT_EQ(is_cross_site_write(r, false), c.refused) << c.origin << " " << (c.fields.empty() ? "" : c.fields[0].second);
    // The rewritten Host itself stays the server's own origin.
    r.headers.set("origin", is_secure_request(r) ? "https://127.0.0.1:8000" : "http://127.0.0.1:8000");
    EXPECT_FALSE(is_cross_site_write(r, false));
  }
}

TEST(CrossSiteGuard, HostWithoutAPortOrWithCredentialsIsNoOwnOrigin) {
  PublicUrlSettings s({});
  web::Request r = request_from({"POST", "http://a.example@127.0.0.1:8000"});
  EXPECT_EQ(own_origin(r), "http://127.0.0.1:8000");
  r.headers.set("host", "x@127.0.0.1:8000");
  EXPECT_EQ(own_origin(r), std::nullopt);
  EXPECT_TRUE(is_cross_site_write(r, false));
}

TEST(CrossSiteGuard, JsonContentTypes) {
  for (const char* ok : {"application/json", "Application/JSON; charset=utf-8", " application/json ",
                         "application/merge-patch+json", "application/vnd.api+json;v=1"})
    EXPECT_TRUE(is_json_content_type(ok)) << ok;
  for (const char* bad : {"text/plain", "text/plain; application/json", "application/x-www-form-urlencoded",
                          "multipart/form-data; boundary=x", "application/+json", "text/json", "application/jsonp",
                          "application/x/y+json", ""})
    EXPECT_FALSE(is_json_content_type(bad)) << bad;
}

TEST(CrossSiteGuard, BodiesOfJsonRoutesMustBeDeclaredJson) {
  web::RouteDoc json_doc;
  web::RouteDoc upload_doc;
  upload_doc.request_body_content_type = "multipart/form-data";
  web::RouteOptions multipart_options;
  multipart_options.multipart = web::MultipartLimits{};
  web::Route json_route, upload_route, limits_only_route;
  json_route.doc = &json_doc;
  upload_route.doc = &upload_doc;
  limits_only_route.doc = &json_doc;
  limits_only_route.options = &multipart_options;

  struct Case {
    const web::Route* route;
    std::string body;
    std::optional<std::string> content_type;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {&json_route, "", std::nullopt, true},  // no body: nothing to declare
      {&json_route, R"({"a":1})", "application/json", true},
      {&json_route, R"({"a":1})", "application/problem+json", true},
      {&json_route, R"({"a":1})", "text/plain", false},
      {&json_route, R"({"a":1})", std::nullopt, false},
      {&json_route, "a=1", "application/x-www-form-urlencoded", false},
      {nullptr, R"({"a":1})", "text/plain", false},
      {&upload_route, "a=1", "application/x-www-form-urlencoded", true},
      {&upload_route, "raw", "text/plain", true},
      {&limits_only_route, "raw", "text/plain", true},
  };
  for (const auto& c : cases) {
    web::Request r = web::Request::from_target("POST", "/x");
    r.route = c.route;
    r.body = c.body;
    if (c.content_type) r.headers.set("content-type", *c.content_type);
    EXPECT_EQ(body_declared_as_json(r), c.accepted) << c.body << " as " << c.content_type.value_or("-");
  }

  // A multipart body is read into the form, leaving the body empty: it is a body all the same.
  web::Request form_post = web::Request::from_target("POST", "/x");
  form_post.route = &json_route;
  form_post.headers.set("content-type", "multipart/form-data; boundary=b");
  form_post.set_form(web::FormData{});
  EXPECT_FALSE(body_declared_as_json(form_post));
  form_post.route = &upload_route;
  EXPECT_TRUE(body_declared_as_json(form_post));
}

}  // namespace
}  // namespace qv::core
