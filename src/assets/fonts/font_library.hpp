#pragma once
// The font library: one folder of font files shared by every user, with one row per file.
// Files that appear in the folder without a row (copied in by hand, left from an earlier
// installation) are recorded the next time the library is read. Every operation runs in its own
// database session; blocking (callers are worker threads).
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/fonts/font_library_records.hpp"
#include "core/db/models/asset_models.hpp"
#include "core/db/session.hpp"

namespace qv::web {
struct UploadedFile;
}

namespace qv::assets {

struct PersistedFont {
  core::db::FontUpload row;
  std::filesystem::path path;  // the stored file
};

// Stores an upload in the library and records it. 400 "Invalid font file type for '<name>'",
// 413 beyond MAX_FONT_UPLOAD_BYTES, 400 for a file that is no readable font; on any failure the
// stored file is removed again.
PersistedFont persist_upload_file(const web::UploadedFile& upload);
// The same for a font file on disk, copied in with its file times; `file_name` defaults to the
// source's name.
PersistedFont persist_font_file(const std::filesystem::path& source, std::optional<std::string> file_name = std::nullopt);

// Records the library's font files that have no row yet (files that fail to read are skipped and
// tried again next time).
void backfill_font_uploads_from_disk(core::db::DbSession& session);

// For each given name that matches a library family: variant -> the newest row of that variant.
using FontVariantRows = std::map<std::string, core::db::FontUpload>;
std::map<std::string, FontVariantRows> get_font_uploads_for_names_by_variant(const std::vector<std::string>& font_names);

// Copies each row's file (when it exists) to "<row id><extension>" in `folder`; row id -> copy.
std::map<std::string, std::filesystem::path> download_font_uploads(const std::vector<core::db::FontUpload>& rows,
                                                                   const std::filesystem::path& folder);

// Every recorded font, newest first.
std::vector<core::db::FontUpload> font_upload_rows();
FontUploadsResponse list_font_uploads();
// Deletes the font named by its stored file name or its row id; 404 "Font upload not found".
FontUploadInfo delete_font_upload(std::string_view identifier);

}  // namespace qv::assets
