/*
 * Ranks a profile's colours to fill each theme role, checks role ids against a profile, and turns
 * a selection of ids into concrete colours and a font. A selection holds ids only, so it must be
 * materialised with the same profile it was made from. Selection prefers readable text colours but
 * may settle for less; materialize_theme then enforces the contrast and keeps surfaces apart. The
 * profile needs at least one colour, because several helpers fall back to its first one.
 */
#include "slides/template_theme/theme_roles.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include "slides/template_theme/theme_colors.hpp"
#include "util/utf8.hpp"

namespace qv::slides {

void ThemeRoleSelection::describe(records::Describe<ThemeRoleSelection>& d) {
  d.name("ThemeRoleSelection").extra(records::Extra::forbid);
  d.field("primary", &ThemeRoleSelection::primary);
  d.field("background", &ThemeRoleSelection::background);
  d.field("card", &ThemeRoleSelection::card);
  d.field("stroke", &ThemeRoleSelection::stroke);
  d.field("background_text", &ThemeRoleSelection::background_text);
  d.field("primary_text", &ThemeRoleSelection::primary_text);
  // The upper limit equals the number of graph slots that materialize_theme fills.
  d.field("graph_colors", &ThemeRoleSelection::graph_colors).min_length(1).max_length(10);
  d.field("text_font", &ThemeRoleSelection::text_font).default_null();
}

namespace {

using Colors = std::vector<ProfileColor>;

// The first element with the largest key (ties keep the earlier one).
template <class Key>
const ProfileColor& largest(const Colors& colors, Key key) {
  // colors must not be empty. The result refers into it, so it must outlive the use of the result.
  const ProfileColor* best = &colors.front();
  for (const auto& c : colors)
    if (key(c) > key(*best)) best = &c;
  return *best;
}

long long series_count(const ProfileColor& c) { return c.chart_count + c.infographic_count; }

// An unknown id gives the first colour, which in a built profile is the most important one.
const ProfileColor& by_id(const ThemeProfile& profile, const std::string& id) {
  for (const auto& c : profile.colors)
    if (c.id == id) return c;
  return profile.colors.front();
}

// Past use counts before contrast: a colour used 9 times as text at 5:1 beats one used twice at
// 15:1. Contrast decides only between equal counts, then the number of slides.
std::string best_text_for(const Colors& colors, const std::string& surface) {
  Colors readable;
  for (const auto& c : colors)
    if (contrast_ratio(c.hex, surface) >= MIN_TEXT_CONTRAST) readable.push_back(c);
  // With no readable colour all of them compete, and repaired_text later replaces an unreadable
  // winner. The id is copied out below before the local pool goes away.
  const Colors& pool = readable.empty() ? colors : readable;
  return largest(pool, [&](const ProfileColor& c) { return std::tuple{c.text_count, contrast_ratio(c.hex, surface), c.slide_count}; }).id;
}

// A text colour that can be read on `surface`: its own when it already can, else the observed
// text colour used most (then of highest contrast) that can, else black or white.
std::string repaired_text(const ThemeProfile& profile, const std::string& text, const std::string& surface) {
  if (contrast_ratio(text, surface) >= MIN_TEXT_CONTRAST) return text;
  Colors ordered = profile.colors;
  std::stable_sort(ordered.begin(), ordered.end(), [&](const ProfileColor& a, const ProfileColor& b) {
    if (a.text_count != b.text_count) return a.text_count > b.text_count;
    return contrast_ratio(a.hex, surface) > contrast_ratio(b.hex, surface);
  });
  for (const auto& c : ordered)
    if (contrast_ratio(c.hex, surface) >= MIN_TEXT_CONTRAST) return c.hex;
  // The contrasts of black and white with any surface multiply to 21, so the better of the two is
  // at least the square root of 21, about 4.58, and meets MIN_TEXT_CONTRAST.
  return contrast_ratio("#FFFFFF", surface) > contrast_ratio("#000000", surface) ? "#FFFFFF" : "#000000";
}

std::string python_list(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? ", '" : "'") + ids[i] + "'";
  return out + "]";
}

}  // namespace

void check_theme_role_ids(const ThemeProfile& profile, const ThemeRoleSelection& s) {
  std::set<std::string> known;
  for (const auto& c : profile.colors) known.insert(c.id);
  // A set, so an id used for several roles is named once and the message lists ids in text order.
  std::set<std::string> unknown;
  for (const auto* id : {&s.primary, &s.background, &s.card, &s.stroke, &s.background_text, &s.primary_text})
    if (!known.count(*id)) unknown.insert(*id);
  for (const auto& id : s.graph_colors)
    if (!known.count(id)) unknown.insert(id);
  if (!unknown.empty()) throw records::ValueError("unknown theme color IDs: " + python_list({unknown.begin(), unknown.end()}));
  // Reached only when the colour ids are all known, so one call reports either colours or the
  // font. A selection without a font passes.
  if (s.text_font && std::none_of(profile.fonts.begin(), profile.fonts.end(), [&](const ProfileFont& f) { return f.id == *s.text_font; }))
    throw records::ValueError("unknown theme font ID: " + *s.text_font);
}

// Ranks by tuples: each later value counts only when the earlier ones tie. Roles are picked
// independently, so primary, card and stroke may end up as the same colour.
ThemeRoleSelection select_theme_roles_deterministically(const ThemeProfile& profile) {
  const Colors& all = profile.colors;
  ThemeRoleSelection out;
  // Saturation is negated so that, with all else equal, the greyer colour becomes the background.
  const ProfileColor& background =
      largest(all, [](const ProfileColor& c) { return std::tuple{c.fill_area, c.slide_count, c.fill_count, -c.saturation}; });
  Colors others;
  for (const auto& c : all)
    if (c.id != background.id) others.push_back(c);
  // A profile with a single colour uses it for the other roles too; materialize_theme then moves
  // card and stroke off the background.
  if (others.empty()) others = all;
  out.background = background.id;
  out.primary = largest(others, [](const ProfileColor& c) { return std::tuple{series_count(c), c.saturation, c.fill_count, c.slide_count}; }).id;
  out.card = largest(others, [](const ProfileColor& c) { return std::tuple{c.fill_area, c.fill_count, -c.saturation}; }).id;
  out.stroke = largest(others, [](const ProfileColor& c) { return std::tuple{c.stroke_count, c.fill_count}; }).id;
  Colors graph = others;
  std::stable_sort(graph.begin(), graph.end(), [](const ProfileColor& a, const ProfileColor& b) {
    // Counts and saturation are negated so that an ascending sort puts the largest first while ids
    // still ascend.
    return std::tuple{-series_count(a), -a.saturation, -a.fill_count, a.id} < std::tuple{-series_count(b), -b.saturation, -b.fill_count, b.id};
  });
  for (size_t i = 0; i < graph.size() && i < 10; ++i) out.graph_colors.push_back(graph[i].id);
  if (out.graph_colors.empty()) out.graph_colors.push_back(out.primary);
  out.background_text = best_text_for(all, background.hex);
  out.primary_text = best_text_for(all, by_id(profile, out.primary).hex);
  // Profile fonts are sorted by use, so the front one is the most used.
  if (!profile.fonts.empty()) out.text_font = profile.fonts.front().id;
  return out;
}

// A lightness of 0.95 with distance 0.06 becomes 0.89, and 0.10 becomes 0.16. The result stops at
// 0 or 1, so near the ends of the scale the step can be smaller than asked.
std::string surface_variant(const std::string& hex, double distance) {
  Hls hls = hex_to_hls(hex);
  hls.l = hls.l > 0.55 ? std::max(0.0, hls.l - distance) : std::min(1.0, hls.l + distance);
  return hls_to_hex(hls);
}

PresentationThemeData materialize_theme(const ThemeProfile& profile, const ThemeRoleSelection& s) {
  const auto hex = [&](const std::string& id) { return by_id(profile, id).hex; };
  PresentationThemeData theme;
  auto& c = theme.colors;
  c.primary = hex(s.primary);
  c.background = hex(s.background);
  c.card = hex(s.card);
  c.stroke = hex(s.stroke);
  // Needs c.background and c.primary already set, as each text is repaired against its final
  // surface.
  c.background_text = repaired_text(profile, hex(s.background_text), c.background);
  c.primary_text = repaired_text(profile, hex(s.primary_text), c.primary);
  // Stroke gets the larger step, so when both are derived it still stands out from the card.
  if (rgb_distance(c.card, c.background) < 10) c.card = surface_variant(c.background, 0.06);
  if (rgb_distance(c.stroke, c.background) < 12) c.stroke = surface_variant(c.background, 0.14);

  std::vector<std::string> graph;
  const auto add = [&](const std::string& colour) {
    if (std::find(graph.begin(), graph.end(), colour) == graph.end()) graph.push_back(colour);
  };
  for (const auto& id : s.graph_colors)
    if (auto h = normalize_theme_hex(hex(id))) add(*h);
  // Comes after the selected colours, so it takes a slot of its own only if it is not among them
  // and fewer than ten were chosen.
  add(c.primary);
  const Hls primary = hex_to_hls(c.primary);
  // Each step turns the hue by 0.137 and alternates lighter and darker. From hue 0.60 and
  // lightness 0.50 it gives 0.737 / 0.60, then 0.874 / 0.42, then 0.011 / 0.60, where the hue
  // wraps. There are more steps than slots because add drops repeats.
  for (int i = 1; i <= 24 && graph.size() < 10; ++i) {
    Hls next{std::fmod(primary.h + 0.137 * i, 1.0), std::clamp(primary.l + (i % 2 ? 0.1 : -0.08), 0.25, 0.78),
             std::max(0.45, primary.s)};
    add(hls_to_hex(next));
  }
  while (graph.size() < 10) graph.push_back(c.primary);  // only for a primary the hue walk cannot vary
  for (size_t i = 0; i < 10; ++i) c.graph(i) = graph[i];

  const ProfileFont* font = nullptr;
  if (s.text_font)
    for (const auto& f : profile.fonts)
      if (f.id == *s.text_font) font = &f;
  // An absent or unknown font id falls back to the most used font; only a profile without fonts
  // gets the fixed name and no URL.
  if (!font && !profile.fonts.empty()) font = &profile.fonts.front();
  theme.fonts.textFont.name = font ? font->family : "Inter";
  theme.fonts.textFont.url = font && font->url ? *font->url : "";
  return theme;
}

Json template_theme_for_presentation(const std::string& template_id, const std::string& template_name,
                                     const std::optional<std::string>& template_description, const Json& theme) {
  if (!theme.is_object()) return nullptr;
  // An empty description is treated like a missing one and gets the generic sentence.
  const bool described = template_description && !template_description->empty();
  return Json{{"name", template_name + " Theme"},
              {"description", described ? *template_description : "Theme generated from the template"},
              {"data", theme},
              {"source", "template"},
              {"template_id", template_id}};
}

}  // namespace qv::slides
