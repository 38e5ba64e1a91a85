#pragma once
// The asset references inside a PPTX-to-JSON conversion: relative "images/..." and "fonts/..."
// paths become /app_data URLs of the conversion folder, and the folder moves into the owner's.
#include <filesystem>
#include <functional>
#include <string>

#include "json/json_fwd.hpp"

namespace qv::assets {

// `output` is the conversion's JSON file; rewrites `data` in place.
void _absolutize_conversion_asset_urls(Json& data, const std::filesystem::path& output);
// With an owner in context, moves the conversion folder to pptx-to-json/users/<owner>/<id> and
// rewrites the paths and URLs in `data`; nothing without an owner.
void _scope_conversion_artifacts(Json& data, const std::filesystem::path& output);

// Calls `edit` on every text value anywhere in `value` (keys stay).
void for_each_text(Json& value, const std::function<void(std::string&)>& edit);

}  // namespace qv::assets
