#pragma once
// One library font as a row: built from its file's facts, and read back as names, a variant,
// a URL and the info record the routes answer with.
#include <filesystem>
#include <string>
#include <string_view>

#include "assets/fonts/font_library_records.hpp"
#include "core/db/models/asset_models.hpp"

namespace qv::assets {

// The row for a stored font file (not yet recorded). 400 "Failed to extract font info for
// '<name>': <error>" when the file is no readable font, 400 "Could not determine font family
// for '<name>'" when no family name normalises to something.
core::db::FontUpload build_font_upload_row(const std::filesystem::path& file, std::string_view stored_name);

// "regular", "bold", "italic", "bold_italic" or "unsupported" (a weight that is neither 400
// nor 700, or a name that says medium, black, semibold, demibold or extrabold).
std::string get_font_upload_variant(const core::db::FontUpload& row);

// The first non-empty of family name, full name, normalised family, file name without extension.
std::string font_display_name(const core::db::FontUpload& row);

// /app_data/... (absolute when the API's public address is configured) for a file inside the
// application-data folder; any other path as stored.
std::string get_font_upload_url(const core::db::FontUpload& row);

FontUploadInfo font_upload_to_info(const core::db::FontUpload& row);

}  // namespace qv::assets
