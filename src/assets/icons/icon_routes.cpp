/*
 * Serves the icon search by turning query parameters into one search call and its results into a
 * JSON array. The parameters are gathered into a JSON object and parsed into a typed struct, which
 * is then reduced to a text, a limit and a single weight for the icon finder service. Parameters
 * that do not parse are reported as a validation error placed in the query.
 */
#include "assets/icons/icon_routes.hpp"

#include <nlohmann/json.hpp>

#include "assets/icons/icon_finder_service.hpp"
#include "records/errors.hpp"
#include "records/record.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "web/router.hpp"

namespace qv::assets {

namespace {

struct IconSearchQuery {
  std::string query;
  long long limit = 20;
  std::optional<std::string> icon_type;
  std::optional<std::string> icon_weight;

  static void describe(records::Describe<IconSearchQuery>& d) {
    d.name("IconSearchQuery");
    d.field("query", &IconSearchQuery::query);
    // The default of 20 also stands in the member initializer and in the route's documented
    // schema, so a change has to be made in all three.
    d.field("limit", &IconSearchQuery::limit).default_value(20);
    d.field("icon_type", &IconSearchQuery::icon_type).default_null();
    d.field("icon_weight", &IconSearchQuery::icon_weight).default_null();
  }
};

IconSearchQuery read_query(const web::Request& request) {
  Json raw = Json::object();
  for (const auto& [name, value] : request.query_params) raw[name] = value;
  try {
    return records::parse<IconSearchQuery>(raw);
  } catch (const records::ValidationError& e) {
    web::raise_validation(e, "query");
  }
}

web::Response search_icons(web::Request& request) {
  const IconSearchQuery q = read_query(request);
  // The first of icon_type and icon_weight that holds text picks the weight.
  Json weight = "bold";
  // An empty string counts as not given: icon_type "" with icon_weight "thin" searches for "thin",
  // and with neither set the weight stays "bold".
  if (q.icon_type && !q.icon_type->empty()) weight = *q.icon_type;
  else if (q.icon_weight && !q.icon_weight->empty()) weight = *q.icon_weight;
  Json out = Json::array();
  for (auto& url : ICON_FINDER_SERVICE().search_icons(q.query, q.limit, &weight)) out.push_back(std::move(url));
  return web::Response::json(200, out);
}

}  // namespace

void register_icon_routes(web::Router& icons_router) {
  web::RouteDoc doc;
  doc.summary = "Search Icons";
  doc.response_schema = Json{{"type", "array"}, {"items", {{"type", "string"}}}, {"title", "Response Search Icons"}};
  doc.query_params = {
      {"query", Json{{"type", "string"}}, true, ""},
      {"limit", Json{{"type", "integer"}, {"default", 20}}, false, ""},
      {"icon_type", Json{{"anyOf", {{{"type", "string"}}, {{"type", "null"}}}}}, false, ""},
      {"icon_weight", Json{{"anyOf", {{{"type", "string"}}, {{"type", "null"}}}}}, false, ""},
  };
  icons_router.get("/search", search_icons, doc);
}

}  // namespace qv::assets
