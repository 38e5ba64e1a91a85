#pragma once
// A generated picture fills its frame ("cover"); icons, clipped images and SVG assets keep the
// fit the template gave them, because cropping those would cut away the drawing itself.
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::slides {

// Sets the image element's `fit` to "cover" after it received `asset_url`, unless `is_icon` is
// true, `fit` is already "cover", the element has a clip path (`clip_path`, `clipPath` or
// `clippath`: a non-blank text other than "none"), or the URL is an SVG reference. Changes the
// element it is given; never fails.
void normalize_generated_image_fit(Json& image, std::string_view asset_url);

}  // namespace qv::slides
