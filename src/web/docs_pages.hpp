#pragma once
// The interactive API documents: /docs (Swagger UI) and /redoc (ReDoc), both served from the
// npm packages installed under web_assets/node_modules, so no page loads anything from outside.
#include <filesystem>
#include <functional>
#include <string>

#include "json/json_fwd.hpp"

namespace qv::web {

class Router;

struct DocsOptions {
  bool enabled = true;
  std::string title = "Quorvalen";
  // The node_modules folder holding swagger-ui-dist and redoc; empty: default_docs_assets_dir().
  std::filesystem::path assets_dir;
  std::string openapi_url = "/openapi.json";
  std::string docs_url = "/docs";
  std::string redoc_url = "/redoc";
  std::string assets_url = "/docs-assets";
};

// <working directory>/web_assets/node_modules when it exists, else the one of the source tree.
std::filesystem::path default_docs_assets_dir();

std::string swagger_ui_html(const DocsOptions& options);
std::string redoc_html(const DocsOptions& options);

// Adds /openapi.json, the two pages, the Swagger UI OAuth2 redirect page and the asset files.
// `openapi` builds the document; it is built once, on first request.
void add_docs_routes(Router& router, const DocsOptions& options, std::function<Json()> openapi);

}  // namespace qv::web
