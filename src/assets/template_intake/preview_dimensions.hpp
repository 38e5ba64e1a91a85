#pragma once
// The canvas size at which slide previews are rendered.
#include <filesystem>
#include <utility>

namespace qv::assets {

inline constexpr int PREVIEW_WIDTH = 1280;
inline constexpr int PREVIEW_HEIGHT = 720;
inline constexpr int EMU_PER_PIXEL = 9525;

// (PREVIEW_WIDTH, height) keeping the aspect ratio of the deck's slide size (p:sldSz of
// ppt/presentation.xml), the height rounded half to even and at least 1. A deck without a
// usable positive integer size, or that cannot be read, gives (PREVIEW_WIDTH, PREVIEW_HEIGHT).
std::pair<int, int> _preview_dimensions_from_pptx(const std::filesystem::path& deck);

}  // namespace qv::assets
