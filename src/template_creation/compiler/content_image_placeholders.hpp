#pragma once
// A template keeps no picture of the deck it was made from in its editable image slots: each
// one shows a neutral placeholder until a slide's content fills it. Decorative images (logos,
// backgrounds) are part of the design and keep their data.
#include <string_view>

#include "slides/slide_layout.hpp"

namespace qv::template_creation {

inline constexpr std::string_view CONTENT_IMAGE_PLACEHOLDER_URL = "/static/images/replaceable_template_image.png";
inline constexpr std::string_view CONTENT_ICON_PLACEHOLDER_URL = "/static/icons/placeholder.svg";

// A copy of the layout in which every image whose `decorative` flag is false, at any depth
// (through `child` and `children`), shows the icon placeholder when it is an icon, else the
// image placeholder with fit "cover".
slides::SlideLayout replace_content_image_urls(const slides::SlideLayout& layout);

}  // namespace qv::template_creation
