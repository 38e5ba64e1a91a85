#pragma once
// Cutting an uploaded deck down to its first slides before it is previewed.
#include <filesystem>
#include <string_view>

#include "assets/template_intake/preview_log.hpp"

namespace qv::assets {

inline constexpr std::string_view PPTX_TRIM_FAILED_ERROR =
    "Failed to prepare PPTX slide preview. The file may be corrupted or unsupported.";

// The deck itself when its slide list has at most `cap` slides (nothing is written); otherwise
// "<stem>-first-<cap>.pptx" in `working_dir`: the slides after the first `cap` leave the slide
// list, their presentation relationships, their parts, their relationships parts and their
// content-type overrides; every other entry is copied unchanged, in its place and with its
// compression method. Parts that only the removed slides used (notes, media) stay.
// HTTP 400 PPTX_TRIM_FAILED_ERROR for a deck without a slide list, a missing or unreadable part,
// bad XML or a file that cannot be written.
std::filesystem::path _trim_pptx_to_max_slides(const std::filesystem::path& deck, int cap,
                                               const std::filesystem::path& working_dir,
                                               const _PreviewLogger& logger = {});

}  // namespace qv::assets
