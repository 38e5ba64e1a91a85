/*
 * Checks the OpenAPI document that an application generates from its routes, and the documentation
 * pages served next to it. The document tests describe routes through RouteDoc, include the
 * routers in an App, freeze it and then read the resulting JSON piece by piece. Much of the
 * checking is about schemas: local definitions move into one shared list of components, equal ones
 * are shared, and different ones with the same title get separate names. The pages are fetched
 * from a running server, and the checks on their script and style files are skipped when those are
 * not installed.
 */
#include <gtest/gtest.h>

#include "test_http.hpp"
#include "web/app.hpp"

namespace qv::web {
namespace {

Response ok(Request&) { return Response::json(Json::object()); }

// Covers paths, tags, operation ids, parameters, request bodies, answers and components in one
// document, since names given to one route's schemas depend on what other routes have already
// used.
TEST(OpenApi, DocumentFromTheRouteTable) {
  Router ppt("/api/v1/ppt");
  Router files("/files", {"Files"});
  Router auth("/api/v1/auth", {"Auth"});
  // The router is included while still empty, and its routes are added further down. They must
  // still show up under /api/v1/ppt/files, so including a router may not take a snapshot of its
  // routes.
  ppt.include(files);

  // Has the same content as the "Address" nested in user_body, so both must end up as one
  // component.
  Json address = Json::parse(R"({"type":"object","title":"Address","properties":{"city":{"type":"string"}}})");
  Json user_body = Json::parse(R"({"type":"object","title":"UserIn","properties":{
      "name":{"type":"string"},"home":{"$ref":"#/$defs/Address"}},
      "$defs":{"Address":{"type":"object","title":"Address","properties":{"city":{"type":"string"}}}}})");
  // Another schema also calls its nested record "Address", but it is a different one.
  Json other_body = Json::parse(R"({"type":"object","title":"Shipment","properties":{
      "to":{"$ref":"#/$defs/Address"}},
      "$defs":{"Address":{"type":"object","title":"Address","properties":{"zip":{"type":"integer"}}}}})");

  // This body schema has no title, so its component name is built from the operation instead:
  // "Body_" followed by the operation id.
  files.post("/upload", ok, RouteDoc{.summary = "Upload Files", .request_body_schema = Json::parse(
      R"({"type":"object","properties":{"files":{"type":"array","items":{"type":"string","format":"binary"}}}})"),
      .request_body_content_type = "multipart/form-data"});
  files.get("/{file_id}", ok, RouteDoc{.summary = "Get File", .response_schema = address,
      .query_params = {QueryParamDoc{.name = "limit", .schema = Json{{"type", "integer"}}}}});
  auth.post("/users", ok, RouteDoc{.summary = "Create User", .request_body_schema = user_body});
  auth.post("/ship", ok, RouteDoc{.operation_id = "ship_it", .request_body_schema = other_body});
  // Left out of the document, although it is registered like the others.
  auth.get("/hidden", ok, RouteDoc{.include_in_schema = false});
  auth.del("/session", ok, RouteDoc{.summary = "Sign Out", .success_status = 204});
  // A second success answer: its own status, description and schema beside the main one.
  auth.post("/poll", ok, RouteDoc{.summary = "Poll", .response_schema = address,
      .other_successes = {{.status = 202, .description = "Not yet", .schema = Json::parse(
                              R"({"type":"object","title":"Pending","properties":{"status":{"const":"pending"}}})")},
                          {.status = 204, .description = "Gone"}}});

  App app;
  app.include(ppt);
  app.include(auth);
  // The document is read after freeze(), when no more routes are added.
  app.freeze();
  Json doc = app.openapi();

  EXPECT_EQ(doc["openapi"], "3.1.0");
  EXPECT_EQ(doc["info"], Json::parse(R"({"title":"Quorvalen","version":"1.0.0"})"));
  // Tags come in the order the routers were included. The ppt router has no tag and adds none.
  EXPECT_EQ(doc["tags"], Json::parse(R"([{"name":"Files"},{"name":"Auth"}])"));
  const Json& paths = doc["paths"];
  EXPECT_FALSE(paths.contains("/api/v1/auth/hidden"));
  // The route that serves the document is not listed in it.
  EXPECT_FALSE(paths.contains("/openapi.json"));

  const Json& get_file = paths["/api/v1/ppt/files/{file_id}"]["get"];
  EXPECT_EQ(get_file["tags"], Json::array({"Files"}));
  // Built from the summary, the full path and the method, with each character that is not a letter
  // or digit turned into an underscore. That is why "/{file_id}" leaves two underscores in front
  // and, together with the one before "get", two behind.
  EXPECT_EQ(get_file["operationId"], "get_file_api_v1_ppt_files__file_id__get");
  // The path parameter comes from the template without being declared, is always required and
  // stands before the declared query parameter. Titles are made from the names, so file_id becomes
  // "File Id".
  EXPECT_EQ(get_file["parameters"], Json::parse(R"([
      {"name":"file_id","in":"path","required":true,"schema":{"type":"string","title":"File Id"}},
      {"name":"limit","in":"query","required":false,"schema":{"type":"integer","title":"Limit"}}])"));
  EXPECT_EQ(get_file["responses"]["200"]["content"]["application/json"]["schema"]["$ref"],
            "#/components/schemas/Address");
  // The route takes input that can fail validation, so 422 is documented without being asked for.
  // The sign-out route below takes none and must not have it.
  EXPECT_TRUE(get_file["responses"].contains("422"));

  const Json& upload = paths["/api/v1/ppt/files/upload"]["post"];
  EXPECT_EQ(upload["requestBody"]["content"]["multipart/form-data"]["schema"]["$ref"],
            "#/components/schemas/Body_upload_files_api_v1_ppt_files_upload_post");

  const Json& schemas = doc["components"]["schemas"];
  EXPECT_EQ(paths["/api/v1/auth/users"]["post"]["requestBody"]["content"]["application/json"]["schema"]["$ref"],
            "#/components/schemas/UserIn");
  // The reference pointed into the schema's own $defs and now points to the shared list. The $defs
  // block itself must be gone, or the definition would exist twice.
  EXPECT_EQ(schemas["UserIn"]["properties"]["home"]["$ref"], "#/components/schemas/Address");
  EXPECT_FALSE(schemas["UserIn"].contains("$defs"));
  // The different "Address" got a name of its own, and Shipment points at it.
  EXPECT_EQ(schemas["Shipment"]["properties"]["to"]["$ref"], "#/components/schemas/Address2");
  EXPECT_EQ(schemas["Address2"]["properties"]["zip"]["type"], "integer");
  EXPECT_EQ(schemas["Address"]["properties"]["city"]["type"], "string");
  // An explicit operation id is used as it stands, and as no summary was given, the title is
  // derived from it: ship_it becomes "Ship It".
  EXPECT_EQ(paths["/api/v1/auth/ship"]["post"]["operationId"], "ship_it");
  EXPECT_EQ(paths["/api/v1/auth/ship"]["post"]["summary"], "Ship It");
  EXPECT_TRUE(schemas.contains("HTTPValidationError"));
  EXPECT_TRUE(schemas.contains("ValidationError"));

  const Json& sign_out = paths["/api/v1/auth/session"]["delete"];
  // A 204 answer has no body, so no content may be described for it.
  EXPECT_FALSE(sign_out["responses"]["204"].contains("content"));
  EXPECT_FALSE(sign_out["responses"].contains("422"));

  const Json& poll = paths["/api/v1/auth/poll"]["post"]["responses"];
  EXPECT_EQ(poll["200"]["content"]["application/json"]["schema"]["$ref"], "#/components/schemas/Address");
  EXPECT_EQ(poll["202"]["description"], "Not yet");
  EXPECT_EQ(poll["202"]["content"]["application/json"]["schema"]["$ref"], "#/components/schemas/Pending");
  EXPECT_EQ(schemas["Pending"]["properties"]["status"]["const"], "pending");
  // Compares the whole object: an extra answer without a schema carries its description and
  // nothing more.
  EXPECT_EQ(poll["204"], Json::parse(R"({"description":"Gone"})"));

  // Components are listed by name.
  std::vector<std::string> names;
  // Json keeps keys in the order they were inserted, so this checks the order in the document
  // itself and not one made by the container.
  for (auto it = schemas.begin(); it != schemas.end(); ++it) names.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// The pages must work without reaching other hosts, so their HTML may not contain an absolute URL,
// while it still has to point at the local document.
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
  // Just the one application route is counted; the documentation routes do not list themselves.
  EXPECT_EQ(Json::parse(document.body)["paths"].size(), 1u);

  for (const char* page : {"/docs", "/redoc"}) {
    auto html = test::fetch(port, "GET", page);
    EXPECT_EQ(html.status, 200);
    EXPECT_EQ(html.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(html.body.find("http://"), std::string::npos) << page;
    EXPECT_EQ(html.body.find("https://"), std::string::npos) << page;
    EXPECT_NE(html.body.find("/openapi.json"), std::string::npos);
  }
  // Dot segments that would lead out of the asset directory end in a plain 404.
  auto unknown = test::fetch(port, "GET", "/docs-assets/swagger-ui/../../package.json");
  EXPECT_EQ(unknown.status, 404);

  std::error_code ec;
  // The error_code overload reports a missing directory as false instead of throwing. The checks
  // above have already run by then; what gets skipped is the fetching of the real assets.
  if (!std::filesystem::is_directory(default_docs_assets_dir() / "swagger-ui-dist", ec)) {
    GTEST_SKIP() << "web_assets/node_modules is not installed (scripts/setup installs it)";
  }
  for (const char* asset : {"/docs-assets/swagger-ui/swagger-ui-bundle.js", "/docs-assets/swagger-ui/swagger-ui.css",
                            "/docs-assets/redoc/redoc.standalone.js"}) {
    auto a = test::fetch(port, "GET", asset);
    EXPECT_EQ(a.status, 200) << asset;
    // The size tells a real bundle from a short error or placeholder text that also came with
    // status 200.
    EXPECT_GT(a.body.size(), 10000u) << asset;
  }
}

}  // namespace
}  // namespace qv::web

namespace qv::web {
namespace {

Response answer(Request&) { return Response::json(Json::object()); }

// Two subjects share one document: references inside a discriminator mapping must follow renamed
// components, and each operation must state who may call it and which refusals it can give.
TEST(OpenApi, MappingsResolveAndEachOperationNamesItsCallerAndRefusals) {
  Router api("/api");
  // A union whose discriminator maps to local definitions, one of them renamed on the way
  // because another schema took its name first.
  Json taken = Json::parse(R"({"type":"object","title":"First","properties":{"x":{"$ref":"#/$defs/Text"}},
      "$defs":{"Text":{"type":"object","title":"Text","properties":{"other":{"type":"integer"}}}}})");
  Json union_body = Json::parse(R"({"type":"object","title":"Element","properties":{"item":{
      "oneOf":[{"$ref":"#/$defs/Text"},{"$ref":"#/$defs/Picture"}],
      "discriminator":{"propertyName":"type","mapping":{"text":"#/$defs/Text","picture":"#/$defs/Picture"}}}},
      "$defs":{"Text":{"type":"object","title":"Text","properties":{"type":{"const":"text"}}},
               "Picture":{"type":"object","title":"Picture","properties":{"type":{"const":"picture"}}}}})");
  // Registered first, so its "Text" takes the plain name. The different "Text" of the union then
  // becomes "Text2".
  api.post("/first", answer, RouteDoc{.summary = "First", .request_body_schema = taken});
  api.post("/elements", answer, RouteDoc{.summary = "Put Element", .request_body_schema = union_body,
                                         .error_statuses = {{409, "Conflict: taken"}}});
  api.get("/decks/{id}", answer, RouteDoc{.summary = "Get Deck"});
  api.get("/sign-in", answer, RouteDoc{.summary = "Sign In Page"});
  api.get("/admin/users", answer, RouteDoc{.summary = "Users"});

  App app;
  app.include(api);
  app.openapi_info().session_cookie = "qv_session";
  // Decides by method and full path, prefix included, who may call an operation. It has to be set
  // before the document is built.
  app.openapi_info().access = [](std::string_view, std::string_view path) {
    if (path == "/api/sign-in") return OperationAccess::open;
    return path.starts_with("/api/admin/") ? OperationAccess::admin_session : OperationAccess::signed_in;
  };
  app.freeze();
  Json doc = app.openapi();

  const Json& element = doc["components"]["schemas"]["Element"]["properties"]["item"];
  // Mapping values are plain strings and not $ref objects, so they need a rewrite of their own. If
  // it were missed, "text" would still point at a $defs block that is no longer there.
  EXPECT_EQ(element["discriminator"]["mapping"],
            Json::parse(R"({"text":"#/components/schemas/Text2","picture":"#/components/schemas/Picture"})"));
  EXPECT_EQ(element["oneOf"][0]["$ref"], "#/components/schemas/Text2");

  EXPECT_EQ(doc["components"]["securitySchemes"]["sessionCookie"]["name"], "qv_session");
  EXPECT_EQ(doc["components"]["securitySchemes"]["apiKey"]["scheme"], "bearer");
  const Json& paths = doc["paths"];
  // The expected statuses follow from the route. A path parameter or a body brings 400 and 422, a
  // path parameter also 404, and a required sign-in 401. The 409 was declared by the route. An
  // open operation has an empty security list, and the admin route accepts the session cookie but
  // no API key.
  const struct {
    const char* path;
    const char* method;
    Json security;
    std::vector<std::string> statuses;
  } cases[] = {
      {"/api/elements", "post", Json::parse(R"([{"sessionCookie":[]},{"apiKey":[]}])"),
       {"200", "400", "401", "403", "409", "422"}},
      {"/api/decks/{id}", "get", Json::parse(R"([{"sessionCookie":[]},{"apiKey":[]}])"),
       {"200", "400", "401", "403", "404", "422"}},
      {"/api/sign-in", "get", Json::array(), {"200", "403"}},
      {"/api/admin/users", "get", Json::parse(R"([{"sessionCookie":[]}])"), {"200", "401", "403"}},
  };
  for (const auto& c : cases) {
    const Json& op = paths[c.path][c.method];
    EXPECT_EQ(op["security"], c.security) << c.path;
    std::vector<std::string> statuses;
    for (const auto& [status, _] : op["responses"].items()) statuses.push_back(status);
    // Sorted because the comparison is about which statuses exist and not about their order in the
    // document.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, c.statuses) << c.path;
    for (const auto& status : statuses) {
      // The success answer and the validation answer have shapes of their own; the remaining
      // refusals share one error schema.
      if (status == "200" || status == "422") continue;
      EXPECT_EQ(op["responses"][status]["content"]["application/json"]["schema"]["$ref"],
                "#/components/schemas/HTTPError")
          << c.path << " " << status;
    }
  }
}

}  // namespace
}  // namespace qv::web
