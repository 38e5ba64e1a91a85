#include <gtest/gtest.h>

#include "test_http.hpp"
#include "web/app.hpp"

namespace qv::web {
namespace {

Response ok(Request&) { return Response::json(Json::object()); }

TEST(OpenApi, DocumentFromTheRouteTable) {
  Router ppt("/api/v1/ppt");
  Router files("/files", {"Files"});
  Router auth("/api/v1/auth", {"Auth"});
  ppt.include(files);

  Json address = Json::parse(R"({"type":"object","title":"Address","properties":{"city":{"type":"string"}}})");
  Json user_body = Json::parse(R"({"type":"object","title":"UserIn","properties":{
      "name":{"type":"string"},"home":{"$ref":"#/$defs/Address"}},
      "$defs":{"Address":{"type":"object","title":"Address","properties":{"city":{"type":"string"}}}}})");
  // Another schema also calls its nested record "Address", but it is a different one.
  Json other_body = Json::parse(R"({"type":"object","title":"Shipment","properties":{
      "to":{"$ref":"#/$defs/Address"}},
      "$defs":{"Address":{"type":"object","title":"Address","properties":{"zip":{"type":"integer"}}}}})");

  files.post("/upload", ok, RouteDoc{.summary = "Upload Files", .request_body_schema = Json::parse(
      R"({"type":"object","properties":{"files":{"type":"array","items":{"type":"string","format":"binary"}}}})"),
      .request_body_content_type = "multipart/form-data"});
  files.get("/{file_id}", ok, RouteDoc{.summary = "Get File", .response_schema = address,
      .query_params = {QueryParamDoc{.name = "limit", .schema = Json{{"type", "integer"}}}}});
  auth.post("/users", ok, RouteDoc{.summary = "Create User", .request_body_schema = user_body});
  auth.post("/ship", ok, RouteDoc{.operation_id = "ship_it", .request_body_schema = other_body});
  auth.get("/hidden", ok, RouteDoc{.include_in_schema = false});
  auth.del("/session", ok, RouteDoc{.summary = "Sign Out", .success_status = 204});

  App app;
  app.include(ppt);
  app.include(auth);
  app.freeze();
  Json doc = app.openapi();

  EXPECT_EQ(doc["openapi"], "3.1.0");
  EXPECT_EQ(doc["info"], Json::parse(R"({"title":"Quorvalen","version":"1.0.0"})"));
  EXPECT_EQ(doc["tags"], Json::parse(R"([{"name":"Files"},{"name":"Auth"}])"));
  const Json& paths = doc["paths"];
  EXPECT_FALSE(paths.contains("/api/v1/auth/hidden"));
  EXPECT_FALSE(paths.contains("/openapi.json"));

  const Json& get_file = paths["/api/v1/ppt/files/{file_id}"]["get"];
  EXPECT_EQ(get_file["tags"], Json::array({"Files"}));
  EXPECT_EQ(get_file["operationId"], "get_file_api_v1_ppt_files__file_id__get");
  EXPECT_EQ(get_file["parameters"], Json::parse(R"([
      {"name":"file_id","in":"path","required":true,"schema":{"type":"string","title":"File Id"}},
      {"name":"limit","in":"query","required":false,"schema":{"type":"integer","title":"Limit"}}])"));
  EXPECT_EQ(get_file["responses"]["200"]["content"]["application/json"]["schema"]["$ref"],
            "#/components/schemas/Address");
  EXPECT_TRUE(get_file["responses"].contains("422"));

  const Json& upload = paths["/api/v1/ppt/files/upload"]["post"];
  EXPECT_EQ(upload["requestBody"]["content"]["multipart/form-data"]["schema"]["$ref"],
            "#/components/schemas/Body_upload_files_api_v1_ppt_files_upload_post");

  const Json& schemas = doc["components"]["schemas"];
  EXPECT_EQ(paths["/api/v1/auth/users"]["post"]["requestBody"]["content"]["application/json"]["schema"]["$ref"],
            "#/components/schemas/UserIn");
  EXPECT_EQ(schemas["UserIn"]["properties"]["home"]["$ref"], "#/components/schemas/Address");
  EXPECT_FALSE(schemas["UserIn"].contains("$defs"));
  // The different "Address" got a name of its own, and Shipment points at it.
  EXPECT_EQ(schemas["Shipment"]["properties"]["to"]["$ref"], "#/components/schemas/Address2");
  EXPECT_EQ(schemas["Address2"]["properties"]["zip"]["type"], "integer");
  EXPECT_EQ(schemas["Address"]["properties"]["city"]["type"], "string");
  EXPECT_EQ(paths["/api/v1/auth/ship"]["post"]["operationId"], "ship_it");
  EXPECT_EQ(paths["/api/v1/auth/ship"]["post"]["summary"], "Ship It");
  EXPECT_TRUE(schemas.contains("HTTPValidationError"));
  EXPECT_TRUE(schemas.contains("ValidationError"));

  const Json& sign_out = paths["/api/v1/auth/session"]["delete"];
  EXPECT_FALSE(sign_out["responses"]["204"].contains("content"));
  EXPECT_FALSE(sign_out["responses"].contains("422"));

  // Components are listed by name.
  std::vector<std::string> names;
  for (auto it = schemas.begin(); it != schemas.end(); ++it) names.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(DocsPages, ServedLocallyWithoutOutsideUrls) {
  Router r("/api");
  r.get("/x", ok, RouteDoc{.summary = "X"});
  App app;
  app.include(r);
  test::RunningServer server(app);
  auto port = server.port();

  auto document = test::fetch(port, "GET", "/openapi.json");
  EXPECT_EQ(document.status, 200);
  EXPECT_EQ(document.header("content-type"), "application/json");
  EXPECT_EQ(Json::parse(document.body)["paths"].size(), 1u);

  for (const char* page : {"/docs", "/redoc"}) {
    auto html = test::fetch(port, "GET", page);
    EXPECT_EQ(html.status, 200);
    EXPECT_EQ(html.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(html.body.find("http://"), std::string::npos) << page;
    EXPECT_EQ(html.body.find("https://"), std::string::npos) << page;
    EXPECT_NE(html.body.find("/openapi.json"), std::string::npos);
  }
  auto unknown = test::fetch(port, "GET", "/docs-assets/swagger-ui/../../package.json");
  EXPECT_EQ(unknown.status, 404);

  std::error_code ec;
  if (!std::filesystem::is_directory(default_docs_assets_dir() / "swagger-ui-dist", ec)) {
    GTEST_SKIP() << "web_assets/node_modules is not installed (scripts/setup installs it)";
  }
  for (const char* asset : {"/docs-assets/swagger-ui/swagger-ui-bundle.js", "/docs-assets/swagger-ui/swagger-ui.css",
                            "/docs-assets/redoc/redoc.standalone.js"}) {
    auto a = test::fetch(port, "GET", asset);
    EXPECT_EQ(a.status, 200) << asset;
    EXPECT_GT(a.body.size(), 10000u) << asset;
  }
}

}  // namespace
}  // namespace qv::web
