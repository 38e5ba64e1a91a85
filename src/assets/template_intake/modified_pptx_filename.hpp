#pragma once
// The file name of a deck whose typefaces were replaced.
#include <string>
#include <string_view>

namespace qv::assets {

// The upload's base name with "-modified" before its extension, any "-modified", "_modified" or
// " modified" it already ends with replaced: "Deck.pptx" -> "Deck-modified.pptx",
// "Deck_modified.pptx" -> "Deck-modified.pptx". ".pptx" when it has no extension; an empty
// stem becomes "presentation".
std::string _build_modified_pptx_filename(std::string_view filename);

}  // namespace qv::assets
