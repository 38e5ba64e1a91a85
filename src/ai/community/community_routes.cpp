/*
 * Serves the gallery list and a single presentation as GET routes. Each handler puts the request's
 * raw texts into a JSON object, parses that into a described record which holds the bounds and
 * defaults, and passes the typed values to the gallery client, whose JSON is returned with status
 * 200. Client errors are not caught here and pass up to the caller. Registration attaches both
 * handlers to the shared community router together with their documentation.
 */
#include "ai/community/community_routes.hpp"

#include <nlohmann/json.hpp>

#include "web/answer_schema.hpp"
#include "ai/community/community_client.hpp"
#include "core/http/routers.hpp"
#include "records/errors.hpp"
#include "records/record.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "web/router.hpp"

namespace qv::ai::community {

namespace {

enum class CommunityOrderBy { created_at, views, likes, priority };
enum class CommunityOrder { asc, desc };

}  // namespace
}  // namespace qv::ai::community

namespace qv::records {
// A specialisation must stand in a namespace enclosing its template and come before its first use,
// so the community namespace is closed here and reopened for the records below.
template <>
struct EnumTexts<qv::ai::community::CommunityOrderBy> {
  using E = qv::ai::community::CommunityOrderBy;
  static constexpr std::string_view name = "CommunityOrderBy";
  // A new enumerator needs its pair here, a larger array size, and an entry in the documented list
  // at registration.
  static constexpr std::array<std::pair<E, std::string_view>, 4> values{
      {{E::created_at, "created_at"}, {E::views, "views"}, {E::likes, "likes"}, {E::priority, "priority"}}};
};
template <>
struct EnumTexts<qv::ai::community::CommunityOrder> {
  using E = qv::ai::community::CommunityOrder;
  static constexpr std::string_view name = "CommunityOrder";
  static constexpr std::array<std::pair<E, std::string_view>, 2> values{{{E::asc, "asc"}, {E::desc, "desc"}}};
};
}  // namespace qv::records

namespace qv::ai::community {

namespace {

// Holds the same filters as CommunityListQuery, but with the two ordering fields as enums, so an
// unknown ordering can be refused before the gallery is called.
struct CommunityListParams {
  long long page = 1;
  long long page_size = 8;
  std::optional<std::string> created_at_gt, created_at_lt;
  std::optional<long long> views, views_gt, views_lt, likes, likes_gt, likes_lt;
  CommunityOrderBy order_by = CommunityOrderBy::priority;
  CommunityOrder order = CommunityOrder::desc;

  static void describe(records::Describe<CommunityListParams>& d) {
    using R = CommunityListParams;
    d.name("CommunityListParams");
    d.field("page", &R::page).default_value(1).ge(1);
    // A request for 24 passes and one for 25 is refused; the route documentation repeats these
    // limits.
    d.field("page_size", &R::page_size).default_value(8).ge(1).le(24);
    // The date filters carry no format rule here and go to the gallery as the text received.
    d.field("created_at_gt", &R::created_at_gt).default_null();
    d.field("created_at_lt", &R::created_at_lt).default_null();
    d.field("views", &R::views).default_null().ge(0);
    d.field("views_gt", &R::views_gt).default_null().ge(0);
    d.field("views_lt", &R::views_lt).default_null().ge(0);
    d.field("likes", &R::likes).default_null().ge(0);
    d.field("likes_gt", &R::likes_gt).default_null().ge(0);
    d.field("likes_lt", &R::likes_lt).default_null().ge(0);
    // The default is written as text and so has to be one of the EnumTexts spellings.
    d.field("order_by", &R::order_by).default_value("priority");
    d.field("order", &R::order).default_value("desc");
  }
};

struct CommunityIdParam {
  long long community_id = 0;
  static void describe(records::Describe<CommunityIdParam>& d) {
    d.name("CommunityIdParam");
    // An id below 1 is refused here as a path error, before the client's own check is reached.
    d.field("community_id", &CommunityIdParam::community_id).ge(1);
  }
};

// Turns a record's validation failure into the web error for the named request part, "query" or
// "path". Nothing is returned after the catch, so raise_validation has to leave by throwing.
template <class Record>
Record parse_community_part(const Json& raw, const char* part) {
  try {
    return records::parse<Record>(raw);
  } catch (const records::ValidationError& e) {
    web::raise_validation(e, part);
  }
}

web::Response list_route(web::Request& request) {
  Json raw = Json::object();
  // If a name occurs more than once, the last value replaces the earlier ones.
  for (const auto& [name, value] : request.query_params) raw[name] = value;
  const auto params = parse_community_part<CommunityListParams>(raw, "query");
  // Copied field by field: a new filter must be added to both structs, to describe, to this list
  // and to the route documentation, or it is lost on the way.
  CommunityListQuery query;
  query.page = params.page;
  query.page_size = params.page_size;
  query.created_at_gt = params.created_at_gt;
  query.created_at_lt = params.created_at_lt;
  query.views = params.views;
  query.views_gt = params.views_gt;
  query.views_lt = params.views_lt;
  query.likes = params.likes;
  query.likes_gt = params.likes_gt;
  query.likes_lt = params.likes_lt;
  query.order_by = std::string(records::enum_text(params.order_by));
  query.order = std::string(records::enum_text(params.order));
  return web::Response::json(200, list_community_presentations(query));
}

web::Response presentation_route(web::Request& request) {
  const auto params =
      parse_community_part<CommunityIdParam>(Json{{"community_id", std::string(request.path_param("community_id"))}}, "path");
  return web::Response::json(200, get_community_presentation(params.community_id));
}

}  // namespace

void register_community_routes() {
  // A static local is initialised once, even with concurrent callers, so repeated calls do not add
  // the routes twice.
  static const bool registered = [] {
    web::Router& router = core::COMMUNITY_ROUTER();
    web::RouteDoc list_doc;
    list_doc.summary = "List Community Presentations";
    // Written by hand beside CommunityListParams::describe; bounds and defaults must be changed in
    // both.
    list_doc.query_params = {
        {"page", Json{{"type", "integer"}, {"minimum", 1}, {"default", 1}}, false, ""},
        {"page_size", Json{{"type", "integer"}, {"minimum", 1}, {"maximum", 24}, {"default", 8}}, false, ""},
        {"created_at_gt", Json{{"type", "string"}}, false, ""},
        {"created_at_lt", Json{{"type", "string"}}, false, ""},
        {"views", Json{{"type", "integer"}, {"minimum", 0}}, false, ""},
        {"views_gt", Json{{"type", "integer"}, {"minimum", 0}}, false, ""},
        {"views_lt", Json{{"type", "integer"}, {"minimum", 0}}, false, ""},
        {"likes", Json{{"type", "integer"}, {"minimum", 0}}, false, ""},
        {"likes_gt", Json{{"type", "integer"}, {"minimum", 0}}, false, ""},
        {"likes_lt", Json{{"type", "integer"}, {"minimum", 0}}, false, ""},
        {"order_by", Json{{"enum", {"created_at", "views", "likes", "priority"}}, {"default", "priority"}}, false, ""},
        {"order", Json{{"enum", {"asc", "desc"}}, {"default", "desc"}}, false, ""},
    };
    // The Community service's own answers, passed through as objects.
    list_doc.response_schema = web::answer_schema::any_object();
    router.get("", list_route, list_doc);
    web::RouteDoc one_doc;
    one_doc.summary = "Get Community Presentation";
    one_doc.response_schema = web::answer_schema::any_object();
    router.get("/{community_id}", presentation_route, one_doc);
    return true;
  }();
  (void)registered;
}

}  // namespace qv::ai::community
