/*
 * Serves two interactive API documentation pages, the OpenAPI document they load, and the script,
 * style and icon files they refer to. add_docs_routes builds both pages at registration and hands
 * each handler copies of what it needs, so the options need not outlive the call. The OpenAPI text
 * is produced on the first request and kept from then on. Asset requests go through a fixed table
 * before any file path is formed. Files come from the configured folder or, when that is empty,
 * from default_docs_assets_dir().
 */
#include "web/docs_pages.hpp"

#include <map>
#include <memory>
#include <mutex>

#include "json/writers.hpp"
#include "util/source_dir.hpp"
#include "web/http_error.hpp"
#include "web/router.hpp"

namespace qv::web {

namespace fs = std::filesystem;

fs::path default_docs_assets_dir() {
  std::error_code ec;
  // Passing an error_code makes a failing lookup of the working directory or folder lead to the
  // source tree instead of an exception.
  fs::path local = fs::current_path(ec) / "web_assets" / "node_modules";
  if (!ec && fs::is_directory(local, ec)) return local;
  return qv::util::source_dir() / "web_assets" / "node_modules";
}

namespace {

// Maps each input character once, so text that is already escaped is escaped again: "&lt;" becomes
// "&amp;lt;".
std::string html_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The files the pages load: URL name -> path below node_modules, with their content type.
struct Asset {
  const char* package_path;
  const char* content_type;
};
// Built on the first call and only read afterwards, so concurrent handlers can share it. The keys
// must match the paths that the two pages write after assets_url.
const std::map<std::string, Asset>& assets() {
  static const std::map<std::string, Asset> table = {
      {"swagger-ui/swagger-ui.css", {"swagger-ui-dist/swagger-ui.css", "text/css; charset=utf-8"}},
      {"swagger-ui/swagger-ui-bundle.js",
       {"swagger-ui-dist/swagger-ui-bundle.js", "text/javascript; charset=utf-8"}},
      {"swagger-ui/favicon-32x32.png", {"swagger-ui-dist/favicon-32x32.png", "image/png"}},
      {"redoc/redoc.standalone.js",
       {"redoc/bundles/redoc.standalone.js", "text/javascript; charset=utf-8"}},
  };
  return table;
}

}  // namespace

std::string swagger_ui_html(const DocsOptions& o) {
  const std::string a = o.assets_url + "/swagger-ui";
  return R"(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<link type="text/css" rel="stylesheet" href=")" + a + R"(/swagger-ui.css">
<link rel="icon" type="image/png" href=")" + a + R"(/favicon-32x32.png">
<title>)" + html_escape(o.title) + R"( - Swagger UI</title>
</head>
<body>
<div id="swagger-ui">
</div>
<script src=")" + a + R"(/swagger-ui-bundle.js"></script>
<script>
const ui = SwaggerUIBundle({
    url: ')" + o.openapi_url + R"(',
    "dom_id": "#swagger-ui",
    "layout": "BaseLayout",
    "deepLinking": true,
    "showExtensions": true,
    "showCommonExtensions": true,
    oauth2RedirectUrl: window.location.origin + ')" + o.docs_url + R"(/oauth2-redirect',
    presets: [
        SwaggerUIBundle.presets.apis,
        SwaggerUIBundle.SwaggerUIStandalonePreset
    ],
})
</script>
</body>
</html>
)";
}

std::string redoc_html(const DocsOptions& o) {
  return R"(<!DOCTYPE html>
<html>
<head>
<title>)" + html_escape(o.title) + R"( - ReDoc</title>
<meta charset="utf-8"/>
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" type="image/png" href=")" + o.assets_url + R"(/swagger-ui/favicon-32x32.png">
<style>
  body {
    margin: 0;
    padding: 0;
  }
</style>
</head>
<body>
<noscript>
    ReDoc requires Javascript to function. Please enable it to browse the documentation.
</noscript>
<redoc spec-url=")" + o.openapi_url + R"("></redoc>
<script src=")" + o.assets_url + R"(/redoc/redoc.standalone.js"> </script>
</body>
</html>
)";
}

void add_docs_routes(Router& router, const DocsOptions& options, std::function<Json()> openapi) {
  if (!options.enabled) return;
  RouteDoc hidden;
  hidden.include_in_schema = false;

  // A once_flag can be neither copied nor moved, so the handler holds it through a shared_ptr;
  // copies of the handler then share one flag and one text.
  struct Cache {
    std::once_flag once;
    std::string text;
  };
  auto cache = std::make_shared<Cache>();
  router.get(options.openapi_url, [cache, openapi = std::move(openapi)](Request&) {
    // If openapi() throws, call_once leaves the flag unset and the next request tries again. After
    // a success the text is not rebuilt until the routes are registered anew.
    std::call_once(cache->once, [&] { cache->text = qv::json::dumps_compact(openapi(), false); });
    return Response::text(200, cache->text, "application/json");
  }, hidden);

  std::string docs_page = swagger_ui_html(options);
  router.get(options.docs_url, [docs_page](Request&) { return Response::html(200, docs_page); }, hidden);
  // This path must stay equal to the oauth2RedirectUrl that swagger_ui_html writes into the page.
  router.get(options.docs_url + "/oauth2-redirect", [dir = options.assets_dir](Request&) {
    fs::path root = dir.empty() ? default_docs_assets_dir() : dir;
    fs::path file = root / "swagger-ui-dist" / "oauth2-redirect.html";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw http_error(404);
    return Response::send_file(file, "text/html; charset=utf-8");
  }, hidden);
  std::string redoc_page = redoc_html(options);
  router.get(options.redoc_url, [redoc_page](Request&) { return Response::html(200, redoc_page); }, hidden);

  router.get(options.assets_url + "/{package}/{file}", [dir = options.assets_dir](Request& req) {
    // For /docs-assets/redoc/redoc.standalone.js the key is "redoc/redoc.standalone.js", which the
    // table maps to redoc/bundles/redoc.standalone.js. Request text serves as a lookup key and
    // does not become part of the file path.
    std::string key = std::string(req.path_param("package")) + "/" + std::string(req.path_param("file"));
    auto it = assets().find(key);
    if (it == assets().end()) throw http_error(404);
    fs::path root = dir.empty() ? default_docs_assets_dir() : dir;
    fs::path file = root / it->second.package_path;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw http_error(404);
    Response r = Response::send_file(file, it->second.content_type);
    // Browsers may keep an asset for 86400 seconds, one day. The URLs carry no package version, so
    // an upgraded package can take that long to reach a returning visitor.
    r.headers.add("cache-control", "public, max-age=86400");
    return r;
  }, hidden);
}

}  // namespace qv::web
