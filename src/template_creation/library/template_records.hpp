#pragma once
// The records of the template library routes: list entries, the template record that several
// routes answer, the theme answer, the metadata update and the MCP upload.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "slides/icon_weight.hpp"
#include "slides/theme_records.hpp"

namespace qv::template_creation {

inline constexpr long long MCP_TEMPLATE_UPLOAD_MAX_TOTAL_BYTES = 104857600;  // 100 MiB
inline constexpr long long MCP_TEMPLATE_UPLOAD_MAX_BASE64_CHARS = 4 * ((MCP_TEMPLATE_UPLOAD_MAX_TOTAL_BYTES + 2) / 3) + 128;
inline constexpr long long MCP_TEMPLATE_UPLOAD_MAX_FONT_BYTES = 10485760;  // 10 MiB
inline constexpr size_t MCP_TEMPLATE_UPLOAD_MAX_FONTS = 32;

struct TemplateListItem {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  long long layout_count = 0;
  std::optional<std::string> thumbnail;
  std::optional<std::string> preview_url;
  bool is_default = false;
  std::string created_at;
  std::string updated_at;
  static void describe(records::Describe<TemplateListItem>& d);
};

struct TemplateListResponse {
  std::vector<TemplateListItem> items;
  long long total = 0;
  long long page = 1;
  long long page_size = 20;
  static void describe(records::Describe<TemplateListResponse>& d);
};

struct TemplateResponse {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  long long layout_count = 0;
  std::optional<std::string> thumbnail;
  std::optional<std::string> preview_url;
  bool is_default = false;
  std::string created_at;
  std::string updated_at;
  Json merged_components;  // object or null, as stored
  Json layouts;            // object or null, as stored
  std::optional<slides::PresentationThemeData> theme;
  Json fonts;  // font name -> URL
  static void describe(records::Describe<TemplateResponse>& d);
};

struct TemplateThemeResponse {
  std::string template_id;
  std::optional<slides::PresentationThemeData> theme;
  static void describe(records::Describe<TemplateThemeResponse>& d);
};

// Mirrors TemplateResponse so that a client may send a read record back; presence is tracked,
// so a field given as null counts as given.
struct UpdateTemplateMetadataRequest {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<long long> layout_count;  // accepted and ignored
  std::optional<std::string> thumbnail;
  std::optional<bool> is_default;         // accepted and ignored
  std::optional<std::string> created_at;  // accepted and ignored
  std::optional<std::string> updated_at;  // accepted and ignored
  Json merged_components;                 // checked by the route (its own 400)
  Json layouts;                           // checked by the route (its own 400)
  std::optional<slides::PresentationThemeData> theme;
  std::optional<std::map<std::string, std::string>> fonts;
  std::optional<slides::IconType> icon_type;
  records::FieldsSet fields_set;
  bool given(std::string_view field) const { return fields_set.contains(field); }
  static void describe(records::Describe<UpdateTemplateMetadataRequest>& d);
};

struct McpEncodedUpload {
  std::string filename;
  std::string content_base64;
  std::optional<std::string> original_font_name;
  static void describe(records::Describe<McpEncodedUpload>& d);
};

struct McpTemplateUploadRequest {
  McpEncodedUpload pptx;
  std::vector<McpEncodedUpload> fonts;
  static void describe(records::Describe<McpTemplateUploadRequest>& d);
};

struct McpTemplateUploadResponse {
  std::string pptx_url;
  std::vector<std::string> slide_image_urls;
  Json fonts = Json::object();
  static void describe(records::Describe<McpTemplateUploadResponse>& d);
};

}  // namespace qv::template_creation
