/*
 * Loads template rows and turns them into the records the routes answer with. The loaders answer
 * 404 when the session yields no row for the id, and differ in how much of the row they read. The
 * list item and the full record share one function for their common fields, and the full record
 * adds components, layouts, theme and fonts.
 */
#include "template_creation/library/template_record.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "core/app_data/mcp_links.hpp"
#include "core/db/column_subset_query.hpp"
#include "core/db/table.hpp"
#include "core/settings/settings_registry.hpp"
#include "json/stored_text.hpp"
#include "template_creation/library/template_assets.hpp"
#include "template_creation/library/template_list_readings.hpp"
#include "util/utf8.hpp"
#include "web/form_fields.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"

namespace qv::template_creation {

namespace {

// A template because TemplateListItem and TemplateResponse are separate types with these same
// members. A row loaded with fewer columns gives values computed from defaults, so the caller must
// load, or replace afterwards, what is used here.
template <class Record>
void fill_list_fields(Record& out, const core::db::TemplateV2& row, const web::Request& request) {
  out.id = row.id;
  out.name = row.name;
  out.description = row.description;
  // Layouts carried as stored text are counted from the text (through the memo of readings).
  out.layout_count = json::is_carried(row.layouts) ? stored_layout_count(json::carried_text(row.layouts))
                                                   : _count_layouts(row.layouts);
  out.thumbnail = _get_template_thumbnail_from_assets(row.assets);
  out.preview_url = _build_template_preview_url(request, row.id);
  out.is_default = row.is_default;
  out.created_at = core::db::format_iso_timestamp(row.created_at);
  out.updated_at = core::db::format_iso_timestamp(row.updated_at);
}

}  // namespace

// Reads every column, which suits a caller that needs the large ones or edits assets.
core::db::TemplateV2 load_visible_template(core::db::DbSession& session, const std::string& template_id) {
  auto row = core::db::Table<core::db::TemplateV2>::get(session, template_id);
  if (!row) throw web::HttpError(404, std::string(TEMPLATE_NOT_FOUND));
  return std::move(*row);
}

core::db::TemplateV2 load_visible_template_columns(core::db::DbSession& session, const std::string& template_id,
                                                  std::initializer_list<std::string_view> columns) {
  auto row = core::db::ColumnSubsetQuery<core::db::TemplateV2>(columns).get(session, template_id);
  if (!row) throw web::HttpError(404, std::string(TEMPLATE_NOT_FOUND));
  return std::move(*row);
}

Json visible_template_record_json(core::db::DbSession& session, const std::string& template_id,
                                  const web::Request& request) {
  // The source layouts and components (the bulk of a row) are not shown, so not read; the
  // layouts and merged components go into the answer as stored, so they are carried, not parsed.
  auto row = core::db::ColumnSubsetQuery<core::db::TemplateV2>(
                 {"id", "name", "description", "assets", "theme", "is_default", "created_at", "updated_at"})
                 .carried({"layouts", "merged_components"})
                 .get(session, template_id);
  // The same answer as from the loaders above, so a missing template looks alike on every route.
  if (!row) throw web::HttpError(404, std::string(TEMPLATE_NOT_FOUND));
  return template_record_json(*row, request);
}

void _require_private_template(const core::db::TemplateV2& row) {
  if (row.is_default) throw web::HttpError(403, std::string(BUILTIN_TEMPLATE_READ_ONLY));
}

std::string _build_template_preview_url(const web::Request& request, const std::string& template_id) {
  std::string origin;
  if (core::is_mcp_request(request))
    if (auto configured = core::settings::get_quorvalen_public_url()) origin = *configured;
  // Reached with an empty origin in three cases: the request is not from MCP, no public URL is
  // configured, or the configured one is empty.
  if (origin.empty()) origin = core::request_origin(request);
  return origin + "/template-preview?" + web::form_urlencode_fields({{"templateV2Id", template_id}});
}

// Only validation errors turn into "no theme"; another exception passes on to the caller.
std::optional<slides::PresentationThemeData> stored_template_theme(const Json& theme, std::string_view log_area) {
  if (theme.is_null()) return std::nullopt;
  try {
    return records::parse<slides::PresentationThemeData>(theme);
  } catch (const records::ValidationError& e) {
    if (!log_area.empty()) spdlog::warn("{} stored template theme is invalid: {}", log_area, e.what());
    return std::nullopt;
  }
}

TemplateListItem template_list_item(const core::db::TemplateV2& row, const web::Request& request) {
  TemplateListItem out;
  fill_list_fields(out, row, request);
  return out;
}

// Needs assets and theme parsed, while layouts and merged components may be carried as stored
// text, because they are handed over unread.
TemplateResponse template_response(const core::db::TemplateV2& row, const web::Request& request) {
  TemplateResponse out;
  fill_list_fields(out, row, request);
  out.merged_components = row.merged_components;
  out.layouts = row.layouts;
  // No log area is passed, so an unreadable theme shows as null without a log line; the theme
  // route is the one that logs it.
  out.theme = stored_template_theme(row.theme);
  out.fonts = font_map_json(_get_template_fonts(row.assets));
  return out;
}

Json template_record_json(const core::db::TemplateV2& row, const web::Request& request) {
  return records::dump(template_response(row, request));
}

}  // namespace qv::template_creation
