#pragma once
// The source of a template being created: the stored PPTX named by the request, converted by
// the export runner into raw slide layouts (one per slide image), the template's name, the
// images its slides use and the icon weight the request asks for.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"
#include "slides/slide_layout.hpp"
#include "slides/template_theme/theme_profile.hpp"
#include "template_creation/creation/creation_records.hpp"

namespace qv::template_creation {

inline constexpr std::string_view PPTX_NOT_FOUND =
    "PPTX file not found. MCP clients must call upload_template_assets with the PPTX file contents and use the returned "
    "pptx_url; a host application attachment ID cannot be used directly.";

struct TemplateSource {
  std::filesystem::path file;
  slides::RawSlideLayouts raw_layouts;
  Json raw_layouts_json;  // what is stored as raw_layouts: absent fields left out
  slides::TemplateFontMap fonts;
};

// The existing regular file that the URL or application-data path names, for the current
// owner; 400 PPTX_NOT_FOUND otherwise.
std::filesystem::path resolve_template_pptx(const std::string& pptx_url);

// Resolves, converts and checks the deck: at most one raw slide per slide image (extra slides
// dropped and logged); fewer slides than images give 400 "Exactly one slide image is required
// for each slide layout"; a deck without any text slot 400 NO_TEXT_SLOT_MESSAGE; an unreadable
// conversion 500.
TemplateSource _prepare_template_source(const InitTemplateRequest& request, std::string_view log_area);

// The request's name when not blank; else the deck's file name without the upload marker
// ("----" and what follows) and extension; "Untitled template" when that leaves nothing.
std::string _derive_template_name(const std::optional<std::string>& name, const std::optional<std::filesystem::path>& file,
                                  const std::string& pptx_url);

// Every distinct trimmed "data" of objects whose "type" is "image", depth first, first seen first.
Json _collect_image_urls_from_layouts(const Json& raw_layouts_json);

// The request's icon weight normalised; "bold" when none.
std::string request_icon_type(const std::optional<slides::IconType>& icon_type);

}  // namespace qv::template_creation
