/*
 * Groups a deck's typefaces under normalised family names and remembers a source typeface for each
 * family and variant.
 */
#include "assets/template_intake/used_font_families.hpp"

#include "assets/fonts/font_family_names.hpp"
#include "assets/fonts/font_variants.hpp"

namespace qv::assets {

std::vector<std::string> canonical_order(const std::set<std::string>& variants) {
  std::vector<std::string> out;
  // A variant that is not in FONT_VARIANTS drops out here.
  for (auto v : FONT_VARIANTS)
    if (variants.count(std::string(v))) out.emplace_back(v);
  return out;
}

UsedFontFamilies used_font_families(const UsedFontVariants& used) {
  UsedFontFamilies out;
  for (const auto& typeface : used.typefaces()) {
    const std::string family = normalize_font_family_name(typeface);
    if (family.empty()) continue;
    for (const auto& v : canonical_order(used.variants_of(typeface))) {
      out.variants[family].insert(v);
      // try_emplace keeps the earlier typeface when two of them share a family and a variant.
      out.first_typeface.try_emplace({family, v}, typeface);
    }
  }
  return out;
}

}  // namespace qv::assets
