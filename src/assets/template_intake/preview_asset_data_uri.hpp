#pragma once
// Inlining the application's own files (fonts, images) as data URIs for the preview renderer,
// which may load nothing but file: and data: URLs.
#include <string>
#include <string_view>

namespace qv::assets {

// A data URI of the file that an /app_data/, /static/ or /vendor/fonts/ path (bare, or as the
// path of an http(s) URL) or a file: URL names, when the current owner may read it. When it
// names no readable file: the input (an /app_data/ or /static/ path: its absolute public form).
// Empty values, other URLs and other texts come back unchanged.
std::string _preview_asset_url_to_data_uri(std::string_view value);

}  // namespace qv::assets
