/*
 * Turns the template name of a request into the row and data that generation works from. The name
 * is reduced to an id and looked up as a row first, then as a built-in name; a name that is
 * neither ends in a 400 that lists usable names. From the row come a payload copy, a layout
 * catalogue built on that copy, the fonts and the theme.
 */
#include "generation/presentation/template_resolution.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/db/column_subset_query.hpp"
#include "core/db/table.hpp"
#include "core/templates/builtin_templates.hpp"
#include "slides/icon_weight.hpp"
#include "slides/template_theme/theme_roles.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace {

bool is_builtin_template_name(const std::string& name) { return core::resolve_default_template_id(name).has_value(); }

std::optional<core::db::TemplateV2> template_row(core::db::DbSession& session, const std::string& id) {
  return core::db::Table<core::db::TemplateV2>::get(session, id);
}

// The weight a settings object names, or none when it names only the default.
std::optional<std::string> explicit_icon_weight(const Json& settings) {
  if (!settings.is_object()) return std::nullopt;
  std::string weight = slides::extract_icon_type_from_settings(settings);
  // The default weight counts as not set, so the caller goes on to its next source.
  if (weight == slides::DEFAULT_ICON_WEIGHT) return std::nullopt;
  return weight;
}

// The built-in folders a request can name, in name order.
std::vector<std::string> builtin_template_names() {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code passed, a folder that cannot be opened gives an empty list instead of an
  // exception here.
  for (const auto& entry : std::filesystem::directory_iterator(core::default_templates_root(), ec)) {
    const std::string name = entry.path().filename().string();
    if (core::resolve_default_template_id(name)) names.push_back(name);
  }
  // Directory iteration has no set order, so sorting keeps the message the same from call to call.
  std::sort(names.begin(), names.end());
  return names;
}

// The caller's own templates that have layouts, newest first, at most `limit` of them.
std::vector<std::string> own_template_names(core::db::DbSession& session, size_t limit) {
  core::db::ColumnSubsetQuery<core::db::TemplateV2> rows({"id", "layouts", "is_default", "created_at"});
  rows.where("\"template_v2\".\"is_default\" = ?", {false});
  rows.order_by("\"template_v2\".\"created_at\" DESC");
  std::vector<std::string> names;
  for (const auto& row : rows.all(session)) {
    // Templates without layouts are skipped before the limit is tested, so they take up none of
    // its places.
    if (layout_count(row.layouts) == 0) continue;
    if (names.size() == limit) break;
    names.push_back(std::string(CUSTOM_TEMPLATE_PREFIX) + row.id);
  }
  return names;
}

}  // namespace

void raise_template_not_found(core::db::DbSession& session) {
  std::vector<std::string> names = builtin_template_names();
  // Failing to list the caller's templates must not replace the 400: the error is logged and the
  // message names the built-in ones alone.
  try {
    for (auto& name : own_template_names(session, 20)) names.push_back(std::move(name));
  } catch (const std::exception& e) {
    spdlog::warn("The caller's templates could not be listed for a refused template name: {}", e.what());
  }
  std::string text(TEMPLATE_NOT_FOUND_ERROR);
  if (!names.empty()) {
    text += " Valid templates: ";
    for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
  }
  throw web::HttpError(400, text);
}

std::optional<std::string> extract_template_id(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string text = util::utf8::strip(value.get<std::string>());
  // One prefix is cut and the rest trimmed again: " custom- 12 " gives "12", and "custom-" alone
  // gives none.
  if (text.starts_with(CUSTOM_TEMPLATE_PREFIX)) text = util::utf8::strip(text.substr(CUSTOM_TEMPLATE_PREFIX.size()));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<core::db::TemplateV2> resolve_requested_template(const std::string& template_name, core::db::DbSession& session) {
  const auto id = extract_template_id(Json(template_name));
  if (!id) return std::nullopt;
  // The row lookup comes first, so a row whose id equals a built-in name wins over the built-in
  // alias.
  if (auto row = template_row(session, *id)) return row;
  if (is_builtin_template_name(template_name)) return std::nullopt;
  raise_template_not_found(session);
}

std::string template_icon_type(const core::db::TemplateV2& row, const Json& layout_payload) {
  // The order is the precedence: a weight in the assets hides one in the payload. Pointers avoid
  // copying the layout objects.
  for (const Json* settings : {&row.assets, &layout_payload, &row.layouts})
    if (auto weight = explicit_icon_weight(*settings)) return *weight;
  return std::string(slides::DEFAULT_ICON_WEIGHT);
}

Json copy_template_layout_payload(const core::db::TemplateV2& row) {
  if (!row.layouts.is_object()) throw web::HttpError(400, "Template layout JSON must be an object");
  Json payload = row.layouts;
  // Read before the keys below are written, so a weight already stored in the layouts still
  // counts.
  const std::string weight = template_icon_type(row, payload);
  payload["icon_type"] = weight;
  payload["icon_weight"] = weight;
  // The id replaces whatever name the stored layouts carried; the row itself stays unchanged,
  // since the payload is a copy.
  payload["name"] = row.id;
  payload["template_id"] = row.id;
  return payload;
}

Json coerce_presentation_font_map(const Json& value) {
  if (!value.is_object()) return nullptr;
  Json fonts = Json::object();
  for (const auto& [name, url] : value.items()) {
    if (!url.is_string()) continue;
    const std::string key = util::utf8::strip(name);
    const std::string link = util::utf8::strip(url.get<std::string>());
    // Pairs are stored under the trimmed name, so {" Inter ": " u ", "X": 3} becomes {"Inter":
    // "u"}. When two names trim to the same text, the later one wins.
    if (!key.empty() && !link.empty()) fonts[key] = link;
  }
  return fonts.empty() ? Json(nullptr) : fonts;
}

Json extract_template_fonts_from_assets(const Json& assets) {
  if (!assets.is_object()) return nullptr;
  auto fonts = assets.find("fonts");
  return fonts == assets.end() ? Json(nullptr) : coerce_presentation_font_map(*fonts);
}

size_t layout_count(const Json& layout_payload) {
  if (layout_payload.is_array()) return layout_payload.size();
  if (!layout_payload.is_object()) return 0;
  // The presence of "layouts" decides, not its type: {"layouts": null, "slides": [1, 2]} counts 0.
  const char* key = layout_payload.contains("layouts") ? "layouts" : "slides";
  auto it = layout_payload.find(key);
  return it != layout_payload.end() && it->is_array() ? it->size() : 0;
}

GenerationLayout resolve_generation_layout(const std::string& template_name, core::db::DbSession& session) {
  auto row = resolve_requested_template(template_name, session);
  // An unknown name has already thrown, so no row here means a built-in name or one with no usable
  // id.
  if (!row) {
    const auto builtin_id = core::resolve_default_template_id(template_name);
    if (!builtin_id) raise_template_not_found(session);
    row = template_row(session, *builtin_id);
    if (!row)
      throw web::HttpError(503, "Bundled template '" + template_name +
                                    "' is not available. Restart the service to import bundled templates.");
    spdlog::info("[presentation.generate] resolved bundled template alias {} to {}", template_name, *builtin_id);
  }
  GenerationLayout layout;
  layout.template_id = row->id;
  layout.payload = copy_template_layout_payload(*row);
  // Built from the finished payload, so the catalogue sees the icon weight and id set there.
  layout.catalog = slides::build_template_layout_model(layout.payload, row->id);
  layout.fonts = extract_template_fonts_from_assets(row->assets);
  layout.theme = slides::template_theme_for_presentation(row->id, row->name, row->description, row->theme);
  return layout;
}

}  // namespace qv::generation
