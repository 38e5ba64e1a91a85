/*
 * Serves the template library over HTTP: listing, reading, updating and deleting stored templates,
 * answering a template's theme, and taking in two kinds of upload. A handler either opens a
 * database session or passes the request's content to an upload function, and answers with JSON,
 * except delete, which answers with no body. Handlers that name a template load it through the
 * visibility check first; update and delete then refuse built-in rows before they write. The two
 * register functions at the end bind the handlers to paths, with their documentation and size
 * limits.
 */
#include "template_creation/library/template_library_routes.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "assets/template_intake/fonts_upload_and_preview.hpp"
#include "core/db/column_subset_query.hpp"
#include "core/db/engine.hpp"
#include "core/db/table.hpp"
#include "records/errors.hpp"
#include "slides/icon_weight.hpp"
#include "slides/template_theme/theme_roles.hpp"
#include "template_creation/library/mcp_template_upload.hpp"
#include "template_creation/library/template_assets.hpp"
#include "template_creation/library/template_list_readings.hpp"
#include "template_creation/library/template_record.hpp"
#include "util/utf8.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "web/router.hpp"

namespace qv::template_creation {

namespace {

using core::db::TemplateV2;

// The bounds and defaults here are written a second time, by hand, in the documentation of "/all"
// in register_template_list_and_upload_routes; change both together. The key "default" is a C++
// keyword, so the member has another name.
struct TemplateListQuery {
  long long page = 1;
  long long page_size = 20;
  std::optional<bool> is_default;
  static void describe(records::Describe<TemplateListQuery>& d) {
    d.name("TemplateListQuery");
    d.field("page", &TemplateListQuery::page).default_value(1).ge(1);
    d.field("page_size", &TemplateListQuery::page_size).default_value(20).ge(1).le(100);
    d.field("default", &TemplateListQuery::is_default).default_null();
  }
};

// Reads every matching row and pages in the callback, because whether a row counts depends on its
// layouts, which the SQL condition does not look at.
web::Response list_templates(web::Request& request) {
  Json raw = Json::object();
  for (const auto& [name, value] : request.query_params) raw[name] = value;
  TemplateListQuery query;
  try {
    query = records::parse<TemplateListQuery>(raw);
  } catch (const records::ValidationError& e) {
    web::raise_validation(e, "query");
  }
  // Opened only after the query has been parsed, so a bad page or page_size is answered without a
  // session.
  auto session = core::db::open_session();
  // A list item shows the layout count and the thumbnail only: the source layouts, components
  // and theme (the bulk of a row) are not read, and the layouts and assets are read as text, for
  // those two readings of them (template_list_readings.hpp).
  core::db::ColumnSubsetQuery<TemplateV2> rows({"id", "name", "description", "is_default", "created_at", "updated_at"});
  rows.as_text({"layouts", "assets"});
  // Three cases: true lists the built-in templates, false the others, and an absent value adds no
  // condition, so both kinds come back.
  if (query.is_default) rows.where("\"template_v2\".\"is_default\" = ?", {*query.is_default});
  rows.order_by("\"template_v2\".\"created_at\" DESC");
  const auto& def = TemplateV2::table();
  // The callback's cells are indexed by a column's position in the table definition, not by its
  // place in the lists above, so the two positions are looked up once here.
  const size_t layouts = def.column_index("layouts"), assets = def.column_index("assets");

  TemplateListResponse out;
  out.page = query.page;
  out.page_size = query.page_size;
  // Page 3 with a page size of 20 gives offset 40, so the counted rows 40 to 59 are shown.
  const long long offset = (query.page - 1) * query.page_size;
  rows.each(session, [&](const TemplateV2& row, std::span<const core::db::CellView> cells) {
    const long long layout_count = stored_layout_count(cells[layouts]);
    // Templates begun step by step have no layouts until the first patch.
    if (layout_count == 0) return;
    // Before its increment, total is the zero-based position of this row among the rows that have
    // layouts. Rows skipped above do not move it, so pages stay full.
    if (out.total >= offset && out.total < offset + query.page_size) {
      TemplateListItem& item = out.items.emplace_back(template_list_item(row, request));
      // Replaces the count that template_list_item took from the row itself, since this query
      // delivers layouts and assets as text cells. The thumbnail below is replaced for the same
      // reason.
      item.layout_count = layout_count;
      item.thumbnail = stored_thumbnail(cells[assets]);
    }
    // Counts rows outside the page too, so the answer's total covers the whole filtered list. A
    // page past the end gives no items but still the right total.
    ++out.total;
  });
  return web::Response::json(200, records::dump(out));
}

// Collects the values of a repeated form field in the order the form gives them; a field that was
// not sent gives an empty list. It reads the form directly, so the caller must have checked
// has_form first.
assets::FontNameList text_list(web::Request& request, std::string_view name) {
  assets::FontNameList out;
  for (auto value : request.form().fields_named(name)) out.emplace_back(value);
  return out;
}

web::Response upload_template_fonts_and_slides_preview(web::Request& request) {
  // has_form is tested before the form is touched, so a body of another kind gets the same
  // missing-field error as a form without the file.
  const web::UploadedFile* pptx = request.has_form() ? request.form().file("pptx_file") : nullptr;
  if (!pptx) throw web::missing_body_field("pptx_file");
  assets::FontsUploadAndSlidesPreviewRequest intake;
  // A pointer to the request's own upload, not a copy: intake must not be used after the request
  // is gone. The handler call below finishes while the request is still alive.
  intake.pptx_file = pptx;
  intake.font_files = request.form().files_named("font_files");
  intake.original_font_names = text_list(request, "original_font_names");
  intake.google_font_original_names = text_list(request, "google_font_original_names");
  intake.google_font_replacement_names = text_list(request, "google_font_replacement_names");
  intake.google_font_names = text_list(request, "google_font_names");
  intake.google_font_urls = text_list(request, "google_font_urls");
  return web::Response::json(200, records::dump(assets::upload_fonts_and_slides_preview_handler(intake)));
}

web::Response mcp_template_upload(web::Request& request) {
  return web::Response::json(200, records::dump(upload_template_assets_for_mcp(request)));
}

web::Response get_template(web::Request& request) {
  auto session = core::db::open_session();
  return web::Response::json(200, visible_template_record_json(session, std::string(request.path_param("template_id")),
                                                               request));
}

// The deterministic theme of the stored layouts (no model call); none when they cannot give one.
std::optional<slides::PresentationThemeData> _derive_template_theme(const TemplateV2& row) {
  // A template without layouts yet has null here and simply has no theme, so nothing is logged for
  // it.
  if (!row.layouts.is_object()) return std::nullopt;
  // Catches every standard exception, not only validation errors, so a failure in building the
  // profile or choosing the roles also ends as "no theme" rather than a failed read.
  try {
    const slides::SlideLayouts layouts = records::parse<slides::SlideLayouts>(row.layouts);
    const auto profile = slides::build_theme_profile(layouts, _get_template_fonts(row.assets));
    return slides::materialize_theme(profile, slides::select_theme_roles_deterministically(profile));
  } catch (const std::exception& e) {
    spdlog::warn("[template.theme] theme derivation failed for template {}: {}", row.id, e.what());
    return std::nullopt;
  }
}

// Answers the stored theme, or derives one and stores it for the next read. When neither works the
// answer is still 200, with a null theme.
web::Response get_template_theme(web::Request& request) {
  auto session = core::db::open_session();
  const std::string template_id(request.path_param("template_id"));
  // The layouts (the bulk of a row) are read only when there is no stored theme to answer.
  const TemplateV2 row = load_visible_template_columns(session, template_id, {"id", "owner_id", "theme"});
  // A stored theme that cannot be read is logged and treated like a missing one, so the derivation
  // below replaces it.
  auto theme = stored_template_theme(row.theme, "[template.theme]");
  if (!theme) {
    // This second read has just what the derivation uses: the id for its log line, the layouts and
    // the fonts in assets. It lacks owner_id, so the update below takes the owner from the first
    // row.
    theme = _derive_template_theme(load_visible_template_columns(session, template_id, {"id", "layouts", "assets"}));
    // Built-in templates too: the derivation is deterministic, so storing it changes nothing
    // a user could see but the time the next read takes.
    if (theme)
      core::db::Table<TemplateV2>::update_owned(session, row.id, core::db::OwnerCondition::exactly(row.owner_id),
                                                {{"theme", core::db::json_param(stored_json(*theme))}});
  }
  TemplateThemeResponse out;
  out.template_id = row.id;
  out.theme = theme;
  return web::Response::json(200, records::dump(out));
}

// The changes of a metadata update, checked in the order the route answers them.
core::db::Assignments metadata_changes(const UpdateTemplateMetadataRequest& body, const TemplateV2& row) {
  // Only gathered here and written by the caller in one update, so an error thrown for a later
  // field leaves the row as it was.
  core::db::Assignments changes;
  // Layout indexes, thumbnail, fonts and icon type share the one assets column. The edits below
  // build up in this copy, which keeps the other keys of the stored object.
  Json assets = row.assets.is_object() ? row.assets : Json::object();
  bool assets_changed = false;
  // given tells a field sent as null from one left out: a field left out keeps its stored value. A
  // null name becomes an empty string here and is refused, as is one of blanks only.
  if (body.given("name")) {
    const std::string name = body.name ? util::utf8::strip(*body.name) : std::string();
    if (name.empty()) throw web::HttpError(400, "Template name is required");
    changes.emplace_back("name", name);
  }
  if (body.given("description")) {
    const std::string description = body.description ? util::utf8::strip(*body.description) : std::string();
    // Null, "" and blanks alone all end as the same default-made Param, so an empty string is
    // never stored as a description.
    changes.emplace_back("description", description.empty() ? core::db::Param() : core::db::Param(description));
  }
  if (body.given("merged_components")) {
    if (body.merged_components.is_null()) {
      changes.emplace_back("merged_components", core::db::json_param(nullptr));
    } else {
      // Parsed and then dumped again, so the column holds the record's own form rather than the
      // client's text.
      slides::MergedComponents merged;
      try {
        merged = records::parse<slides::MergedComponents>(body.merged_components);
      } catch (const records::ValidationError&) {
        throw web::HttpError(400, "Template merged components are invalid");
      }
      changes.emplace_back("merged_components", core::db::json_param(stored_json(merged)));
    }
  }
  if (body.given("layouts")) {
    if (body.layouts.is_null()) {
      changes.emplace_back("layouts", core::db::json_param(nullptr));
      // With the layouts gone, old indexes would point at nothing, so the list is emptied in the
      // same update.
      assets["layout_indexes"] = Json::array();
    } else {
      slides::SlideLayouts layouts;
      try {
        layouts = _coerce_template_slide_layouts(body.layouts);
      } catch (const records::ValidationError&) {
        throw web::HttpError(400, "Template layouts are invalid");
      }
      const size_t n = layouts.layouts.size();
      auto kept = assets.find("layout_indexes");
      // A stored index list that is still valid for the new number of layouts is kept. Otherwise
      // it is rebuilt in plain order: three layouts give [0, 1, 2].
      if (kept == assets.end() || !is_valid_layout_index_list(*kept, n)) {
        Json indexes = Json::array();
        for (size_t i = 0; i < n; ++i) indexes.push_back(static_cast<long long>(i));
        assets["layout_indexes"] = indexes;
      }
      // Follows the new layouts when they show a most common icon type; otherwise the stored type
      // stays. An icon_type in the same body wins, because it is applied further down.
      if (auto icon = _most_common_icon_type_in_layouts(layouts)) set_template_icon_type(assets, *icon);
      changes.emplace_back("layouts", core::db::json_param(stored_json(layouts)));
    }
    assets_changed = true;
  }
  // A null theme clears the stored one, so the next read of the theme route derives it again from
  // the layouts.
  if (body.given("theme"))
    changes.emplace_back("theme", core::db::json_param(body.theme ? stored_json(*body.theme) : Json(nullptr)));
  if (body.given("thumbnail")) {
    const std::string thumbnail = body.thumbnail ? util::utf8::strip(*body.thumbnail) : std::string();
    // A blank or null thumbnail removes the key instead of storing an empty text, which the list
    // reading would take for no thumbnail.
    if (thumbnail.empty()) assets.erase("thumbnail");
    else assets["thumbnail"] = thumbnail;
    assets_changed = true;
  }
  if (body.given("fonts")) {
    // The given map replaces the stored fonts as a whole and is not merged with them; null starts
    // from an empty map.
    Json given = Json::object();
    if (body.fonts)
      for (const auto& [name, url] : *body.fonts) given[name] = url;
    assets["fonts"] = font_map_json(_coerce_font_map(given));
    assets_changed = true;
  }
  // Must stay after the layouts step, so that an explicit choice overrides the type found there.
  // Null sets the default type.
  if (body.given("icon_type")) {
    set_template_icon_type(assets, body.icon_type ? std::string(records::enum_text(*body.icon_type))
                                                  : std::string(slides::DEFAULT_ICON_TYPE));
    assets_changed = true;
  }
  // Added last and once, after every edit to the copy; an update of the name alone does not
  // rewrite the column.
  if (assets_changed) changes.emplace_back("assets", core::db::json_param(assets));
  return changes;
}

// Checks run from cheap to costly: the body and its id, then visibility (404), then built-in
// (403), then the field values (400). A body may carry layout_count, is_default or timestamps, but
// metadata_changes does not apply them.
web::Response update_template_metadata(web::Request& request) {
  const std::string template_id(request.path_param("template_id"));
  const auto body = web::body_record<UpdateTemplateMetadataRequest>(request);
  if (body.id && *body.id != template_id) throw web::HttpError(400, "Template ID in path does not match request body ID");
  auto session = core::db::open_session();
  // The whole row is loaded because metadata_changes starts from its stored assets.
  const TemplateV2 row = load_visible_template(session, template_id);
  _require_private_template(row);
  const core::db::Assignments changes = metadata_changes(body, row);
  // A body that changes nothing skips the write and still gets the current record.
  if (!changes.empty())
    core::db::Table<TemplateV2>::update_owned(session, row.id, core::db::OwnerCondition::exactly(row.owner_id), changes);
  // Read again from the database, so the answer shows the row after the update.
  return web::Response::json(200, visible_template_record_json(session, template_id, request));
}

// Reads only what the steps use: is_default for the built-in check, id and owner_id for the
// delete's condition.
web::Response delete_template(web::Request& request) {
  auto session = core::db::open_session();
  const TemplateV2 row =
      load_visible_template_columns(session, std::string(request.path_param("template_id")), {"id", "owner_id", "is_default"});
  _require_private_template(row);
  // The files its URLs name stay: decks and previews may be shared with other records.
  core::db::Table<TemplateV2>::delete_owned(session, row.id, core::db::OwnerCondition::exactly(row.owner_id));
  return web::Response::empty(204);
}

// Without an operation_id the field stays unset. An empty Json stands for a route that answers no
// body.
web::RouteDoc doc(std::string summary, Json response_schema, std::optional<std::string> operation_id = std::nullopt) {
  web::RouteDoc d;
  d.summary = std::move(summary);
  d.response_schema = std::move(response_schema);
  d.operation_id = std::move(operation_id);
  return d;
}

// Written by hand because the form is read field by field rather than parsed into a record. The
// names must match those in upload_template_fonts_and_slides_preview.
Json preview_form_schema() {
  const Json text_list{{"type", "array"}, {"items", {{"type", "string"}}}};
  Json properties{
      {"pptx_file", {{"type", "string"}, {"format", "binary"}, {"description", "PPTX file to preview"}}},
      {"font_files",
       {{"type", "array"}, {"items", {{"type", "string"}, {"format", "binary"}}}, {"description", "Font files to upload"}}},
  };
  for (const char* name : {"original_font_names", "google_font_original_names", "google_font_replacement_names",
                           "google_font_names", "google_font_urls"})
    properties[name] = text_list;
  return Json{{"type", "object"}, {"required", Json::array({"pptx_file"})}, {"properties", properties}};
}

// A deck as large as the MCP upload allows, with room for replacement fonts and the form.
web::RouteOptions preview_upload_limits() {
  web::RouteOptions options;
  // Room for the largest number of fonts, each at its largest size.
  constexpr std::uint64_t fonts_room = MCP_TEMPLATE_UPLOAD_MAX_FONTS * MCP_TEMPLATE_UPLOAD_MAX_FONT_BYTES;
  // The last term, 1u << 20, adds 1,048,576 bytes for the text fields and the multipart framing.
  options.body_limit = static_cast<std::size_t>(MCP_TEMPLATE_UPLOAD_MAX_TOTAL_BYTES + fonts_room + (1u << 20));
  web::MultipartLimits limits;
  limits.max_total_size = options.body_limit;
  limits.max_parts = 256;
  // Lower than the total limit, so no single file can use up the room meant for fonts and form.
  limits.max_file_size = static_cast<std::uint64_t>(MCP_TEMPLATE_UPLOAD_MAX_TOTAL_BYTES);
  options.multipart = limits;
  return options;
}

// The base64 text the size rule allows, and room for the JSON around it (file names, font
// names, keys), and no more.
web::RouteOptions mcp_upload_limits() {
  web::RouteOptions options;
  options.body_limit = static_cast<std::size_t>(MCP_TEMPLATE_UPLOAD_MAX_BASE64_CHARS + (1u << 20));
  options.spool_body = true;  // up to 140 MB of base64: on disk, not in memory
  return options;
}

}  // namespace

// "/all" has the same shape as "/{template_id}", so these routes must be registered before the
// item routes.
void register_template_list_and_upload_routes(web::Router& router) {
  web::RouteDoc list = doc("Template List", records::json_schema<TemplateListResponse>(), "template_list");
  list.query_params = {
      {"page", Json{{"type", "integer"}, {"minimum", 1}, {"default", 1}}, false, ""},
      {"page_size", Json{{"type", "integer"}, {"minimum", 1}, {"maximum", 100}, {"default", 20}}, false, ""},
      {"default", Json{{"anyOf", {{{"type", "boolean"}}, {{"type", "null"}}}}}, false,
       "Only include default templates when true, custom templates when false."},
  };
  router.get("/all", list_templates, std::move(list));

  web::RouteDoc preview =
      doc("Upload Template Fonts And Slides Preview", records::json_schema<assets::FontsUploadAndSlidesPreviewResponse>());
  preview.request_body_schema = preview_form_schema();
  preview.request_body_content_type = "multipart/form-data";
  router.post("/fonts-upload-and-slides-preview", upload_template_fonts_and_slides_preview, std::move(preview),
              preview_upload_limits());

  web::RouteDoc mcp = doc("Mcp Template Upload", records::json_schema<McpTemplateUploadResponse>(), "mcp_template_upload");
  mcp.request_body_schema = records::json_schema<McpTemplateUploadRequest>();
  router.post("/mcp-upload", mcp_template_upload, std::move(mcp), mcp_upload_limits());
}

// The patch, read and delete handlers share one path and differ by method only.
void register_template_item_routes(web::Router& router) {
  web::RouteDoc update = doc("Update Template Metadata", records::json_schema<TemplateResponse>());
  update.request_body_schema = records::json_schema<UpdateTemplateMetadataRequest>();
  router.patch("/{template_id}", update_template_metadata, std::move(update));
  router.get("/{template_id}/theme", get_template_theme,
             doc("Template Theme Get", records::json_schema<TemplateThemeResponse>(), "template_theme_get"));
  router.get("/{template_id}", get_template, doc("Template Get", records::json_schema<TemplateResponse>(), "template_get"));
  web::RouteDoc remove = doc("Delete Template", Json());
  // Must agree with the status delete_template returns.
  remove.success_status = 204;
  router.del("/{template_id}", delete_template, std::move(remove));
}

}  // namespace qv::template_creation
