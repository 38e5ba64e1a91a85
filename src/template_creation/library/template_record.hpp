#pragma once
// The template record of a row, as every route that answers with a template builds it, and
// the checks that every route of the library applies first: the row must be visible to the
// caller (owner scoping: the caller's own templates and the built-in ones), and a route that
// changes a template refuses the built-in ones.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/models/template_models.hpp"
#include "core/db/session.hpp"
#include "json/json_fwd.hpp"
#include "slides/theme_records.hpp"
#include "template_creation/library/template_records.hpp"

namespace qv::web {
class Request;
}

namespace qv::template_creation {

inline constexpr std::string_view TEMPLATE_NOT_FOUND = "Template not found";
inline constexpr std::string_view BUILTIN_TEMPLATE_READ_ONLY = "Built-in templates are read-only";

// The visible row with this id; 404 "Template not found" otherwise.
core::db::TemplateV2 load_visible_template(core::db::DbSession& session, const std::string& template_id);
// The same row with only `columns` read (the others keep their defaults), for routes that need
// a few short columns of it: never saved back whole.
core::db::TemplateV2 load_visible_template_columns(core::db::DbSession& session, const std::string& template_id,
                                                  std::initializer_list<std::string_view> columns);
// The record of the visible row with this id, as the routes answer it, read without the columns
// it does not show and without parsing the ones it shows as stored; 404 as above.
Json visible_template_record_json(core::db::DbSession& session, const std::string& template_id,
                                  const web::Request& request);
// 403 "Built-in templates are read-only" for a built-in row.
void _require_private_template(const core::db::TemplateV2& row);

// "<origin>/template-preview?templateV2Id=<id>". The origin is QUORVALEN_PUBLIC_URL for MCP
// requests when it is usable, else the forwarded (or the request's own) scheme and host.
std::string _build_template_preview_url(const web::Request& request, const std::string& template_id);

// The stored theme when it reads as a theme; none otherwise (`log_area` names the log line of
// an unreadable one; empty logs nothing).
std::optional<slides::PresentationThemeData> stored_template_theme(const Json& theme, std::string_view log_area = {});

TemplateListItem template_list_item(const core::db::TemplateV2& row, const web::Request& request);
TemplateResponse template_response(const core::db::TemplateV2& row, const web::Request& request);
// The record as the routes answer it.
Json template_record_json(const core::db::TemplateV2& row, const web::Request& request);

}  // namespace qv::template_creation
