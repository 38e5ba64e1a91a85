// The /app_data access rule and the gate's path classes, as tables of paths.
#include <gtest/gtest.h>

#include "core/app_data/app_data_access.hpp"
#include "core/auth/gate_paths.hpp"

namespace qv::core {
namespace {

// Feeds tables of paths to the /app_data access rule, to the decoder that splits such paths into
// parts, and to the gate's classifiers. The two ids stand for the caller and for another user, so
// a path can lie in the caller's own image folder or in a foreign one. No file or database is set
// up: the expected answers follow from the path text, the caller's id and role, and for the gate
// the HTTP method.
constexpr const char* ME = "0b6e1a52-8f0e-4c1e-9d3b-2a7c5e4f6d10";
constexpr const char* OTHER = "9d3b2a7c-5e4f-4d10-8f0e-0b6e1a524c1e";

struct AccessCase {
  std::string path;
  bool user;   // allowed for ME as a plain user
  bool admin;  // allowed for ME as an administrator
};

// Shared images and exports open only to administrators, fonts and a template's static folder to
// both roles, and a user's own images to that user. A path that could be read in two ways, through
// dot segments, doubled slashes, backslashes or a NUL, is refused for both roles.
TEST(AppDataAccess, DecidesPerRootOwnerAndRole) {
  const std::string mine = std::string("/app_data/images/users/") + ME;
  const std::string theirs = std::string("/app_data/images/users/") + OTHER;
  const std::vector<AccessCase> cases = {
      {mine + "/a.png", true, true},
      {mine + "/sub/a.png", true, true},
      {mine, false, false},                       // no name after the id
      {theirs + "/a.png", false, false},          // administrators get no exception here
      {"/app_data/images/a.png", false, true},
      {"/app_data/exports/deck.pdf", false, true},
      {"/app_data/images", false, false},
      {"/app_data/fonts/Inter.ttf", true, true},
      {"/app_data/templates/t1/static/x.png", true, true},
      {"/app_data/mem0/x", false, false},
      {"/app_data/fastapi.db", false, false},
      {"/static/x.png", false, false},
      {"https://host.example/app_data/fonts/x.woff2?v=3#f", true, true},
      {mine + "/%2e%2e/" + OTHER + "/a.png", false, false},
      {mine + "/%252e%252e/" + OTHER + "/a.png", false, false},  // ".." after two decodings
      {"/app_data/fonts//x.ttf", false, false},
      {"/app_data/fonts/x/", false, false},
      {"/app_data/fonts/a\\b.ttf", false, false},
      {"/app_data/fonts/a%00.ttf", false, false},
      {"/app_data/fonts/./x.ttf", false, false},
      {"", false, false},
  };
  // Each path is judged twice with the same id, so a difference between the two answers comes from
  // the role alone.
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_data_path_authorized(c.path, ME, false), c.user) << c.path;
    EXPECT_EQ(is_app_data_path_authorized(c.path, ME, true), c.admin) << c.path;
  }
}

TEST(AppDataAccess, DecodingStopsAfterEightPasses) {
  // "%2541" decodes to "%41" and then "A": n levels of "%25" need n+1 decodings.
  auto nested = [](int levels) {
    std::string s = "41";
    for (int i = 0; i < levels; ++i) s = "25" + s;
    return "/app_data/fonts/%" + s + ".ttf";
  };
  EXPECT_TRUE(normalized_app_data_parts(nested(7)).has_value());   // 8 decodings reach "A"
  EXPECT_FALSE(normalized_app_data_parts(nested(8)).has_value());  // would still change after 8
  auto parts = normalized_app_data_parts(nested(7));
  ASSERT_TRUE(parts);
  EXPECT_EQ(app_data_url_from_parts(*parts), "/app_data/fonts/A.ttf");
}

// The two answers come from separate functions, and the method matters only to the administrator
// check: a GET under ppt/fonts is open to plain users where a POST or DELETE is not.
struct GateCase {
  std::string method;
  std::string path;
  bool needs_auth;
  bool admin_only;
};

TEST(GatePaths, ClassifyEveryKindOfPath) {
  const std::vector<GateCase> cases = {
      {"GET", "/api/v1/ppt/presentation/all", true, false},
      {"GET", "/api/v1/auth/status", true, false},  // public through its own list, not this rule
      {"GET", "/app_data/fonts/x.woff2", false, false},
      {"GET", "/app_data/templates/t/static/a.png", false, false},
      {"GET", "/app_data/fonts/%2e%2e/images/a.png", true, false},
      {"GET", "/app_data/images/a.png", true, false},
      {"GET", "/app_data", false, false},
      {"GET", "/docs", true, false},
      {"GET", "/openapi.json", true, false},
      {"GET", "/static/icons/a.svg", false, false},
      {"GET", "/presentation", false, false},
      {"GET", "/api/v1/admin/users", true, true},
      {"GET", "/api/v1/ppt/codex/auth/status", true, true},
      {"POST", "/api/v1/ppt/fonts/upload", true, true},
      {"DELETE", "/api/v1/ppt/fonts/x", true, true},
      {"GET", "/api/v1/ppt/fonts/list", true, false},
      {"POST", "/api/v1/ppt/ollama/models/pull", true, true},
      {"GET", "/api/v1/ppt/ollama/models/available", true, false},
  };
  for (const auto& c : cases) {
    // The same text is passed for both arguments, so the "%2e%2e" row arrives encoded in each and
    // must still not pass as a public font.
    EXPECT_EQ(path_requires_auth(c.path, c.path), c.needs_auth) << c.path;
    EXPECT_EQ(is_admin_only_path(c.method, c.path), c.admin_only) << c.method << " " << c.path;
  }
  for (auto p : PUBLIC_AUTH_PATHS) EXPECT_TRUE(is_public_auth_path(p));
  // Sharing the /api/v1/auth/ prefix is not enough to be public; the path has to be on the list.
  EXPECT_FALSE(is_public_auth_path("/api/v1/auth/quorvalen/status"));
}

}  // namespace
}  // namespace qv::core
