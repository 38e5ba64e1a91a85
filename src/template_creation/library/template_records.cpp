/*
 * Describes the fields, defaults, limits and checks of the records that the library routes take in
 * and answer with. The same descriptions serve for parsing bodies, dumping answers and producing
 * the JSON schemas in the route documentation, so a change here shows in all of them. Fields
 * common to the list item and the full record are described once, and request records add checks
 * that a single field's type or limits cannot express.
 */
#include "template_creation/library/template_records.hpp"

#include <nlohmann/json.hpp>

#include "core/db/timestamp.hpp"

namespace qv::template_creation {

namespace {

// Goes into the schema only; the checks on incoming timestamps are made by check_date_time.
const Json DATE_TIME_FORMAT{{"format", "date-time"}};

constexpr const char* PREVIEW_URL_DESCRIPTION = "Absolute URL for viewing this template in the Quorvalen UI";

// The fields that a list entry and the template record share, in their order.
template <class T>
void describe_list_fields(records::Describe<T>& d) {
  d.field("id", &T::id);
  d.field("name", &T::name);
  d.field("description", &T::description);
  d.field("layout_count", &T::layout_count).default_value(0);
  d.field("thumbnail", &T::thumbnail).default_null();
  d.field("preview_url", &T::preview_url).default_null().description(PREVIEW_URL_DESCRIPTION);
  d.field("is_default", &T::is_default).default_value(false);
  d.field("created_at", &T::created_at).schema_extra(DATE_TIME_FORMAT);
  d.field("updated_at", &T::updated_at).schema_extra(DATE_TIME_FORMAT);
}

// Tests the text without changing it, and lets an absent or null value pass.
void check_date_time(std::optional<std::string>& value) {
  if (value && !core::db::parse_timestamp(*value))
    throw records::CustomError("datetime_from_date_parsing", "Input should be a valid datetime");
}

// Any JSON value that is an object or null; everything else is the record's type error.
void object_or_null(Json& value) {
  // The member is plain Json, which would take any value. Null and {} pass here, while [] or "x"
  // is refused before the handler runs; the finer check of the contents is left to
  // metadata_changes.
  if (!value.is_null() && !value.is_object())
    throw records::CustomError("dict_type", "Input should be a valid dictionary");
}

}  // namespace

void TemplateListItem::describe(records::Describe<TemplateListItem>& d) {
  d.name("TemplateListItem");
  describe_list_fields(d);
}

void TemplateListResponse::describe(records::Describe<TemplateListResponse>& d) {
  using R = TemplateListResponse;
  d.name("TemplateListResponse");
  d.field("items", &R::items);
  d.field("total", &R::total);
  d.field("page", &R::page);
  d.field("page_size", &R::page_size);
}

// The shared fields come first, then those only the full record has. The first three default to
// null, while fonts defaults to an empty object.
void TemplateResponse::describe(records::Describe<TemplateResponse>& d) {
  using R = TemplateResponse;
  d.name("TemplateResponse");
  describe_list_fields(d);
  d.field("merged_components", &R::merged_components).default_null();
  d.field("layouts", &R::layouts).default_null();
  d.field("theme", &R::theme).default_null();
  d.field("fonts", &R::fonts).default_value(Json::object());
}

void TemplateThemeResponse::describe(records::Describe<TemplateThemeResponse>& d) {
  using R = TemplateThemeResponse;
  d.name("TemplateThemeResponse");
  d.field("template_id", &R::template_id);
  d.field("theme", &R::theme).default_null();
}

// Every field may be left out, which makes partial updates possible. As null is also the default,
// the handler has to ask given whether a field was really sent.
void UpdateTemplateMetadataRequest::describe(records::Describe<UpdateTemplateMetadataRequest>& d) {
  using R = UpdateTemplateMetadataRequest;
  d.name("UpdateTemplateMetadataRequest");
  d.field("id", &R::id).default_null();
  d.field("name", &R::name).default_null();
  d.field("description", &R::description).default_null();
  d.field("layout_count", &R::layout_count).default_null().ge(0);
  d.field("thumbnail", &R::thumbnail).default_null();
  d.field("is_default", &R::is_default).default_null();
  // The timestamps are validated although the update does not store them, so a malformed one still
  // fails the request.
  d.field("created_at", &R::created_at).default_null().schema_extra(DATE_TIME_FORMAT).check(check_date_time);
  d.field("updated_at", &R::updated_at).default_null().schema_extra(DATE_TIME_FORMAT).check(check_date_time);
  d.field("merged_components", &R::merged_components).default_null().check(object_or_null);
  d.field("layouts", &R::layouts).default_null().check(object_or_null);
  d.field("theme", &R::theme).default_null();
  d.field("fonts", &R::fonts).default_null();
  d.field("icon_type", &R::icon_type).default_null();
}

// One file may take up the whole base64 allowance by itself; the sum over all files is checked in
// McpTemplateUploadRequest. An empty filename or empty content is refused.
void McpEncodedUpload::describe(records::Describe<McpEncodedUpload>& d) {
  using R = McpEncodedUpload;
  d.name("McpEncodedUpload");
  d.field("filename", &R::filename).min_length(1).max_length(255);
  d.field("content_base64", &R::content_base64)
      .min_length(1)
      .max_length(static_cast<size_t>(MCP_TEMPLATE_UPLOAD_MAX_BASE64_CHARS))
      .description("Standard base64-encoded file contents. A host application's attachment ID or filename is not file content.");
  d.field("original_font_name", &R::original_font_name)
      .default_null()
      .description("For fonts, the family name in the source PPTX being replaced");
}

void McpTemplateUploadRequest::describe(records::Describe<McpTemplateUploadRequest>& d) {
  using R = McpTemplateUploadRequest;
  d.name("McpTemplateUploadRequest");
  d.field("pptx", &R::pptx)
      .description("The attached PPTX filename and binary contents encoded as base64. Do not send an OpenWebUI or other host attachment UUID.");
  d.field("fonts", &R::fonts).default_value(Json::array()).max_length(MCP_TEMPLATE_UPLOAD_MAX_FONTS);
  // Looks across fields, which the limits above cannot do: each file may be within its own limit
  // while together they exceed it. Lengths are counted in base64 characters, four for every three
  // bytes of file, so a deck of 400 characters and two fonts of 100 count as 600. A sum equal to
  // the limit still passes.
  d.after([](R& request) {
    long long total = static_cast<long long>(request.pptx.content_base64.size());
    for (const auto& font : request.fonts) total += static_cast<long long>(font.content_base64.size());
    if (total > MCP_TEMPLATE_UPLOAD_MAX_BASE64_CHARS) throw records::ValueError("Combined template upload exceeds 100 MiB");
  });
}

// The descriptions are addressed to the calling model and tell it which values to hand on
// unchanged to the next tool.
void McpTemplateUploadResponse::describe(records::Describe<McpTemplateUploadResponse>& d) {
  using R = McpTemplateUploadResponse;
  d.name("McpTemplateUploadResponse");
  d.field("pptx_url", &R::pptx_url).description("Ready-to-use Quorvalen PPTX URL. Pass this exact value to start_template_generation.");
  d.field("slide_image_urls", &R::slide_image_urls)
      .min_length(1)
      .description("Generated slide previews. Pass this exact array to start_template_generation.");
  d.field("fonts", &R::fonts)
      .default_value(Json::object())
      .description("Uploaded replacement fonts to pass to the template operation.");
}

}  // namespace qv::template_creation
