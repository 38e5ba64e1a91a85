/*
 * Works out which typefaces a deck's text uses and in which variants. For each slide it loads the
 * layout and master, builds a table of placeholder text defaults from them, and walks the shape
 * trees of master, layout and slide in that order. Each non-empty run takes its typeface from its
 * own properties or else from the nearest default that names one, with theme references resolved
 * through the theme. Chart parts are scanned afterwards, without inheritance. All findings gather
 * in one UsedFontVariants, so repeated visits to a shared master add nothing new.
 */
#include "assets/pptx/pptx_font_usage.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <memory>

#include "archive/zip_package.hpp"
#include "assets/fonts/font_family_names.hpp"
#include "assets/fonts/font_weights.hpp"
#include "assets/pptx/ooxml_xml.hpp"
#include "core/settings/zip_limit_settings.hpp"

namespace qv::assets {

namespace fs = std::filesystem;
using namespace ooxml;

// Keeps order_ and variants_ in step: a typeface enters order_ only when its map entry is created,
// so it is listed once, at its first use.
void UsedFontVariants::add(const std::string& typeface, const std::string& variant) {
  auto [it, inserted] = variants_.try_emplace(typeface);
  if (inserted) order_.push_back(typeface);
  it->second.insert(variant);
}

// Typefaces new to this object are appended in the other's order; known ones keep their place and
// only gain variants.
void UsedFontVariants::merge(const UsedFontVariants& other) {
  for (const auto& t : other.order_)
    for (const auto& v : other.variants_of(t)) add(t, v);
}

const std::set<std::string>& UsedFontVariants::variants_of(const std::string& typeface) const {
  // Static, so the reference returned for an unknown typeface stays valid after the call.
  static const std::set<std::string> none;
  auto it = variants_.find(typeface);
  return it == variants_.end() ? none : it->second;
}

namespace {

constexpr std::array<std::string_view, 6> THEME_FONT_REFERENCES{"+mj-cs", "+mj-ea", "+mj-lt",
                                                                "+mn-cs", "+mn-ea", "+mn-lt"};
// Levels run from 0 to 8 here and correspond to lvl1pPr to lvl9pPr in the XML.
constexpr int kLevels = 9;

bool is_theme_reference(std::string_view s) {
  return std::find(THEME_FONT_REFERENCES.begin(), THEME_FONT_REFERENCES.end(), s) != THEME_FONT_REFERENCES.end();
}

// Every +mj or +mn reference resolves to the theme's latin face, also the -ea and -cs forms. The
// result is empty when the value is blank or the theme lacks that face; any other name is returned
// trimmed.
std::optional<std::string> resolve_typeface(std::string_view value, const ThemeFonts& theme) {
  std::string t = trim_ascii_space(value);
  if (t.empty()) return std::nullopt;
  if (t.starts_with("+mj")) return theme.major_latin;
  if (t.starts_with("+mn")) return theme.minor_latin;
  return t;
}

// Anything else, an empty value included, counts as false.
bool truthy(std::string_view v) {
  std::string lower(v);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "1" || lower == "on" || lower == "true";
}

// Drops spaces and punctuation so that name searches ignore spelling style: "Open Sans-Italic"
// becomes "opensansitalic".
std::string compact_lower(std::string_view s) {
  std::string out;
  for (unsigned char c : s)
    if (std::isalnum(c)) out.push_back(static_cast<char>(std::tolower(c)));
  return out;
}

// A paragraph level: the integer `lvl` of its properties, 0 when absent or not an integer.
int paragraph_level(const pugi::xml_node& paragraph) {
  pugi::xml_node ppr = child(paragraph, NS_A, "pPr");
  if (!ppr) return 0;
  std::string text = trim_ascii_space(ppr.attribute("lvl").value());
  // std::from_chars accepts no leading plus sign, so "+2" needs it removed to give 2.
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  int level = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), level);
  // The whole text must be a number: "2x" gives 0, and so does a value too large for int. A
  // negative one is returned as it is, and walk_body then finds no defaults for it.
  return (ec != std::errc() || end != text.data() + text.size() || text.empty()) ? 0 : level;
}

// Identifies a placeholder across master, layout and slide. The idx stays text and may be absent,
// so a key without idx differs from one with an empty idx.
struct PlaceholderKey {
  std::string type;
  std::optional<std::string> idx;
  auto operator<=>(const PlaceholderKey&) const = default;
};
using LevelDefaults = std::array<std::vector<pugi::xml_node>, kLevels>;
using PlaceholderStyles = std::map<PlaceholderKey, LevelDefaults>;

pugi::xml_node placeholder_of(const pugi::xml_node& shape) {
  return child(child(child(shape, NS_P, "nvSpPr"), NS_P, "nvPr"), NS_P, "ph");
}

// A missing type counts as "body". A type that is present but empty stays empty, and walk_body
// makes no type-only retry for it.
PlaceholderKey key_of(const pugi::xml_node& ph) {
  PlaceholderKey key;
  pugi::xml_attribute type = ph.attribute("type");
  key.type = type ? type.value() : "body";
  if (pugi::xml_attribute idx = ph.attribute("idx")) key.idx = idx.value();
  return key;
}

// The results must match the keys under which placeholder_styles files the master's text styles.
std::string style_kind(std::string_view type) {
  if (type == "title" || type == "ctrTitle") return "title";
  if (type == "body") return "body";
  return "other";
}

std::string level_tag(int level) { return "lvl" + std::to_string(level + 1) + "pPr"; }

// The a:defRPr of each level of a list style (a:lstStyle, p:titleStyle, ...).
std::array<pugi::xml_node, kLevels> level_defaults(const pugi::xml_node& list_style) {
  // Levels without a defRPr stay null nodes, which callers test before use.
  std::array<pugi::xml_node, kLevels> out{};
  if (!list_style) return out;
  for (int level = 0; level < kLevels; ++level) {
    out[static_cast<std::size_t>(level)] = child(child(list_style, NS_A, level_tag(level)), NS_A, "defRPr");
  }
  return out;
}

pugi::xml_node first_shape_tree(const pugi::xml_document* doc) {
  return doc ? first_descendant(*doc, NS_P, "spTree") : pugi::xml_node();
}

// For each placeholder and level, lists the defaults from nearest to farthest: the shape's own
// list style, then the master text style of its kind. A layout body placeholder that defines only
// lvl1 gets two nodes at level 0 and, if bodyStyle has lvl2, one at level 1. The nodes are handles
// into the two documents, so both must outlive the returned map.
PlaceholderStyles placeholder_styles(const pugi::xml_document* master, const pugi::xml_document* layout) {
  std::map<std::string, std::array<pugi::xml_node, kLevels>> base;
  if (master) {
    pugi::xml_node styles = first_descendant(*master, NS_P, "txStyles");
    base["title"] = level_defaults(child(styles, NS_P, "titleStyle"));
    base["body"] = level_defaults(child(styles, NS_P, "bodyStyle"));
    base["other"] = level_defaults(child(styles, NS_P, "otherStyle"));
  }
  PlaceholderStyles map;
  // Master first, so that a layout placeholder with the same key overwrites its entry. Either
  // pointer may be null.
  for (const pugi::xml_document* part : {master, layout}) {
    pugi::xml_node tree = first_shape_tree(part);
    if (!tree) continue;
    for (const auto& sp : children(tree, NS_P, "sp")) {
      pugi::xml_node ph = placeholder_of(sp);
      if (!ph) continue;
      PlaceholderKey key = key_of(ph);
      const auto own = level_defaults(child(child(sp, NS_P, "txBody"), NS_A, "lstStyle"));
      const auto kind = base.find(style_kind(key.type));
      LevelDefaults levels;
      bool any = false;
      for (int level = 0; level < kLevels; ++level) {
        auto& list = levels[static_cast<std::size_t>(level)];
        if (own[static_cast<std::size_t>(level)]) list.push_back(own[static_cast<std::size_t>(level)]);
        if (kind != base.end() && kind->second[static_cast<std::size_t>(level)])
          list.push_back(kind->second[static_cast<std::size_t>(level)]);
        any = any || !list.empty();
      }
      // The replacement covers all levels at once, without merging. A placeholder with no defaults
      // at any level stores nothing and leaves an existing entry in place.
      if (any) map[key] = std::move(levels);  // the layout's entry replaces the master's
    }
  }
  return map;
}

// The non-visual properties have a different element name for each kind of shape, so the
// candidates are tried in turn. A shape without them counts as visible.
bool is_hidden(const pugi::xml_node& shape) {
  pugi::xml_node nv = child(shape, NS_P, "nvSpPr");
  if (!nv) nv = child(shape, NS_P, "nvPicPr");
  if (!nv) nv = child(shape, NS_P, "nvGraphicFramePr");
  std::string_view hidden = child(nv, NS_P, "cNvPr").attribute("hidden").value();
  return hidden == "1" || hidden == "true";
}

// Holds references to the theme and the result, so both must outlive the collector.
class FontCollector {
 public:
  FontCollector(const ThemeFonts& theme, UsedFontVariants& out) : theme_(theme), out_(out) {}

  // Groups are walked recursively with the same settings. Placeholders are skipped for masters and
  // layouts, whose placeholder text is a prompt that slides do not display; styles is null in
  // those calls.
  void walk_tree(const pugi::xml_node& tree, const PlaceholderStyles* styles, bool skip_placeholders) {
    for (pugi::xml_node c = tree.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const std::string_view name = local_name(c);
      if (name == "grpSp") {
        walk_tree(c, styles, skip_placeholders);
      } else if (name == "sp") {
        if (is_hidden(c)) continue;
        pugi::xml_node ph = placeholder_of(c);
        if (ph && skip_placeholders) continue;
        if (pugi::xml_node body = child(c, NS_P, "txBody")) {
          std::optional<PlaceholderKey> key;
          if (ph) key = key_of(ph);
          walk_body(body, styles, key);
        }
      } else if (name == "graphicFrame") {
        if (is_hidden(c)) continue;
        // Table cells keep their text in a:txBody, deep inside the frame. They are no
        // placeholders, so only their own list style supplies defaults.
        for (const auto& body : descendants(c, NS_A, "txBody")) walk_body(body, nullptr, std::nullopt);
      }
    }
  }

 private:
  void walk_body(const pugi::xml_node& body, const PlaceholderStyles* styles, const std::optional<PlaceholderKey>& key) {
    const auto local = level_defaults(child(body, NS_A, "lstStyle"));
    const LevelDefaults* inherited = nullptr;
    if (styles && key) {
      auto it = styles->find(*key);
      // If the exact key is unknown, retry with the type alone: a slide's body with idx 7 can
      // still use a body entry that has no idx.
      if (it == styles->end() && !key->type.empty()) it = styles->find(PlaceholderKey{key->type, std::nullopt});
      if (it != styles->end()) inherited = &it->second;
    }
    for (const auto& p : children(body, NS_A, "p")) {
      const int level = paragraph_level(p);
      std::vector<pugi::xml_node> defaults;
      // A level outside 0 to 8 leaves the defaults empty, so only typefaces named by the runs
      // themselves count. Within range the body's own list style comes before the inherited
      // defaults.
      if (level >= 0 && level < kLevels) {
        if (local[static_cast<std::size_t>(level)]) defaults.push_back(local[static_cast<std::size_t>(level)]);
        if (inherited) {
          const auto& more = (*inherited)[static_cast<std::size_t>(level)];
          defaults.insert(defaults.end(), more.begin(), more.end());
        }
      }
      for (pugi::xml_node run = p.first_child(); run; run = run.next_sibling()) {
        if (!is(run, NS_A, "r") && !is(run, NS_A, "fld")) continue;
        pugi::xml_node text = child(run, NS_A, "t");
        // Runs without text show nothing, so their typefaces do not count.
        if (!text || std::string_view(text.child_value()).empty()) continue;
        add_run(child(run, NS_A, "rPr"), defaults);
      }
    }
  }

  // Typefaces on the run win, and b and i are then looked up in the run and in all defaults.
  // Otherwise the first default naming a typeface supplies it, and only that default backs up the
  // run's b and i. For example, a run with b="1" and no typeface over a Lato default records Lato
  // as bold. If nothing names a typeface, nothing is recorded.
  void add_run(const pugi::xml_node& rpr, const std::vector<pugi::xml_node>& defaults) {
    if (rpr) {
      auto faces = _extract_typefaces_from_text_style_node(rpr, theme_);
      if (!faces.empty()) {
        for (const auto& f : faces) out_.add(f, _font_style_variant(f, rpr, defaults));
        return;
      }
    }
    for (const auto& d : defaults) {
      auto faces = _extract_typefaces_from_text_style_node(d, theme_);
      if (faces.empty()) continue;
      for (const auto& f : faces) out_.add(f, _font_style_variant(f, rpr, {d}));
      return;
    }
  }

  const ThemeFonts& theme_;
  UsedFontVariants& out_;
};

// Null when the entry cannot be had, so callers test the pointer instead of catching.
std::unique_ptr<pugi::xml_document> read_part(const archive::ZipPackage& package, std::string_view name) {
  auto bytes = package.read_if_present(name);
  return bytes ? parse_part(*bytes) : nullptr;
}

ThemeFonts theme_fonts(const archive::ZipPackage& package, const pugi::xml_document* presentation) {
  ThemeFonts fonts;
  if (!presentation) return fonts;
  // The relationship decides which theme applies; the conventional name is a fallback for when
  // there is none.
  std::string theme_part = first_related_part(package, "ppt/presentation.xml", "theme").value_or("ppt/theme/theme1.xml");
  auto theme = read_part(package, theme_part);
  if (!theme) return fonts;
  pugi::xml_node scheme = first_descendant(*theme, NS_A, "fontScheme");
  auto latin_of = [&](std::string_view font) -> std::optional<std::string> {
    std::string face = trim_ascii_space(child(child(scheme, NS_A, font), NS_A, "latin").attribute("typeface").value());
    if (face.empty()) return std::nullopt;
    return face;
  };
  fonts.major_latin = latin_of("majorFont");
  fonts.minor_latin = latin_of("minorFont");
  return fonts;
}

// Slide parts in presentation order; without a presentation part, by the number in their name.
std::vector<std::string> slide_parts(const archive::ZipPackage& package, const pugi::xml_document* presentation) {
  std::vector<std::string> slides;
  if (presentation) {
    const auto rels = part_relationships(package, "ppt/presentation.xml");
    pugi::xml_node list = child(presentation->document_element(), NS_P, "sldIdLst");
    for (const auto& id : children(list, NS_P, "sldId")) {
      auto it = rels.find(attribute(id, NS_R, "id").value());
      // Skips list entries whose relationship is missing or whose type does not mention a slide.
      if (it == rels.end() || it->second.type.find("slide") == std::string::npos) continue;
      slides.push_back(it->second.target);
    }
    // A presentation part settles the matter even if it lists no slides; names are not consulted
    // then.
    return slides;
  }
  std::vector<std::pair<long long, std::string>> numbered;
  constexpr std::string_view prefix = "ppt/slides/slide";
  for (const auto& e : package.entries()) {
    std::string_view name = e.name;
    if (!name.starts_with(prefix) || !name.ends_with(".xml")) continue;
    // Cuts off the prefix and the four characters of ".xml": "ppt/slides/slide12.xml" leaves "12".
    std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (number.find('/') != std::string_view::npos) continue;  // a part in a sub-folder
    long long n = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    // The exception ends in extract_used_font_variants_from_pptx, which then returns an empty
    // answer for the whole deck.
    if (ec != std::errc() || end != number.data() + number.size() || number.empty())
      throw std::runtime_error("slide part without a number: " + e.name);
    numbered.emplace_back(n, e.name);
  }
  // Numeric order puts slide2 before slide10; equal numbers such as 1 and 01 keep their archive
  // order.
  std::stable_sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [n, name] : numbered) slides.push_back(std::move(name));
  return slides;
}

// Charts: every typeface on any run style anywhere counts, as "regular".
void collect_chart_fonts(const pugi::xml_node& node, const ThemeFonts& theme, UsedFontVariants& out) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (is(c, NS_A, "rPr") || is(c, NS_A, "defRPr") || is(c, NS_A, "endParaRPr")) {
      for (const auto& f : _extract_typefaces_from_text_style_node(c, theme)) out.add(f, "regular");
    }
    // Descends into style elements too, so nested ones are also found.
    collect_chart_fonts(c, theme, out);
  }
}

}  // namespace

// A usable a:latin is the sole answer. Only without one are the other script faces collected, each
// name once: an unresolvable +mj-lt with Noto Sans as both ea and cs gives just Noto Sans.
std::vector<std::string> _extract_typefaces_from_text_style_node(const pugi::xml_node& node, const ThemeFonts& theme) {
  if (pugi::xml_node latin = child(node, NS_A, "latin")) {
    auto face = resolve_typeface(latin.attribute("typeface").value(), theme);
    // References are already resolved here, so the last test catches a theme whose own face is
    // again a reference.
    if (face && !face->empty() && !is_theme_reference(*face)) return {*face};
  }
  std::vector<std::string> faces;
  for (auto tag : FONT_TAGS) {
    pugi::xml_node font = child(node, NS_A, tag);
    if (!font) continue;
    auto face = resolve_typeface(font.attribute("typeface").value(), theme);
    if (!face || face->empty() || is_theme_reference(*face)) continue;
    if (std::find(faces.begin(), faces.end(), *face) == faces.end()) faces.push_back(*face);
  }
  return faces;
}

// Bold and italic are decided separately, so a run's b="0" overrides a bold default while italic
// may still be inherited. The typeface name can only add to this: an oblique face is italic even
// with i="0". The four results serve as keys in FontVariantMapping.
std::string _font_style_variant(std::string_view typeface, const pugi::xml_node& run_properties,
                                const std::vector<pugi::xml_node>& default_run_properties) {
  auto decided = [&](const char* attr) {
    if (run_properties) {
      if (pugi::xml_attribute a = run_properties.attribute(attr)) return truthy(a.value());
    }
    for (const auto& d : default_run_properties) {
      if (pugi::xml_attribute a = d.attribute(attr)) return truthy(a.value());
    }
    return false;
  };
  bool bold = decided("b");
  bool italic = decided("i");
  if (_extract_weight_from_name(typeface) == std::optional<std::string>("bold")) bold = true;
  const std::string compact = compact_lower(typeface);
  if (compact.find("italic") != std::string::npos || compact.find("oblique") != std::string::npos) italic = true;
  if (bold && italic) return "bold_italic";
  if (bold) return "bold";
  if (italic) return "italic";
  return "regular";
}

UsedFontVariants extract_used_font_variants_from_pptx(const fs::path& deck) {
  UsedFontVariants used;
  try {
    archive::ZipPackage package(deck, core::settings::zip_limits());
    auto presentation = read_part(package, "ppt/presentation.xml");
    const ThemeFonts theme = theme_fonts(package, presentation.get());
    FontCollector collector(theme, used);
    for (const auto& slide_name : slide_parts(package, presentation.get())) {
      auto slide = read_part(package, slide_name);
      if (!slide) continue;
      std::unique_ptr<pugi::xml_document> layout, master;
      if (auto layout_name = first_related_part(package, slide_name, "slideLayout")) {
        layout = read_part(package, *layout_name);
        if (auto master_name = first_related_part(package, *layout_name, "slideMaster")) {
          master = read_part(package, *master_name);
        }
      }
      // Declared after layout and master, and thus destroyed before them, because it holds nodes
      // of both.
      const PlaceholderStyles styles = placeholder_styles(master.get(), layout.get());
      if (auto tree = first_shape_tree(master.get())) collector.walk_tree(tree, nullptr, true);
      if (auto tree = first_shape_tree(layout.get())) collector.walk_tree(tree, nullptr, true);
      if (auto tree = first_shape_tree(slide.get())) collector.walk_tree(tree, &styles, false);
    }
    for (const auto& e : package.entries()) {
      // Charts are taken from the whole package, whether or not a slide refers to them.
      if (!e.name.starts_with("ppt/charts/") || !e.name.ends_with(".xml")) continue;
      if (auto chart = read_part(package, e.name)) collect_chart_fonts(*chart, theme, used);
    }
  } catch (const archive::PackageRefused&) {
    throw;  // a zip bomb is no deck without fonts: the caller refuses the upload
  } catch (const std::exception&) {
    spdlog::warn("Failed to read PPTX XML parts, returning empty fonts list");
    // Partial findings are dropped, so the answer is either complete or empty.
    return {};
  }
  return used;
}

std::vector<std::string> extract_used_fonts_from_pptx(const fs::path& deck) {
  return extract_used_font_variants_from_pptx(deck).typefaces();
}

}  // namespace qv::assets
