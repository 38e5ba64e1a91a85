#pragma once
// How many slides of an uploaded deck the template intake keeps and previews.
#include <optional>

namespace qv::assets {

inline constexpr int MAX_TEMPLATE_PREVIEW_SLIDES = 50;

// None gives MAX_TEMPLATE_PREVIEW_SLIDES, a value below 1 the HTTP 400 "max_slides must be
// greater than zero", any other value the smaller of it and the maximum.
int _resolve_template_preview_slide_cap(std::optional<long long> max_slides);

}  // namespace qv::assets
