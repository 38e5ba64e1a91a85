/*
 * Turns the layouts' JSON into a ranked summary of colours, text-on-surface pairs and fonts.
 * ProfileWalk visits the elements slide by slide and adds to tallies that last for the whole walk,
 * while its list of surfaces and unpaired texts starts afresh on each slide. clusters_of then
 * merges near-identical colours, and build_theme_profile cuts the ranked lists to their limits and
 * gives each entry an id from its rank. Pairs are translated to ids only after clustering, because
 * a colour has no rank before that. An id is therefore meaningful only within the profile it came
 * from.
 */
#include "slides/template_theme/theme_profile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "slides/slide_layout.hpp"
#include "slides/template_theme/theme_colors.hpp"
#include "util/utf8.hpp"

namespace qv::slides {

void ProfileColor::describe(records::Describe<ProfileColor>& d) {
  d.name("ProfileColor").extra(records::Extra::forbid);
  d.field("id", &ProfileColor::id);
  d.field("hex", &ProfileColor::hex);
  d.field("fill_count", &ProfileColor::fill_count).default_value(0);
  d.field("fill_area", &ProfileColor::fill_area).default_value(0.0);
  d.field("text_count", &ProfileColor::text_count).default_value(0);
  d.field("stroke_count", &ProfileColor::stroke_count).default_value(0);
  d.field("chart_count", &ProfileColor::chart_count).default_value(0);
  d.field("infographic_count", &ProfileColor::infographic_count).default_value(0);
  d.field("slide_count", &ProfileColor::slide_count).default_value(0);
  d.field("lightness", &ProfileColor::lightness);
  d.field("saturation", &ProfileColor::saturation);
}

void ProfileColorPair::describe(records::Describe<ProfileColorPair>& d) {
  d.name("ProfileColorPair").extra(records::Extra::forbid);
  d.field("foreground", &ProfileColorPair::foreground);
  d.field("background", &ProfileColorPair::background);
  d.field("count", &ProfileColorPair::count);
  d.field("contrast", &ProfileColorPair::contrast);
}

void ProfileFont::describe(records::Describe<ProfileFont>& d) {
  d.name("ProfileFont").extra(records::Extra::forbid);
  d.field("id", &ProfileFont::id);
  d.field("family", &ProfileFont::family);
  d.field("usage_count", &ProfileFont::usage_count);
  d.field("average_size", &ProfileFont::average_size);
  d.field("url", &ProfileFont::url);
}

void ThemeProfile::describe(records::Describe<ThemeProfile>& d) {
  d.name("ThemeProfile").extra(records::Extra::forbid);
  d.field("colors", &ThemeProfile::colors);
  d.field("color_pairs", &ThemeProfile::color_pairs);
  d.field("fonts", &ThemeProfile::fonts);
}

namespace {

// "c3", "f0": the ids of colours and fonts in a profile. Written in one go: GCC 12 misjudges the
// bounds of a std::string prepend or append here at -O3 and warns.
std::string prefixed_id(char prefix, size_t i) {
  // 24 bytes hold the prefix, the 20 digits of the largest 64-bit index and the terminating zero,
  // so the text is never cut and n is its true length.
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%c%zu", prefix, i);
  return std::string(text, static_cast<size_t>(n));
}

// Rounds halves away from zero: 0.12345 to 3 digits is scaled to 123.45, rounded to 123 and
// returned as 0.123.
double round_to(double v, int digits) {
  const double scale = std::pow(10.0, digits);
  return std::round(v * scale) / scale;
}


// The key under which font names are compared: " Open Sans " and "open sans" fold to the same
// text. The cast to unsigned char is needed because std::tolower is undefined for negative values,
// which the bytes of non-ASCII UTF-8 can be where char is signed.
std::string fold(std::string_view s) {
  std::string out(util::utf8::strip(s));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The tallies of one hex colour, or of a whole cluster once add has summed its members.
struct ColorStats {
  long long fill_count = 0, text_count = 0, stroke_count = 0, chart_count = 0, infographic_count = 0;
  double fill_area = 0;
  std::set<int> slides;

  // The weight that ranks colours. Area dominates: one fill covering a whole slide scores 12 + 1
  // for the fill + 1 for the slide = 14, while two texts on one slide score 3 + 1 = 4.
  double importance() const {
    return fill_area * 12 + fill_count + text_count * 1.5 + stroke_count * 0.75 + chart_count * 2 + infographic_count * 2 +
           static_cast<double>(slides.size());
  }
  // Counts and areas are summed but slides are united, so colours seen on slides {0, 1} and {1, 2}
  // together count three slides, not four.
  void add(const ColorStats& o) {
    fill_count += o.fill_count;
    text_count += o.text_count;
    stroke_count += o.stroke_count;
    chart_count += o.chart_count;
    infographic_count += o.infographic_count;
    fill_area += o.fill_area;
    slides.insert(o.slides.begin(), o.slides.end());
  }
};

// One font family under its first-seen spelling. sized_uses is kept apart from uses so that fonts
// without a usable size do not pull the average down.
struct FontStats {
  explicit FontStats(std::string name) : family(std::move(name)) {}
  std::string family;
  long long uses = 0;
  double size_total = 0;
  long long sized_uses = 0;
};

enum class Kind { fill, text, stroke, chart, infographic };

// Everything the profile counts while it walks the layouts.
class ProfileWalk {
 public:
  // Counts one slide. Pairs with a filled ancestor are counted during the visit; the remaining
  // texts wait in unpaired_ until the slide's surface is known, which takes a look at all its
  // fills.
  void slide(const Json& layout, int index) {
    slide_ = index;
    candidates_.clear();
    unpaired_.clear();
    for (const auto& component : layout.value("components", Json::array())) {
      if (!component.is_object()) continue;
      for (const auto& element : component.value("elements", Json::array())) visit(element, std::nullopt);
    }
    // Without a filled element there is no surface to pair with: the waiting texts keep their text
    // counts but yield no pair.
    if (candidates_.empty()) return;
    // The slide's surface: its largest fill; ties go to the colour filled more often so far.
    size_t best = 0;
    // Each candidate was recorded before it was listed, so the stats_ lookups find existing
    // entries. Two fills of area 0.5 whose colours have 3 and 7 fills so far give the second; if
    // the counts are equal too, the earlier one stays.
    for (size_t i = 1; i < candidates_.size(); ++i) {
      const auto& [hex, area] = candidates_[i];
      const auto& [best_hex, best_area] = candidates_[best];
      if (area > best_area || (area == best_area && stats_[hex].fill_count > stats_[best_hex].fill_count)) best = i;
    }
    const std::string& background = candidates_[best].first;
    for (const auto& text : unpaired_)
      if (text != background) count_pair(text, background);
  }

  std::map<std::string, ColorStats> stats_;
  std::vector<std::pair<std::pair<std::string, std::string>, long long>> pairs_;  // first-seen order
  std::vector<FontStats> fonts_;

 private:
  // Marks the colour as seen on the current slide whatever its use. The area matters only for
  // fills and is held to 0..1, so an element larger than the slide adds at most one slide's worth.
  void record(const std::string& hex, Kind kind, double area = 0) {
    auto& s = stats_[hex];
    s.slides.insert(slide_);
    switch (kind) {
      case Kind::fill:
        ++s.fill_count;
        s.fill_area += std::clamp(area, 0.0, 1.0);
        break;
      case Kind::text: ++s.text_count; break;
      case Kind::stroke: ++s.stroke_count; break;
      case Kind::chart: ++s.chart_count; break;
      case Kind::infographic: ++s.infographic_count; break;
    }
  }

  void count_pair(const std::string& fg, const std::string& bg) {
    for (auto& [key, count] : pairs_)
      if (key.first == fg && key.second == bg) {
        ++count;
        return;
      }
    pairs_.push_back({{fg, bg}, 1});
  }

  void count_font(const Json& font) {
    const auto family = font.find("family");
    if (family == font.end() || !family->is_string() || util::utf8::is_blank(family->get<std::string>())) return;
    const std::string name(util::utf8::strip(family->get<std::string>()));
    // Compares folded names, so "Inter" and "inter" share one entry and the spelling met first is
    // the one shown.
    auto it = std::find_if(fonts_.begin(), fonts_.end(), [&](const FontStats& f) { return fold(f.family) == fold(name); });
    if (it == fonts_.end()) it = fonts_.insert(fonts_.end(), FontStats{name});
    ++it->uses;
    const auto size = font.find("size");
    // A missing, non-numeric, zero or negative size still counts as a use, but stays out of the
    // average.
    if (size != font.end() && size->is_number() && size->get<double>() > 0) {
      it->size_total += size->get<double>();
      ++it->sized_uses;
    }
  }

  // Fonts (counted, their colours collected) at any depth below a value.
  void nested_fonts(const Json& value, std::vector<std::string>& texts) {
    if (value.is_array()) {
      for (const auto& v : value) nested_fonts(v, texts);
      return;
    }
    if (!value.is_object()) return;
    for (const auto& [key, child] : value.items()) {
      if (key == "font" && child.is_object()) {
        count_font(child);
        if (auto hex = normalize_theme_hex(child.value("color", Json()))) texts.push_back(*hex);
      }
      // The descent goes on even below a font that was just counted, so fonts nested deeper are
      // found as well.
      nested_fonts(child, texts);
    }
  }

  // Table cell fills: objects whose `color` is an object with a colour of its own.
  void cell_fills(const Json& value) {
    if (value.is_array()) {
      for (const auto& v : value) cell_fills(v);
      return;
    }
    if (!value.is_object()) return;
    if (auto c = value.find("color"); c != value.end() && c->is_object()) {
      // Recorded without an area and not added to candidates_, so a cell colour gains a fill but
      // cannot become the slide's surface.
      if (auto hex = normalize_theme_hex(c->value("color", Json()))) record(*hex, Kind::fill);
    }
    for (const auto& [_, child] : value.items()) cell_fills(child);
  }

  // Counts one element and then its children. inherited is the fill of the nearest filled
  // ancestor, or none at the top of a component; the element's own fill replaces it both for its
  // texts and for everything below it.
  void visit(const Json& el, const std::optional<std::string>& inherited) {
    if (!el.is_object()) return;
    double area = 0;
    // The area as a share of the slide: 640 x 360 gives 230400 / 921600 = 0.25. Without two
    // numeric sides it stays 0, and the fill is counted all the same.
    if (auto size = el.find("size"); size != el.end() && size->is_object() && size->value("width", Json()).is_number() &&
                                     size->value("height", Json()).is_number()) {
      area = std::max(0.0, (*size)["width"].get<double>() * (*size)["height"].get<double>() / SLIDE_AREA);
    }
    std::optional<std::string> own;
    if (auto fill = el.find("fill"); fill != el.end() && fill->is_object()) own = normalize_theme_hex(fill->value("color", Json()));
    if (own) {
      record(*own, Kind::fill, area);
      // The area listed here is not capped at 1, so a fill reaching beyond the slide outranks one
      // that just covers it.
      candidates_.emplace_back(*own, area);
    }
    const std::optional<std::string> background = own ? own : inherited;
    if (auto stroke = el.find("stroke"); stroke != el.end() && stroke->is_object()) {
      if (auto hex = normalize_theme_hex(stroke->value("color", Json()))) record(*hex, Kind::stroke);
    }
    // A colour directly on the element counts as a fill, but it is neither a background for texts
    // nor a candidate for the surface.
    if (auto hex = normalize_theme_hex(el.value("color", Json()))) record(*hex, Kind::fill);

    std::vector<std::string> texts;
    if (auto font = el.find("font"); font != el.end() && font->is_object()) {
      count_font(*font);
      if (auto hex = normalize_theme_hex(font->value("color", Json()))) texts.push_back(*hex);
    }
    // "children" and "elements" are left out here because visit handles them below; searching them
    // here too would count their fonts twice.
    for (const char* key : {"runs", "items", "columns", "rows"})
      if (auto it = el.find(key); it != el.end()) nested_fonts(*it, texts);
    for (const char* key : {"columns", "rows"})
      if (auto it = el.find(key); it != el.end()) cell_fills(*it);
    for (const auto& text : texts) {
      record(text, Kind::text);
      // A text of the same colour as its background also lands in unpaired_, and is compared with
      // the slide's surface instead.
      if (background && *background != text) count_pair(text, *background);
      else unpaired_.push_back(text);
    }
    // Series colours of any element that is not an infographic are counted as chart colours.
    const Kind series_kind = el.value("type", Json()) == "infographic" ? Kind::infographic : Kind::chart;
    if (auto colors = el.find("colors"); colors != el.end() && colors->is_array()) {
      for (const auto& c : *colors)
        if (auto hex = normalize_theme_hex(c)) record(*hex, series_kind);
    }
    // These texts are counted but not paired, as they do not go through the texts list.
    for (const char* key : {"title_color", "legend_color", "text_color"})
      if (auto hex = normalize_theme_hex(el.value(key, Json()))) record(*hex, Kind::text);
    for (const char* key : {"axis_color", "grid_color"})
      if (auto hex = normalize_theme_hex(el.value(key, Json()))) record(*hex, Kind::stroke);

    for (const char* key : {"children", "elements"})
      if (auto it = el.find(key); it != el.end() && it->is_array())
        for (const auto& child : *it)
          if (child.is_object()) visit(child, background);
    for (const char* key : {"child", "item"})
      if (auto it = el.find(key); it != el.end() && it->is_object()) visit(*it, background);
  }

  int slide_ = 0;
  // Colour and area of each filled element of the current slide, in visiting order.
  std::vector<std::pair<std::string, double>> candidates_;
  std::vector<std::string> unpaired_;
};

// Near-identical colours merged under one hex. That hex is the member with the highest importance
// and does not shift as others join.
struct Cluster {
  explicit Cluster(std::string representative) : hex(std::move(representative)) {}
  std::string hex;
  ColorStats stats;
  double importance = 0;
  std::vector<std::string> members;
};

// Clusters greedily, strongest colour first. Only the representative is compared: if B is 6 from A
// and C is 6 from B but 12 from A, B joins A while C starts its own cluster. A colour joins the
// first cluster within range, which need not be the nearest.
std::vector<Cluster> clusters_of(const std::map<std::string, ColorStats>& stats) {
  std::vector<std::pair<std::string, const ColorStats*>> raw;
  for (const auto& [hex, s] : stats) raw.emplace_back(hex, &s);
  // The tie on hex makes the order, and with it the choice of representatives, the same on each
  // run.
  std::stable_sort(raw.begin(), raw.end(), [](const auto& a, const auto& b) {
    const double ia = a.second->importance(), ib = b.second->importance();
    return ia != ib ? ia > ib : a.first < b.first;
  });
  std::vector<Cluster> clusters;
  for (const auto& [hex, s] : raw) {
    auto it = std::find_if(clusters.begin(), clusters.end(),
                           [&](const Cluster& c) { return rgb_distance(c.hex, hex) <= NEAR_COLOR_DISTANCE; });
    if (it == clusters.end()) it = clusters.insert(clusters.end(), Cluster{hex});
    it->stats.add(*s);
    // A sum of the members' scores, which can exceed the score of the merged stats: a slide shared
    // by two members counts twice here but once in stats.slides.
    it->importance += s->importance();
    it->members.push_back(hex);
  }
  // Merging can change the ranking: clusters started by colours of 10 and 9 swap places if the
  // second gains a member of 4.
  std::stable_sort(clusters.begin(), clusters.end(), [](const Cluster& a, const Cluster& b) {
    return a.importance != b.importance ? a.importance > b.importance : a.hex < b.hex;
  });
  return clusters;
}

}  // namespace

// layouts must be a JSON object, since value() throws on other kinds; an object without "layouts"
// gives the fallback colours below.
ThemeProfile build_theme_profile(const Json& layouts, const TemplateFontMap& font_map) {
  ProfileWalk walk;
  int index = 0;
  for (const auto& layout : layouts.value("layouts", Json::array())) {
    if (layout.is_object()) walk.slide(layout, index);
    // Advances past entries that are no objects too, so a slide's index is its position in the
    // array.
    ++index;
  }
  // Indexing creates entries with zero tallies, which then rank by hex, "#111111" first. This also
  // keeps profile.colors from being empty, which the role selection needs since it takes front()
  // of it.
  if (walk.stats_.empty()) {
    for (const char* hex : {"#FFFFFF", "#111111", "#2563EB", "#E5E7EB"}) walk.stats_[hex];
  }

  ThemeProfile profile;
  const auto clusters = clusters_of(walk.stats_);
  // Covers every recorded colour, including those in clusters past the limit. Both sides of a pair
  // are recorded before the pair is counted, so the at() calls below find them.
  std::map<std::string, size_t> cluster_of;
  for (size_t i = 0; i < clusters.size(); ++i)
    for (const auto& m : clusters[i].members) cluster_of[m] = i;
  for (size_t i = 0; i < clusters.size() && i < MAX_PROFILE_COLORS; ++i) {
    const auto& c = clusters[i];
    const Hls hls = hex_to_hls(c.hex);
    // The values follow the declaration order of ProfileColor. Several neighbours share a type, so
    // reordering the fields would still compile and silently mix up the counts.
    profile.colors.push_back(ProfileColor{prefixed_id('c', i), c.hex, c.stats.fill_count, round_to(c.stats.fill_area, 3),
                                          c.stats.text_count, c.stats.stroke_count, c.stats.chart_count,
                                          c.stats.infographic_count, static_cast<long long>(c.stats.slides.size()),
                                          round_to(hls.l, 3), round_to(hls.s, 3)});
  }

  std::vector<std::pair<std::pair<size_t, size_t>, long long>> pairs;
  for (const auto& [key, count] : walk.pairs_) {
    const size_t fg = cluster_of.at(key.first), bg = cluster_of.at(key.second);
    // Drops pairs with a colour past the limit, which has no id, and pairs whose two colours fell
    // into one cluster.
    if (fg >= MAX_PROFILE_COLORS || bg >= MAX_PROFILE_COLORS || fg == bg) continue;
    auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == std::pair{fg, bg}; });
    // Hex pairs that map to the same clusters become one: counts of 3 and 2 for the same text on
    // two merged whites give 5.
    if (it == pairs.end()) pairs.push_back({{fg, bg}, count});
    else it->second += count;
  }
  const auto id = [](size_t i) { return prefixed_id('c', i); };
  std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    // Ids are compared as text, so at equal counts "c10" comes before "c2".
    return std::pair{id(a.first.first), id(a.first.second)} < std::pair{id(b.first.first), id(b.first.second)};
  });
  for (size_t i = 0; i < pairs.size() && i < MAX_PROFILE_PAIRS; ++i) {
    const auto [fg, bg] = pairs[i].first;
    // The contrast is that of the two representatives, not of the exact colours seen together.
    profile.color_pairs.push_back(
        ProfileColorPair{id(fg), id(bg), pairs[i].second, round_to(contrast_ratio(clusters[fg].hex, clusters[bg].hex), 2)});
  }

  std::map<std::string, std::string> urls;  // folded family -> URL
  std::vector<FontStats> fonts = walk.fonts_;
  for (const auto& [name, url] : font_map) {
    const std::string family(util::utf8::strip(name)), link(util::utf8::strip(url));
    if (family.empty() || link.empty()) continue;
    // emplace keeps the first URL when two names fold alike.
    urls.emplace(fold(family), link);
    // Uploaded fonts that no layout uses join with zero uses, so they rank behind the used ones
    // and are the first to fall to the limit.
    if (std::none_of(fonts.begin(), fonts.end(), [&](const FontStats& f) { return fold(f.family) == fold(family); }))
      fonts.push_back(FontStats{family});
  }
  std::stable_sort(fonts.begin(), fonts.end(), [](const FontStats& a, const FontStats& b) {
    return a.uses != b.uses ? a.uses > b.uses : fold(a.family) < fold(b.family);
  });
  for (size_t i = 0; i < fonts.size() && i < MAX_PROFILE_FONTS; ++i) {
    const auto& f = fonts[i];
    ProfileFont out{prefixed_id('f', i), f.family, f.uses, std::nullopt, std::nullopt};
    // Sizes 12 and 15 plus one use without a size give 27 / 2 = 13.5.
    if (f.sized_uses > 0) out.average_size = round_to(f.size_total / static_cast<double>(f.sized_uses), 1);
    if (auto it = urls.find(fold(f.family)); it != urls.end()) out.url = it->second;
    profile.fonts.push_back(std::move(out));
  }
  return profile;
}

// Goes through JSON so that both overloads share one walk and give the same profile.
ThemeProfile build_theme_profile(const SlideLayouts& layouts, const TemplateFontMap& fonts) {
  return build_theme_profile(records::dump(layouts), fonts);
}

}  // namespace qv::slides
