/*
 * Swaps typeface names in a deck's XML parts and writes the result as a new package. For each
 * eligible part an explicit pass first rewrites the typefaces that text styles name, then, if
 * there are variants, a second pass gives runs their own a:latin where a paragraph default named
 * the typeface. The second pass has to cope with defaults the first has already changed. Changed
 * parts are collected by entry index and handed to the package copy, which goes to a temporary
 * file that is then renamed into place.
 */
#include "assets/pptx/pptx_font_replace.hpp"

#include <unistd.h>

#include <array>
#include <optional>

#include "archive/zip_package.hpp"
#include "archive/zip_package_copy.hpp"
#include "assets/pptx/ooxml_xml.hpp"
#include "assets/pptx/pptx_font_usage.hpp"
#include "core/settings/zip_limit_settings.hpp"

namespace qv::assets {

namespace fs = std::filesystem;
using namespace ooxml;

namespace {

constexpr std::array<std::string_view, 3> TEXT_STYLE_TAGS{"rPr", "defRPr", "endParaRPr"};
// Children of run properties that the schema places after a:latin; a new a:latin goes before
// the first of them so that the part stays valid for strict readers.
constexpr std::array<std::string_view, 7> AFTER_LATIN{"ea", "cs", "sym", "hlinkClick", "hlinkMouseOver", "rtl", "extLst"};
constexpr std::array<std::string_view, 4> REWRITTEN_FOLDERS{"ppt/slides/", "ppt/slideLayouts/", "ppt/slideMasters/",
                                                            "ppt/charts/"};

// Exact, case-sensitive match; the first pair wins when a typeface is listed twice. The pointer
// refers into the mapping.
const std::string* mapped(const FontMapping& mapping, std::string_view typeface) {
  for (const auto& [from, to] : mapping)
    if (from == typeface) return &to;
  return nullptr;
}

// The first a:latin, a:ea or a:cs child (in that order) with a non-empty typeface.
std::optional<std::string> named_typeface(const pugi::xml_node& style) {
  for (auto tag : FONT_TAGS) {
    std::string_view face = child(style, NS_A, tag).attribute("typeface").value();
    if (!face.empty()) return std::string(face);
  }
  return std::nullopt;
}

// A variant entry takes precedence over the plain mapping, which serves as fallback when the
// typeface or its variant has none. Each value is looked up once, so with A to B and B to C an A
// becomes B, not C.
bool replace_explicit(pugi::xml_node style, const FontMapping& fonts, const FontVariantMapping& variants) {
  bool changed = false;
  for (auto tag : FONT_TAGS) {
    pugi::xml_node font = child(style, NS_A, tag);
    pugi::xml_attribute face = font.attribute("typeface");
    const std::string typeface = face.value();
    if (typeface.empty()) continue;
    const std::string* replacement = nullptr;
    if (auto vm = variants.find(typeface); vm != variants.end()) {
      // The element's own b and i decide: inherited defaults say nothing about explicit faces.
      auto it = vm->second.find(_font_style_variant(typeface, style, {}));
      if (it != vm->second.end()) replacement = &it->second;
    }
    if (!replacement) replacement = mapped(fonts, typeface);
    if (replacement && *replacement != typeface) {
      face.set_value(replacement->c_str());
      changed = true;
    }
  }
  return changed;
}

// Reuses the prefix of the run properties, so a:rPr gets a:latin. If no child has to follow it,
// the element is appended.
void insert_latin(pugi::xml_node rpr, const std::string& typeface) {
  std::string name(prefix_of(rpr));
  if (!name.empty()) name.push_back(':');
  name += "latin";
  pugi::xml_node before;
  for (pugi::xml_node c = rpr.first_child(); c && !before; c = c.next_sibling()) {
    for (auto tag : AFTER_LATIN)
      if (is(c, NS_A, tag)) before = c;
  }
  pugi::xml_node latin = before ? rpr.insert_child_before(name.c_str(), before) : rpr.append_child(name.c_str());
  latin.append_attribute("typeface").set_value(typeface.c_str());
}

// A single default cannot carry a different typeface for bold and regular runs, so each run that
// names none gets its variant's replacement. Take Lato to Inter in the plain mapping and only a
// bold variant, Lato to Inter Bold: the default already reads Inter, is traced back to Lato, and a
// run with b="1" receives Inter Bold.
bool fill_inherited(pugi::xml_node paragraph, const FontMapping& fonts, const FontVariantMapping& variants) {
  pugi::xml_node defaults = child(child(paragraph, NS_A, "pPr"), NS_A, "defRPr");
  auto inherited = named_typeface(defaults);
  if (!inherited) return false;
  auto vm = variants.find(*inherited);
  if (vm == variants.end()) {
    // The default may already hold a replacement: it then stands for the typeface it replaced.
    for (const auto& [from, to] : fonts) {
      if (to != *inherited) continue;
      inherited = from;
      vm = variants.find(from);
      break;
    }
  }
  if (vm == variants.end()) return false;
  bool changed = false;
  for (pugi::xml_node run = paragraph.first_child(); run; run = run.next_sibling()) {
    if (!is(run, NS_A, "r") && !is(run, NS_A, "fld")) continue;
    pugi::xml_node rpr = child(run, NS_A, "rPr");
    if (!rpr) rpr = prepend_like(run, run, "rPr");
    // A run that names a typeface was handled by the explicit pass.
    if (named_typeface(rpr)) continue;
    auto it = vm->second.find(_font_style_variant(*inherited, rpr, {defaults}));
    if (it == vm->second.end()) continue;
    insert_latin(rpr, it->second);
    changed = true;
  }
  return changed;
}

// The suffix test also keeps out relationship parts such as ppt/slides/_rels/slide1.xml.rels.
bool is_rewritten_part(std::string_view name) {
  if (!name.ends_with(".xml")) return false;
  for (auto folder : REWRITTEN_FOLDERS)
    if (name.starts_with(folder)) return true;
  return false;
}

}  // namespace

bool _replace_fonts_in_xml_root(pugi::xml_node root, const FontMapping& fonts, const FontVariantMapping& variants) {
  bool changed = false;
  for (auto tag : TEXT_STYLE_TAGS) {
    // The call stands left of the || so that it still runs once something has changed.
    for (auto& style : descendants(root, NS_A, tag)) changed = replace_explicit(style, fonts, variants) || changed;
  }
  if (!variants.empty()) {
    for (auto& p : descendants(root, NS_A, "p")) changed = fill_inherited(p, fonts, variants) || changed;
  }
  return changed;
}

void replace_fonts_in_pptx(const fs::path& deck, const FontMapping& font_mapping, const fs::path& output,
                           const FontVariantMapping& font_variant_mapping) {
  archive::ZipPackage package(deck, core::settings::zip_limits());
  std::map<std::uint64_t, std::string> rewritten;
  // With both mappings empty no part is parsed, yet the output is still written.
  if (!font_mapping.empty() || !font_variant_mapping.empty()) {
    for (const auto& entry : package.entries()) {
      if (!is_rewritten_part(entry.name)) continue;
      try {
        auto doc = parse_part(package.read(entry));
        if (!doc) continue;
        if (_replace_fonts_in_xml_root(*doc, font_mapping, font_variant_mapping)) {
          rewritten.emplace(entry.index, serialise_part(*doc));
        }
      } catch (const archive::PackageRefused&) {
        throw;
      } catch (const std::exception&) {
        // Copied unchanged.
      }
    }
  }
  // Written beside the target and renamed over it, so the deck itself may be the output.
  fs::path temporary = output;
  temporary += ".tmp-" + std::to_string(::getpid());
  archive::write_package_copy(package, temporary, rewritten);
  std::error_code ec;
  fs::rename(temporary, output, ec);
  if (ec) {
    // Reusing ec ignores a failed removal; the rename error is what gets reported.
    fs::remove(temporary, ec);
    throw archive::ZipError("cannot write " + output.string());
  }
}

}  // namespace qv::assets
