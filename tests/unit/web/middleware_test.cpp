/*
 * Drives App with requests built in memory and checks the order in which middlewares run, how
 * exceptions from routes and middlewares become answers, and which failures share a request id
 * with the log. The App tests include their routes and add their middlewares before freeze, and
 * call handle after it. The later tests use the pieces directly: the JSON syntax check with its
 * positions, the body reader on Request, query and cookie parsing, and Set-Cookie output.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "records/errors.hpp"
#include "web/app.hpp"
#include "web/http_error.hpp"
#include "web/json_body.hpp"
#include "web/log.hpp"

namespace qv::web {
namespace {

TEST(Middleware, FirstAddedIsOutermost) {
  App app;
  Router r;
  std::vector<std::string> trace;
  r.get("/x", [&](Request&) {
    trace.push_back("handler");
    return Response::text(200, "ok");
  });
  app.include(r);
  for (std::string name : {"a", "b", "c"}) {
    // The name is captured by value because the middleware outlives the loop variable; trace is
    // shared by reference, so all of them write to one list.
    app.add_middleware([&trace, name](Request& req, const Next& next) {
      trace.push_back(name + ">");
      Response res = next(req);
      trace.push_back("<" + name);
      // Headers are added on the way out, after next has returned, so the innermost middleware
      // adds first and x-order reads c, b, a.
      res.headers.add("x-order", name);
      return res;
    });
  }
  app.freeze();
  Request req = Request::from_target("GET", "/x");
  Response res = app.handle(req);
  EXPECT_EQ(trace, (std::vector<std::string>{"a>", "b>", "c>", "handler", "<c", "<b", "<a"}));
  EXPECT_EQ(res.headers.get_all("x-order"), (std::vector<std::string_view>{"c", "b", "a"}));
}

TEST(Middleware, RouteErrorsAreAnswersInsideTheChain) {
  App app;
  Router r;
  r.get("/http", [](Request&) -> Response {
    throw HttpError(409, Json{{"code", "busy"}}, {{"retry-after", "3"}});
  });
  // The entry's location is just name. An error thrown as it is gets body put in front, giving
  // ["body","name"], and its null context is left out of the answer.
  r.get("/validation", [](Request&) -> Response {
    throw records::ValidationError({records::ErrorEntry{"missing", Json::array({"name"}), "Field required",
                                                        Json::object(), nullptr}});
  });
  r.get("/query", [](Request&) -> Response {
    records::ValidationError e({records::ErrorEntry{"int_parsing", Json::array({"limit"}),
                                                    "Input should be a valid integer", "x",
                                                    Json{{"error", "bad"}}}});
    // Names the place the input came from, so the location becomes ["query","limit"] instead of
    // starting with body.
    raise_validation(e, "query");
  });
  r.get("/boom", [](Request&) -> Response { throw std::runtime_error("secret internals"); });
  app.include(r);
  std::vector<int> seen;
  // Records what a middleware sees of each failure. HttpError and validation errors have already
  // become responses when next returns, whereas the runtime_error arrives as an exception.
  app.add_middleware([&seen](Request& req, const Next& next) {
    try {
      Response res = next(req);
      seen.push_back(res.status);
      return res;
    } catch (...) {
      seen.push_back(-1);  // an unexpected error passes through middlewares
      // The exception has to travel on, because the 500 answer is made outside this middleware.
      throw;
    }
  });
  app.freeze();

  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"/http", 409, R"({"detail":{"code":"busy"}})"},
      {"/validation", 422,
       R"({"detail":[{"type":"missing","loc":["body","name"],"msg":"Field required","input":{}}]})"},
      {"/query", 422,
       R"({"detail":[{"type":"int_parsing","loc":["query","limit"],"msg":"Input should be a valid integer","input":"x","ctx":{"error":"bad"}}]})"},
      {"/boom", 500, R"({"detail":"Internal Server Error","request_id":"<id>"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Request req = Request::from_target("GET", c.path);
    Response res = app.handle(req);
    EXPECT_EQ(res.status, c.status);
    std::string body = c.body;
    // The id belongs to the request, so it is filled into the expected text once the request
    // exists; 4 is the length of the placeholder.
    if (const auto at = body.find("<id>"); at != std::string::npos) body.replace(at, 4, req.id());
    EXPECT_EQ(res.body, body);
  }
  // Compared before the extra request below, which passes through the same middleware and would
  // append another 409.
  EXPECT_EQ(seen, (std::vector<int>{409, 422, 422, -1}));
  Request req = Request::from_target("GET", "/http");
  EXPECT_EQ(app.handle(req).header("retry-after"), "3");
}

// Every answer of the server's own failure names an id, in a header and beside its detail, and
// its log line names the same id; other answers are left alone.
TEST(Middleware, ServerFailuresCarryTheRequestIdOfTheirLogLine) {
  App app;
  Router r;
  r.get("/boom", [](Request&) -> Response { throw std::runtime_error("disk on fire"); });
  r.get("/upstream", [](Request&) -> Response { throw HttpError(502, "The model service failed"); });
  r.get("/list", [](Request&) -> Response { throw HttpError(500, Json::array({"a", "b"})); });
  r.get("/text", [](Request&) { return Response::text(503, "later"); });
  r.get("/missing", [](Request&) -> Response { throw HttpError(404, "Presentation not found"); });
  app.include(r);
  app.freeze();

  std::ostringstream log_text;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text);
  // Prints the bare message, so the id and path looked for below must be in the message text
  // itself.
  sink->set_pattern("%v");
  web_log().sinks().push_back(sink);
  struct Case {
    const char* path;
    int status;
    Json detail;  // null: the body is not a detail object
  };
  const Case cases[] = {
      {"/boom", 500, "Internal Server Error"},
      {"/upstream", 502, "The model service failed"},
      {"/list", 500, Json::array({"a", "b"})},
      {"/text", 503, nullptr},
  };
  std::set<std::string> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Request req = Request::from_target("GET", c.path);
    Response res = app.handle(req);
    EXPECT_EQ(res.status, c.status);
    // A missing header turns into an empty string, which then fails the length check instead of
    // being dereferenced.
    const std::string id(res.header("x-request-id").value_or(""));
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id, req.id());
    ids.insert(id);
    if (!c.detail.is_null()) {
      // The id sits beside detail, not inside it, so a detail that is an array keeps its shape.
      EXPECT_EQ(Json::parse(res.body), (Json{{"detail", c.detail}, {"request_id", id}}));
    } else {
      // A plain text answer keeps its body, and the id travels in the header alone.
      EXPECT_EQ(res.body, "later");
    }
    // The line that names the failure names the id.
    bool logged = false;
    // The log text grows from case to case, so a line counts only if it holds both this request's
    // id and its path.
    std::istringstream lines(log_text.str());
    for (std::string line; std::getline(lines, line);)
      logged = logged || (line.find(id) != std::string::npos && line.find(c.path) != std::string::npos);
    EXPECT_TRUE(logged) << log_text.str();
  }
  EXPECT_NE(log_text.str().find("disk on fire"), std::string::npos);  // the cause is in the log, not the answer
  // Four failing requests, four different ids.
  EXPECT_EQ(ids.size(), 4u);
  Request missing = Request::from_target("GET", "/missing");
  const Response not_found = app.handle(missing);
  EXPECT_FALSE(not_found.header("x-request-id"));
  EXPECT_EQ(not_found.body, R"({"detail":"Presentation not found"})");
  // The sink writes to log_text, a local of this test, so it must leave the shared logger before
  // that stream is destroyed.
  web_log().sinks().pop_back();
}

TEST(Middleware, ErrorThrownByAMiddlewareIsAnswered) {
  App app;
  Router r;
  r.get("/x", [](Request&) { return Response::text(200, "ok"); });
  app.include(r);
  // Added first, so it runs outermost: its 401 is thrown before next is called and neither the
  // second middleware nor the route runs.
  app.add_middleware([](Request& req, const Next& next) -> Response {
    if (!req.header("authorization")) throw HttpError(401, "Not authenticated");
    req.state["user"] = std::string("ann");
    return next(req);
  });
  app.add_middleware([](Request& req, const Next& next) {
    Response res = next(req);
    // The value is dereferenced without a check. That holds because the outer middleware stores
    // user before it calls next, and a request it refuses never gets here.
    res.headers.add("x-user", *req.state_get<std::string>("user"));
    return res;
  });
  app.freeze();
  Request anon = Request::from_target("GET", "/x");
  Response denied = app.handle(anon);
  EXPECT_EQ(denied.status, 401);
  EXPECT_EQ(denied.body, R"({"detail":"Not authenticated"})");
  Request known = Request::from_target("GET", "/x");
  known.headers.add("Authorization", "Bearer t");
  EXPECT_EQ(app.handle(known).header("x-user"), "ann");
}

TEST(JsonBody, SyntaxErrorsReportPositionAndMessage) {
  // Messages and character positions as the API's clients have always received them.
  struct Case {
    const char* text;
    std::size_t pos;
    const char* msg;
  };
  const Case cases[] = {
      {"{", 1, "Expecting property name enclosed in double quotes"},
      {"{\"a\":1,}", 7, "Expecting property name enclosed in double quotes"},
      {"[1,]", 3, "Expecting value"},
      {"[1 2]", 3, "Expecting ',' delimiter"},
      {"{\"a\" 1}", 5, "Expecting ':' delimiter"},
      {"\"abc", 0, "Unterminated string starting at"},
      {"\"a\\qb\"", 2, "Invalid \\escape"},
      {"\"\\u12\"", 2, "Invalid \\uXXXX escape"},
      {"tru", 0, "Expecting value"},
      {"{\"a\":1} x", 8, "Extra data"},
      {"01", 1, "Extra data"},
      {"\"a\x01\"", 2, "Invalid control character at"},
      {"  ", 2, "Expecting value"},
      {"{\"\xC3\xA9\":1,}", 7, "Expecting property name enclosed in double quotes"},
      {"{\"a\":1", 6, "Expecting ',' delimiter"},
      {"{\"a\":[1,{\"b\":}]}", 13, "Expecting value"},
      {"[] ]", 3, "Extra data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto err = find_json_syntax_error(c.text);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->position, c.pos);
    EXPECT_EQ(err->message, c.msg);
  }
  for (const char* ok : {"{}", " [1, 2.5e3, -0, \"x\\n\\u00e9\", true, null, {\"a\": []}] ", "\"\""}) {
    EXPECT_FALSE(find_json_syntax_error(ok).has_value()) << ok;
  }
  // Nesting is checked without recursion, and refused one level beyond the limit, at the
  // bracket that opens it: the body never becomes a value that later walks would recurse into.
  const std::string too_deep = "Arrays and objects nested deeper than 256 levels at";
  // Exactly 256 levels are still accepted; the first case below adds one more and is refused at
  // index 256, the 257th bracket.
  EXPECT_FALSE(find_json_syntax_error(std::string(256, '[') + std::string(256, ']')).has_value());
  const struct {
    std::string text;
    // The object case counts its brace as level 1 and has six characters before the first bracket,
    // so level 257 is the 256th bracket, at 6 + 255 = 261. In the last case each level is five
    // characters long, so level 257 opens at 256 * 5. Texts that are never closed give the same
    // error, as the limit is met before their end.
    std::size_t pos;
  } deep_cases[] = {
      {std::string(257, '[') + std::string(257, ']'), 256},
      {std::string(200000, '['), 256},
      {"{\"p\": " + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}", 261},
      {[] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += "{\"\u00e9\":";  // positions count characters
         return s;
       }(), 256 * 5},
  };
  for (const auto& c : deep_cases) {
    auto err = find_json_syntax_error(c.text);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, too_deep);
    EXPECT_EQ(err->position, c.pos);
  }
}

TEST(JsonBody, RequestBodyErrorsAndEmptyBody) {
  Request r = Request::from_target("POST", "/x");
  r.body = "{\"a\":}";
  try {
    r.json_body();
    // Reached only if json_body returns normally, so a missing exception cannot pass unnoticed.
    FAIL() << "no error";
  } catch (const RequestValidationError& e) {
    EXPECT_EQ(e.detail.dump(),
              R"([{"type":"json_invalid","loc":["body",5],"msg":"JSON decode error","input":{},"ctx":{"error":"Expecting value"}}])");
  }
  r.body.clear();
  // An empty body reads as null and is no syntax error. Assigning r.body and asking again gives
  // the new content, so the same request serves for each step.
  EXPECT_TRUE(r.json_body().is_null());
  r.body = "\xEF\xBB\xBF{\"k\": [1]}";
  // The three bytes of the UTF-8 byte order mark in front of the text are skipped.
  EXPECT_EQ(r.json_body()["k"][0], 1);
  r.body = "\"\xFF\"";  // well-formed text, but not UTF-8
  EXPECT_THROW(r.json_body(), HttpError);
}

TEST(RequestParts, QueryCookiesAndHeaders) {
  Request r = Request::from_target("GET", "/a%20b/c?x=1&y=&x=2&z&sp=a+b%26c&bad=%zz");
  EXPECT_EQ(r.path, "/a b/c");
  EXPECT_EQ(r.raw_path, "/a%20b/c");
  EXPECT_EQ(r.query("x"), "1");
  // query gives the first of the repeated values, query_all gives them all in order.
  EXPECT_EQ(r.query_all("x"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(r.query("y"), "");
  EXPECT_EQ(r.query("z"), "");
  // The pair is split off before decoding, so %26 becomes an & inside the value and does not start
  // a new parameter; the plus sign becomes a space.
  EXPECT_EQ(r.query("sp"), "a b&c");
  // An escape that is not hexadecimal stays as it was written and raises no error.
  EXPECT_EQ(r.query("bad"), "%zz");
  // An absent name gives no value, unlike y and z, which are present with an empty one.
  EXPECT_FALSE(r.query("nope"));
  r.headers.add("Cookie", "session=abc; theme=\"dark\\073x\"; flag");
  r.headers.add("X-Mixed-Case", "v");
  EXPECT_EQ(r.cookie("session"), "abc");
  // The surrounding quotes are dropped and the octal escape \073 is decoded to a semicolon, which
  // could not stand unescaped because it separates cookies.
  EXPECT_EQ(r.cookie("theme"), "dark;x");
  // A piece without an equals sign is kept as a value under the empty name.
  EXPECT_EQ(r.cookie(""), "flag");
  EXPECT_EQ(r.header("x-mixed-case"), "v");
}

TEST(ResponseParts, CookiesAndJson) {
  Response r = Response::json(201, Json{{"name", "Zoë"}, {"n", 1.0}});
  // Compact output that keeps the .0, so a floating-point number does not turn into an integer.
  EXPECT_EQ(r.body, "{\"name\":\"Zoë\",\"n\":1.0}");
  CookieOptions session;
  session.max_age = 60;
  session.httponly = true;
  r.set_cookie("session", "abc", session);
  r.set_cookie("odd", "a b;c");
  r.delete_cookie("old");
  auto cookies = r.headers.get_all("set-cookie");
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[0], "session=abc; HttpOnly; Max-Age=60; Path=/; SameSite=lax");
  // A space or semicolon makes the value quoted, with the semicolon written as \073, the form that
  // the cookie reader undoes. Path and SameSite appear even though no options were given.
  EXPECT_EQ(cookies[1], "odd=\"a b\\073c\"; Path=/; SameSite=lax");
  // The 16 characters end just after expires=, so the date itself is not compared; the next check
  // picks up again at GMT.
  EXPECT_EQ(cookies[2].substr(0, 16), "old=\"\"; expires=");
  EXPECT_NE(cookies[2].find("GMT; Max-Age=0; Path=/"), std::string_view::npos);
  EXPECT_EQ(http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

}  // namespace
}  // namespace qv::web
