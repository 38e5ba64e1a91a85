#pragma once
// The theme editor's colours made from a generated palette.
#include "slides/theme_records.hpp"

namespace qv::slides {

// Primary and background from the palette; card one and stroke two lightness steps from the
// background, towards the middle (darker on a light theme, lighter on a dark one); the two text
// colours; the graph colours the primary's steps, darkest first on a light theme and lightest
// first on a dark one. The accents are not used.
ThemeData theme_data_from_palette(const GeneratedColorPalette& palette);

}  // namespace qv::slides
