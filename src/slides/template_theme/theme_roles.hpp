#pragma once
// Theme roles chosen from a usage profile (by profile id) and their materialisation into a
// theme: text colours repaired to a readable contrast, card and stroke kept apart from the
// background, ten graph colours completed from the primary.
#include <optional>
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "records/record.hpp"
#include "slides/template_theme/theme_profile.hpp"
#include "slides/theme_records.hpp"

namespace qv::slides {

inline constexpr double MIN_TEXT_CONTRAST = 4.5;

struct ThemeRoleSelection {
  std::string primary;
  std::string background;
  std::string card;
  std::string stroke;
  std::string background_text;
  std::string primary_text;
  std::vector<std::string> graph_colors;  // 1 to 10 profile colour ids
  std::optional<std::string> text_font;   // a profile font id
  static void describe(records::Describe<ThemeRoleSelection>& d);
};

// Raises records::ValueError "unknown theme color IDs: ['c20']" or "unknown theme font ID: f9"
// for ids the profile does not have.
void check_theme_role_ids(const ThemeProfile& profile, const ThemeRoleSelection& selection);

ThemeRoleSelection select_theme_roles_deterministically(const ThemeProfile& profile);

// Ids the profile lacks are taken as the first profile colour (the model path checks them first).
PresentationThemeData materialize_theme(const ThemeProfile& profile, const ThemeRoleSelection& selection);

// The colour at `distance` lightness away from `hex`: darker for light colours, lighter else.
std::string surface_variant(const std::string& hex, double distance);

// A deck's theme record taken from a template's stored theme; null when `theme` is no object.
Json template_theme_for_presentation(const std::string& template_id, const std::string& template_name,
                                     const std::optional<std::string>& template_description, const Json& theme);

}  // namespace qv::slides
