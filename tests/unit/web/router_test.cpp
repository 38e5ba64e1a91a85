/*
 * Checks how routers are flattened into one route table and how a request path is matched against
 * it. The table tests build it from a tree of routers and ask for matches directly, without
 * running a handler. The last test goes through App::handle, where a match runs the handler and a
 * miss becomes a JSON error answer.
 */
#include <gtest/gtest.h>

#include "web/app.hpp"
#include "web/router.hpp"

namespace qv::web {
namespace {

// Answers with its own name and the path parameters, so the body shows which route ran. The name
// is captured by value because the handler outlives this call.
Handler named(std::string name) {
  return [name](Request& r) {
    Json params = Json::object();
    for (auto& [k, v] : r.path_params) params[k] = v;
    return Response::json(Json{{"route", name}, {"params", params}});
  };
}

TEST(RouteTable, MatchesInTreeOrderWithParams) {
  Router root;
  Router users("/users", {"Users"});
  Router admin("/admin", {"Admin"});
  // Included before it has routes. Those added afterwards take this place in the order, ahead of
  // routes added to the root later.
  root.include(users);
  // Must come before "/{user_id}", which would match "me" as well; the first match wins.
  users.get("/me", named("me"));
  users.get("/{user_id}", named("user"));
  // A path parameter may span several segments and, unlike an ordinary one, may be empty:
  // "/users/42/files/" matches with an empty rest.
  users.get("/{user_id}/files/{rest:path}", named("files"));
  users.post("/{user_id}", named("update"));
  root.include(admin);
  // "/" and "" are two different routes here, "/admin/" and "/admin". Neither stands in for the
  // other.
  admin.get("/", named("admin-root"));
  admin.get("", named("admin-bare"));
  // Added to the root after the included routers: it comes after them.
  root.get("/users/{x}", named("late"));

  RouteTable t;
  t.build({&root});

  struct Case {
    const char* method;
    const char* path;
    RouteMatch::Kind kind;
    const char* route;  // template of the route found
  };
  const Case cases[] = {
      {"GET", "/users/me", RouteMatch::Kind::Found, "/users/me"},
      {"GET", "/users/42", RouteMatch::Kind::Found, "/users/{user_id}"},
      {"POST", "/users/42", RouteMatch::Kind::Found, "/users/{user_id}"},
      {"GET", "/users/42/files/a/b.txt", RouteMatch::Kind::Found, "/users/{user_id}/files/{rest:path}"},
      {"GET", "/users/42/files/", RouteMatch::Kind::Found, "/users/{user_id}/files/{rest:path}"},
      {"GET", "/users/42/files", RouteMatch::Kind::NotFound, nullptr},
      {"GET", "/users/", RouteMatch::Kind::NotFound, nullptr},   // a parameter is never empty
      {"GET", "/users/42/", RouteMatch::Kind::NotFound, nullptr},  // no trailing-slash magic
      {"GET", "/admin/", RouteMatch::Kind::Found, "/admin/"},
      {"GET", "/admin", RouteMatch::Kind::Found, "/admin"},
      {"DELETE", "/users/42", RouteMatch::Kind::MethodNotAllowed, nullptr},
      {"HEAD", "/users/me", RouteMatch::Kind::MethodNotAllowed, nullptr},
      {"GET", "/nothing", RouteMatch::Kind::NotFound, nullptr},
      {"GET", "", RouteMatch::Kind::NotFound, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    RouteMatch m = t.match(c.method, c.path);
    EXPECT_EQ(m.kind, c.kind);
    if (c.route) {
      ASSERT_NE(m.route, nullptr);
      EXPECT_EQ(m.route->path, c.route);
    }
  }

  RouteMatch files = t.match("GET", "/users/7/files/x/y");
  ASSERT_EQ(files.params.size(), 2u);
  // Parameters are listed in the order they have in the template.
  EXPECT_EQ(files.params[0], (std::pair<std::string, std::string>{"user_id", "7"}));
  EXPECT_EQ(files.params[1], (std::pair<std::string, std::string>{"rest", "x/y"}));

  RouteMatch not_allowed = t.match("DELETE", "/users/42");
  // Two GET templates and one POST template fit this path, yet each method is named once.
  EXPECT_EQ(not_allowed.allow, "GET, POST");

  // Tags accumulate from the outer router inwards; the tag list follows inclusion order.
  EXPECT_EQ(t.tags(), (std::vector<std::string>{"Users", "Admin"}));
  EXPECT_EQ(t.routes().back().path, "/users/{x}");
}

TEST(RouteTable, NestedPrefixesAndTags) {
  Router outer("/api", {"Outer"});
  Router inner("/inner", {"Inner"});
  outer.include(inner);
  inner.get("/x", named("x"));
  RouteTable t;
  t.build({&outer});
  ASSERT_EQ(t.routes().size(), 1u);
  EXPECT_EQ(t.routes()[0].path, "/api/inner/x");
  EXPECT_EQ(t.routes()[0].tags, (std::vector<std::string>{"Outer", "Inner"}));
}

TEST(RouteTable, BadTemplatesAreRefused) {
  // In order: no leading slash, a brace left open, a parameter that does not fill its segment, an
  // unknown converter, and a path parameter that is not last.
  for (const char* bad : {"no-slash", "/a/{x", "/a/b{x}", "/a/{x:int}", "/a/{p:path}/b"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(compile_template(bad), std::invalid_argument);
  }
  EXPECT_THROW(Router("/trailing/"), std::invalid_argument);
}

TEST(AppRouting, NotFoundAndMethodNotAllowedAnswers) {
  App app;
  Router r("/things");
  r.get("/{id}", named("thing"));
  app.include(r);
  app.freeze();

  // The path is percent-decoded before the handler sees it: %41 is "A", so the id becomes "Ab".
  // The query string takes no part in matching.
  Request a = Request::from_target("GET", "/things/%41b?x=1");
  Response ok = app.handle(a);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"route":"thing","params":{"id":"Ab"}})");
  EXPECT_EQ(a.query("x"), "1");

  Request b = Request::from_target("GET", "/missing");
  Response nf = app.handle(b);
  EXPECT_EQ(nf.status, 404);
  EXPECT_EQ(nf.body, R"({"detail":"Not Found"})");
  EXPECT_EQ(nf.header("content-type"), "application/json");

  Request c = Request::from_target("PUT", "/things/1");
  Response na = app.handle(c);
  EXPECT_EQ(na.status, 405);
  EXPECT_EQ(na.body, R"({"detail":"Method Not Allowed"})");
  // A 405 names the methods the path does accept.
  EXPECT_EQ(na.header("allow"), "GET");
}

}  // namespace
}  // namespace qv::web
