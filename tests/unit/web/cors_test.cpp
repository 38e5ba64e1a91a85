/*
 * Sends requests through an App wrapped in the CORS middleware and checks the status and headers
 * that come back. Each test builds its app from a different policy: one fixed origin with
 * credentials, any origin, or a predicate over the origin. Preflights are answered by the
 * middleware itself, while other requests reach the routes and have headers added to their answer
 * on the way out.
 */
#include <gtest/gtest.h>

#include "web/app.hpp"
#include "web/cors.hpp"

namespace qv::web {
namespace {

// An app whose only route answers 200; CORS wraps it.
struct CorsApp {
  // Routes and the middleware are registered before freeze, and send is called only on the
  // finished app.
  explicit CorsApp(CorsOptions options) {
    router.get("/api/x", [](Request&) { return Response::json(Json{{"ok", true}}); });
    router.post("/api/x", [](Request&) { return Response::json(Json{{"ok", true}}); });
    app.include(router);
    app.add_middleware(cors_middleware(std::move(options)));
    app.freeze();
  }
  Response send(const std::string& method, std::vector<std::pair<std::string, std::string>> headers) {
    Request r = Request::from_target(method, "/api/x");
    for (auto& [k, v] : headers) r.headers.add(k, v);
    return app.handle(r);
  }
  Router router;
  App app;
};

// Copies the value into an owning string. A missing header becomes nullopt while an empty one
// would still be a value, so EXPECT_FALSE on the result tests for absence.
std::optional<std::string> h(const Response& r, std::string_view name) {
  auto v = r.header(name);
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

TEST(Cors, SingleOriginWithCredentials) {
  CorsApp a(cors_single_origin("http://app.test"));

  Response pre = a.send("OPTIONS", {{"Origin", "http://app.test"},
                                    {"Access-Control-Request-Method", "PATCH"},
                                    {"Access-Control-Request-Headers", "x-custom, content-type"}});
  // There is no PATCH or OPTIONS route, so this 200 and its body come from the middleware and not
  // from the router.
  EXPECT_EQ(pre.status, 200);
  EXPECT_EQ(pre.body, "OK");
  EXPECT_EQ(h(pre, "access-control-allow-origin"), "http://app.test");
  EXPECT_EQ(h(pre, "access-control-allow-credentials"), "true");
  // The list comes from the policy, not from the routes: only GET and POST are registered for this
  // path.
  EXPECT_EQ(h(pre, "access-control-allow-methods"), "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT");
  // The requested header names are echoed as they were sent, in the same order.
  EXPECT_EQ(h(pre, "access-control-allow-headers"), "x-custom, content-type");
  EXPECT_EQ(h(pre, "access-control-max-age"), "600");
  // The answer depends on the Origin header, so a shared cache must keep one copy for each origin.
  EXPECT_EQ(h(pre, "vary"), "Origin");

  Response refused = a.send("OPTIONS", {{"Origin", "http://evil.test"}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "Disallowed CORS origin");
  EXPECT_FALSE(h(refused, "access-control-allow-origin"));

  Response simple = a.send("GET", {{"Origin", "http://app.test"}});
  EXPECT_EQ(simple.status, 200);
  EXPECT_EQ(h(simple, "access-control-allow-origin"), "http://app.test");
  EXPECT_EQ(h(simple, "access-control-allow-credentials"), "true");
  EXPECT_EQ(h(simple, "vary"), "Origin");

  Response other = a.send("GET", {{"Origin", "http://evil.test"}});
  // A refused origin does not stop an ordinary request: the route still runs and answers 200. Only
  // the allow-origin header is left out, and without it the browser withholds the answer from the
  // calling page.
  EXPECT_EQ(other.status, 200);
  EXPECT_FALSE(h(other, "access-control-allow-origin"));

  Response same_site = a.send("GET", {});
  EXPECT_TRUE(same_site.headers.empty() || !h(same_site, "access-control-allow-origin"));
  EXPECT_FALSE(h(same_site, "access-control-allow-credentials"));

  // OPTIONS without a requested method is no preflight: it goes to the routes (405 here).
  Response plain_options = a.send("OPTIONS", {{"Origin", "http://app.test"}});
  EXPECT_EQ(plain_options.status, 405);
  // The router's 405 passes back through the middleware, so error answers get the CORS headers
  // too.
  EXPECT_EQ(h(plain_options, "access-control-allow-origin"), "http://app.test");
}

TEST(Cors, AnyOriginWithoutCredentials) {
  CorsApp a(cors_any_origin());
  Response pre = a.send("OPTIONS", {{"Origin", "http://x.test"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(pre.status, 200);
  EXPECT_EQ(h(pre, "access-control-allow-origin"), "*");
  EXPECT_FALSE(h(pre, "access-control-allow-credentials"));
  EXPECT_FALSE(h(pre, "access-control-allow-headers"));  // nothing requested, nothing echoed

  Response simple = a.send("POST", {{"Origin", "http://x.test"}});
  EXPECT_EQ(h(simple, "access-control-allow-origin"), "*");
  EXPECT_FALSE(h(simple, "access-control-allow-credentials"));
  // The wildcard answer is the same for every origin, so caches need not tell origins apart.
  EXPECT_FALSE(h(simple, "vary"));

  // With cookies the origin itself is named.
  Response with_cookie = a.send("GET", {{"Origin", "http://x.test"}, {"Cookie", "a=1"}});
  EXPECT_EQ(h(with_cookie, "access-control-allow-origin"), "http://x.test");
  // Naming the origin makes the answer depend on it, so Vary is back.
  EXPECT_EQ(h(with_cookie, "vary"), "Origin");
}

TEST(Cors, OriginPredicate) {
  CorsOptions o;
  o.origin_allowed = [](std::string_view origin) {
    return origin.rfind("http://127.0.0.1:", 0) == 0 || origin.rfind("http://localhost:", 0) == 0;
  };
  CorsApp a(o);
  Response loop = a.send("OPTIONS", {{"Origin", "http://localhost:3000"}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(loop.status, 200);
  EXPECT_EQ(h(loop, "access-control-allow-origin"), "http://localhost:3000");
  Response far = a.send("OPTIONS", {{"Origin", "http://example.test"}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(far.status, 400);
  Response simple = a.send("GET", {{"Origin", "http://127.0.0.1:5173"}});
  EXPECT_EQ(h(simple, "access-control-allow-origin"), "http://127.0.0.1:5173");
}

}  // namespace
}  // namespace qv::web
