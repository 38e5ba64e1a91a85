#pragma once
// The usage profile of a template's layouts: its most important colours (clustered), the
// text-on-surface pairs seen, and its fonts. Theme roles are chosen from it by profile id, by a
// model or deterministically (theme_roles.hpp).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "records/record.hpp"
// Complete, so that a Json argument is never weighed against a conversion to the record.
#include "slides/slide_layout.hpp"

namespace qv::slides {

inline constexpr size_t MAX_PROFILE_COLORS = 14;
inline constexpr size_t MAX_PROFILE_PAIRS = 8;
inline constexpr size_t MAX_PROFILE_FONTS = 5;
inline constexpr double NEAR_COLOR_DISTANCE = 8.0;
inline constexpr double SLIDE_AREA = 921600.0;  // 1280 x 720 px: the unit of element areas

struct ProfileColor {
  std::string id;  // "c0", "c1", ... in profile order
  std::string hex;
  long long fill_count = 0;
  double fill_area = 0;
  long long text_count = 0;
  long long stroke_count = 0;
  long long chart_count = 0;
  long long infographic_count = 0;
  long long slide_count = 0;
  double lightness = 0;
  double saturation = 0;
  static void describe(records::Describe<ProfileColor>& d);
};

struct ProfileColorPair {
  std::string foreground;  // profile colour ids
  std::string background;
  long long count = 0;
  double contrast = 0;
  static void describe(records::Describe<ProfileColorPair>& d);
};

struct ProfileFont {
  std::string id;  // "f0", "f1", ...
  std::string family;
  long long usage_count = 0;
  std::optional<double> average_size;
  std::optional<std::string> url;
  static void describe(records::Describe<ProfileFont>& d);
};

struct ThemeProfile {
  std::vector<ProfileColor> colors;
  std::vector<ProfileColorPair> color_pairs;
  std::vector<ProfileFont> fonts;
  static void describe(records::Describe<ThemeProfile>& d);
};

// Font name -> URL of the template's uploaded fonts.
using TemplateFontMap = std::map<std::string, std::string>;

// Reads only the elements inside components (not a layout's root elements).
ThemeProfile build_theme_profile(const SlideLayouts& layouts, const TemplateFontMap& fonts = {});
ThemeProfile build_theme_profile(const Json& layouts, const TemplateFontMap& fonts = {});  // {"layouts": [...]}

}  // namespace qv::slides
