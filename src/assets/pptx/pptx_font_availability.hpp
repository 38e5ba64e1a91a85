#pragma once
// The fonts a PPTX deck embeds, and the deck's used families sorted into available ones (embedded
// in the deck, or known to the packaged font catalog) and unavailable ones.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/fonts/font_detail.hpp"

namespace qv::assets {

// Marks a font as embedded in the deck; it does not point at the font.
inline constexpr std::string_view EMBEDDED_FONT_PLACEHOLDER_URL = "https://embedded-font.invalid/just-a-placeholder-url.ttf";

struct FontAvailability {
  std::string name;
  std::optional<std::string> url;
  std::vector<std::string> variants;
};

struct RawFontsAndEmbedded {
  std::vector<std::string> used_typefaces;
  std::vector<FontDetail> embedded_details;       // in parallel with embedded_paths
  std::vector<std::filesystem::path> embedded_paths;
};

// Used typefaces and the embedded fonts (ppt/fonts/*.fntdata) extracted into `folder` with their
// facts; nothing is extracted when the deck uses no typeface. A font that cannot be extracted is
// logged and left out; archive::PackageRefused passes through.
RawFontsAndEmbedded extract_raw_fonts_and_embedded_details(const std::filesystem::path& deck,
                                                            const std::filesystem::path& folder);

struct FontAvailabilityLists {
  std::vector<FontAvailability> available;
  std::vector<FontAvailability> unavailable;
};
// Blocking: run it on a worker thread.
FontAvailabilityLists get_available_and_unavailable_fonts_for_pptx(const std::filesystem::path& deck,
                                                                    const std::filesystem::path& folder);

}  // namespace qv::assets
