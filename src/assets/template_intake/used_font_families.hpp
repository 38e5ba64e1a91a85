#pragma once
// A deck's used fonts by normalised family: the variants each family is used in, and the deck
// typeface that first gave each (family, variant).
#include <map>
#include <set>
#include <string>
#include <utility>

#include "assets/pptx/pptx_font_usage.hpp"

namespace qv::assets {

struct UsedFontFamilies {
  std::map<std::string, std::set<std::string>> variants;                     // family -> variants
  std::map<std::pair<std::string, std::string>, std::string> first_typeface;  // (family, variant) -> typeface
};

// Typefaces whose family normalises to nothing are left out.
UsedFontFamilies used_font_families(const UsedFontVariants& used);

// Variants in canonical order.
std::vector<std::string> canonical_order(const std::set<std::string>& variants);

}  // namespace qv::assets
