#pragma once
// The packaged-catalog fonts chosen with an upload: which catalog font replaces which deck font,
// and where each chosen font's file is.
#include <string>
#include <utility>
#include <vector>

#include "assets/template_intake/ordered_text_map.hpp"

namespace qv::assets {

using FontNameList = std::vector<std::string>;

struct CatalogFontChoices {
  OrderedTextMap urls;          // chosen font -> URL
  OrderedTextMap replacements;  // deck font -> chosen font
};

// Pairs the lists; 400 with its message when they do not pair. The chosen names are
// `replacement_names`, else `names`.
CatalogFontChoices _selected_google_font_maps(const FontNameList& original_names, const FontNameList& replacement_names,
                                              const FontNameList& names, const FontNameList& urls);

}  // namespace qv::assets
