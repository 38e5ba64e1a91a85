#pragma once
// Typeface replacement in a PPTX deck's slides, layouts, masters and charts, per variant where a
// variant map is given. Other parts (the theme among them) are copied unchanged.
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

namespace qv::assets {

// Typeface -> replacement, in insertion order (the order decides which typeface an already
// replaced paragraph default stands for).
using FontMapping = std::vector<std::pair<std::string, std::string>>;
// Typeface -> variant ("regular", "bold", "italic", "bold_italic") -> replacement.
using FontVariantMapping = std::map<std::string, std::map<std::string, std::string>>;

// Writes the rewritten deck to `output` (which may be the deck itself). Throws when the deck
// cannot be read or the output cannot be written (archive::PackageRefused when it breaks the
// unpacking limits); a part that cannot be parsed is copied as is.
void replace_fonts_in_pptx(const std::filesystem::path& deck, const FontMapping& font_mapping,
                           const std::filesystem::path& output, const FontVariantMapping& font_variant_mapping = {});

// Rewrites one part in place; true when it changed.
bool _replace_fonts_in_xml_root(pugi::xml_node root, const FontMapping& font_mapping,
                                const FontVariantMapping& font_variant_mapping);

}  // namespace qv::assets
