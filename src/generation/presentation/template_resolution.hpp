#pragma once
// Which template a generation request names (a template row id, the same id behind "custom-",
// or the folder name of a built-in template) and what generation takes from it: the layout
// payload stored with the deck, the layout catalogue the model picks from, the font map and the
// theme.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/db/models/template_models.hpp"
#include "core/db/session.hpp"
#include "slides/layout_catalog.hpp"

namespace qv::generation {

inline constexpr std::string_view CUSTOM_TEMPLATE_PREFIX = "custom-";
inline constexpr std::string_view TEMPLATE_NOT_FOUND_ERROR = "Template not found. Please use a valid template.";

// 400 TEMPLATE_NOT_FOUND_ERROR followed by the template names the caller can use: the built-in
// ones and the caller's own templates (as "custom-<id>").
[[noreturn]] void raise_template_not_found(core::db::DbSession& session);

// The value trimmed, a leading "custom-" cut and the rest trimmed; none for non-text or empty.
std::optional<std::string> extract_template_id(const Json& value);

// The caller's or a built-in template row with the extracted id; none when no id can be taken
// or when no row has it but the name is a built-in template name; else 400 "Template not found".
std::optional<core::db::TemplateV2> resolve_requested_template(const std::string& template_name, core::db::DbSession& session);

// The first icon weight other than "bold" in the row's assets, the payload, the row's layouts.
std::string template_icon_type(const core::db::TemplateV2& row, const Json& layout_payload);

// A copy of the row's `layouts` object with icon_type, icon_weight, name and template_id set;
// 400 "Template layout JSON must be an object" when it is none.
Json copy_template_layout_payload(const core::db::TemplateV2& row);

// The trimmed, non-empty text pairs of an object; null when none remain or it is no object.
Json coerce_presentation_font_map(const Json& value);
// coerce_presentation_font_map of the assets' `fonts` member.
Json extract_template_fonts_from_assets(const Json& assets);

// For an object the length of its `layouts` list (when the key is there) else of `slides`; for
// a list its length; else 0.
size_t layout_count(const Json& layout_payload);

struct GenerationLayout {
  std::string template_id;
  Json payload;
  slides::PresentationLayoutModel catalog;
  Json fonts;  // null or a font map
  Json theme;  // null or the deck's theme record
};

// The row (or the built-in row behind a template name: 400 when the name is no built-in, 503
// when its row was not imported), its payload, catalogue, fonts and theme.
GenerationLayout resolve_generation_layout(const std::string& template_name, core::db::DbSession& session);

}  // namespace qv::generation
