#pragma once
// Local images of slide layouts inlined as data URIs, so the renderer never reads server files.
#include "json/json_fwd.hpp"

namespace qv::assets {

// A copy of `layout` in which each image element whose `data` names a permitted /app_data or
// /static file of the current owner (directly or as the path of an http(s) URL) carries the
// file as "data:<type>;base64,...". Each file is read once per call; unreadable ones stay.
Json _localize_json_image_assets(const Json& layout);

}  // namespace qv::assets
