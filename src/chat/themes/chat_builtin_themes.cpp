/*
 * Builds the chat's ready-made themes as JSON records from a constant table. Colours are stored by
 * position and paired with THEME_COLOR_KEYS when a record is built, and one helper gives the
 * table's themes and the fallback theme the same shape.
 */
#include "chat/themes/chat_builtin_themes.hpp"

#include <nlohmann/json.hpp>

#include "chat/themes/theme_text.hpp"

namespace qv::chat {

namespace {

// Holds bare pointers and owns nothing, so rows must be filled from string literals or other text
// that lives as long as the program.
struct BuiltinThemeRow {
  const char* id;
  const char* name;
  const char* description;
  std::array<const char*, 16> colors;  // in THEME_COLOR_KEYS order
  const char* font_name;
  const char* font_url;
};

// Shared by the professional-blue row and fallback_base_theme, so a change here alters both.
constexpr std::array<const char*, 16> kProfessionalBlueColors = {
    "#161616", "#ffffff", "#dae6ff", "#d1d1d1", "#eeeaea", "#000000", "#2e2e2e", "#424242",
    "#585858", "#6f6f6f", "#868686", "#9e9e9e", "#b7b7b7", "#d1d1d1", "#e8e8e8", "#f5f5f5"};

// Ids must be written trimmed and in lower case: is_builtin_chat_theme_id normalises only the id
// it is asked about, so a row id with a capital would never match. The count is part of the type
// and has to change with the rows; a count above the number of rows would leave null pointers in
// the last ones.
const std::array<BuiltinThemeRow, 5> kBuiltinThemeRows = {{
    {"edge-yellow", "Edge Yellow", "Yellow and dark theme for professionalish and edge.",
     {"#f5f547", "#1f1f1f", "#424242", "#585858", "#161616", "#f5f547", "#ffff54", "#f1f142",
      "#dada15", "#c1bf00", "#a8a600", "#908c00", "#797400", "#625c00", "#4d4500", "#382f00"},
     "Playfair Display", "/vendor/fonts/playfair-display/playfair-display-latin-400-normal.woff2"},
    {"light-rose", "Light Rose", "Rose background with punchy font.",
     {"#030204", "#f69c9c", "#ffaeb4", "#bf6a6b", "#bebebe", "#030202", "#2f2c32", "#444147",
      "#5a565d", "#706d73", "#88848b", "#a09da4", "#b9b6bd", "#d3cfd6", "#eae6ed", "#f7f3fb"},
     "Outfit", "/vendor/fonts/outfit/outfit-latin-400-normal.woff2"},
    {"mint-blue", "Mint Blue", "Mint green with blue heading.",
     {"#3b3172", "#ffffff", "#80e7cf", "#d1d1d1", "#ffffff", "#3b3172", "#003d2d", "#005341",
      "#006a57", "#00826d", "#2b9a85", "#4ab39d", "#65cdb6", "#80e7cf", "#98ffe6", "#a5fff4"},
     "Poppins", "/vendor/fonts/poppins/poppins-latin-400-normal.woff2"},
    {"professional-blue", "Professional Blue", "Clean and professional blue theme.", kProfessionalBlueColors,
     "Inter", "/vendor/fonts/inter/inter-latin-400-normal.woff2"},
    {"professional-dark", "Professional Dark", "Clean and professional for dark corporate usage.",
     {"#eff5f1", "#050505", "#424242", "#585858", "#050505", "#eff5f1", "#ebf6ff", "#dee8fa",
      "#c7d2e3", "#aeb8c9", "#959fb0", "#7d8797", "#666f7f", "#505867", "#3a4351", "#262e3c"},
     "DM Sans", "/vendor/fonts/dm-sans/dm-sans-latin-400-normal.woff2"},
}};

Json builtin_theme_colors(const std::array<const char*, 16>& values) {
  Json colors = Json::object();
  // Pairs by index: for edge-yellow, value 0 "#f5f547" becomes "primary" and value 1 "#1f1f1f"
  // becomes "background". Reordering the keys without reordering every row would give colours to
  // the wrong roles, with no error.
  for (size_t i = 0; i < THEME_COLOR_KEYS.size(); ++i) colors[std::string(THEME_COLOR_KEYS[i])] = values[i];
  return colors;
}

// Colours end up under data.colors and the font under data.fonts.textFont. The logo and company
// keys are present but null, and the user is "system" rather than a real owner.
Json system_theme_record(const char* id, const char* name, const char* description, Json colors, Json font) {
  return Json{{"id", id},
              {"name", name},
              {"description", description},
              {"user", "system"},
              {"logo", nullptr},
              {"logo_url", nullptr},
              {"company_name", nullptr},
              {"data", {{"colors", std::move(colors)}, {"fonts", {{"textFont", std::move(font)}}}}}};
}

}  // namespace

Json DEFAULT_THEME_FONT() {
  return Json{{"name", std::string(DEFAULT_THEME_FONT_NAME)}, {"url", std::string(DEFAULT_THEME_FONT_URL)}};
}

Json CHAT_BUILTIN_THEMES() {
  Json themes = Json::array();
  for (const auto& row : kBuiltinThemeRows) {
    themes.push_back(system_theme_record(row.id, row.name, row.description, builtin_theme_colors(row.colors),
                                         Json{{"name", row.font_name}, {"url", row.font_url}}));
  }
  return themes;
}

bool is_builtin_chat_theme_id(std::string_view id) {
  // Normalised once before the loop, so " Mint-Blue " is compared as "mint-blue" and matches.
  const std::string key = theme_key(id);
  for (const auto& row : kBuiltinThemeRows)
    if (key == row.id) return true;
  return false;
}

// Carries the id of the built-in professional-blue, so is_builtin_chat_theme_id accepts it. Its
// colours and font equal that row's as well; only the description tells the two apart.
Json fallback_base_theme() {
  return system_theme_record("professional-blue", "Professional Blue", "Fallback base theme.",
                             builtin_theme_colors(kProfessionalBlueColors), DEFAULT_THEME_FONT());
}

}  // namespace qv::chat
