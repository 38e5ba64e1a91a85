#include "assets/fonts/font_library.hpp"

#include <mutex>

#include "assets/fonts/font_family_names.hpp"
#include "assets/fonts/font_library_files.hpp"
#include "assets/fonts/font_upload_rows.hpp"
#include "core/app_data/app_data_paths.hpp"
#include "core/db/column_subset_query.hpp"
#include "core/db/engine.hpp"
#include "core/db/table.hpp"
#include "core/ids/uuid_text.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"

namespace qv::assets {

namespace fs = std::filesystem;
using core::db::DbSession;
using core::db::FontUpload;
using core::db::Query;
using core::db::Table;

namespace {

// Held from writing a file into the folder until its row is committed, and by every backfill,
// so that a backfill never records a file whose upload is still on its way to its own row.
std::mutex& library_mutex() {
  static std::mutex m;
  return m;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// A stored path as a file: relative paths count from the application-data folder.
fs::path file_of(const FontUpload& row) {
  fs::path p(row.path);
  return p.is_absolute() ? p : core::get_app_data_root() / p;
}

std::string checked_safe_name(std::string_view given) {
  std::string safe = safe_font_filename(given);
  if (!is_accepted_font_extension(font_extension(safe))) {
    throw web::HttpError(400, "Invalid font file type for '" + safe + "'");
  }
  return safe;
}

// Builds and records the row of a file just written to `target`; removes the file on failure.
PersistedFont record_stored_file(const fs::path& target) {
  try {
    FontUpload row = build_font_upload_row(target, target.filename().string());
    auto session = core::db::open_session();
    core::db::Transaction tx(session);
    Table<FontUpload>::insert(session, row);
    auto stored = Table<FontUpload>::get(session, row.id);
    if (!stored) throw std::runtime_error("the font row was not written");
    tx.commit();
    return {std::move(*stored), target};
  } catch (...) {
    remove_quietly(target);
    throw;
  }
}

void copy_with_times(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  std::error_code ec;
  auto when = fs::last_write_time(from, ec);
  if (!ec) fs::last_write_time(to, when, ec);
}

}  // namespace

PersistedFont persist_upload_file(const web::UploadedFile& upload) {
  const std::string safe = checked_safe_name(upload.filename);
  if (upload.size > MAX_FONT_UPLOAD_BYTES) throw web::HttpError(413, std::string(FONT_TOO_LARGE_DETAIL));
  const fs::path target = font_library_directory() / stored_font_filename(safe);
  std::lock_guard lock(library_mutex());
  try {
    // The upload already lies on disk (the form parser wrote it); a copy is the write.
    fs::copy_file(upload.path, target, fs::copy_options::overwrite_existing);
    if (fs::file_size(target) > MAX_FONT_UPLOAD_BYTES) throw web::HttpError(413, std::string(FONT_TOO_LARGE_DETAIL));
  } catch (...) {
    remove_quietly(target);
    throw;
  }
  return record_stored_file(target);
}

PersistedFont persist_font_file(const fs::path& source, std::optional<std::string> file_name) {
  const std::string safe = checked_safe_name(file_name ? *file_name : source.filename().string());
  if (fs::file_size(source) > MAX_FONT_UPLOAD_BYTES) throw web::HttpError(413, std::string(FONT_TOO_LARGE_DETAIL));
  const fs::path target = font_library_directory() / stored_font_filename(safe);
  std::lock_guard lock(library_mutex());
  try {
    copy_with_times(source, target);
  } catch (...) {
    remove_quietly(target);
    throw;
  }
  return record_stored_file(target);
}

void backfill_font_uploads_from_disk(DbSession& session) {
  std::lock_guard lock(library_mutex());
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(font_library_directory(), ec)) {
    std::error_code fec;
    if (!entry.is_regular_file(fec)) continue;
    if (is_accepted_font_extension(font_extension(entry.path().filename().string()))) files.push_back(entry.path());
  }
  if (files.empty()) return;

  std::vector<std::string> recorded;
  for (const auto& row : Table<FontUpload>::list(session)) {
    recorded.push_back(row.path);
    recorded.push_back(fs::absolute(fs::path(row.path)).lexically_normal().string());
    recorded.push_back(file_of(row).lexically_normal().string());
  }
  auto is_recorded = [&](const fs::path& p) {
    const std::string plain = p.string();
    const std::string absolute = fs::absolute(p).lexically_normal().string();
    for (const auto& r : recorded)
      if (r == plain || r == absolute) return true;
    return false;
  };

  std::vector<FontUpload> added;
  for (const auto& file : files) {
    if (is_recorded(file)) continue;
    try {
      added.push_back(build_font_upload_row(file, file.filename().string()));
    } catch (const std::exception&) {
      // Not a readable font (yet): left for the next backfill.
    }
  }
  if (added.empty()) return;
  core::db::Transaction tx(session);
  for (auto& row : added) Table<FontUpload>::insert(session, row);
  tx.commit();
}

namespace {

// Every read of the library, newest first. The extras (what a font file's tables hold beyond the
// columns) are kept for the record and shown by no answer, so no read takes them.
std::vector<FontUpload> newest_font_uploads(DbSession& session) {
  return core::db::ColumnSubsetQuery<FontUpload>::without({"extras"})
      .order_by("\"font_uploads\".\"created_at\" DESC")
      .all(session);
}

}  // namespace

std::vector<FontUpload> font_upload_rows() {
  auto session = core::db::open_session();
  backfill_font_uploads_from_disk(session);
  return newest_font_uploads(session);
}

std::map<std::string, FontVariantRows> get_font_uploads_for_names_by_variant(const std::vector<std::string>& font_names) {
  // Given names grouped by their normalised family (compared case-folded), first seen first.
  std::vector<std::pair<std::string, std::vector<std::string>>> families;
  for (const auto& name : font_names) {
    std::string key = casefold_font_name(normalize_font_family_name(name));
    if (key.empty()) continue;
    auto it = std::find_if(families.begin(), families.end(), [&](const auto& f) { return f.first == key; });
    if (it == families.end()) families.push_back({key, {name}});
    else if (std::find(it->second.begin(), it->second.end(), name) == it->second.end()) it->second.push_back(name);
  }
  std::map<std::string, FontVariantRows> out;
  if (families.empty()) return out;
  for (const auto& row : font_upload_rows()) {  // newest first: the newest row of a variant wins
    const std::string key = casefold_font_name(row.normalized_family_name);
    auto it = std::find_if(families.begin(), families.end(), [&](const auto& f) { return f.first == key; });
    if (it == families.end()) continue;
    const std::string variant = get_font_upload_variant(row);
    if (variant == "unsupported") continue;
    for (const auto& name : it->second) out[name].emplace(variant, row);  // emplace keeps an earlier one
  }
  return out;
}

std::map<std::string, fs::path> download_font_uploads(const std::vector<FontUpload>& rows, const fs::path& folder) {
  fs::create_directories(folder);
  std::map<std::string, fs::path> copied;
  for (const auto& row : rows) {
    const fs::path source = file_of(row);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) continue;
    // The row id, not the stored name, names the copy: it is a UUID, never a path.
    const fs::path target = folder / (row.id + font_extension(row.filename));
    copy_with_times(source, target);
    copied[row.id] = target;
  }
  return copied;
}

FontUploadsResponse list_font_uploads() {
  FontUploadsResponse response;
  for (const auto& row : font_upload_rows()) response.fonts.push_back(font_upload_to_info(row));
  return response;
}

FontUploadInfo delete_font_upload(std::string_view identifier) {
  auto session = core::db::open_session();
  backfill_font_uploads_from_disk(session);
  const auto id = core::parse_uuid(identifier);
  std::optional<FontUpload> found;
  for (auto& row : newest_font_uploads(session)) {
    if (row.filename == identifier || (id && core::parse_uuid(row.id) == id)) {
      found = std::move(row);
      break;
    }
  }
  if (!found) throw web::HttpError(404, "Font upload not found");
  FontUploadInfo info = font_upload_to_info(*found);
  core::db::Transaction tx(session);
  std::error_code ec;
  const fs::path file = file_of(*found);
  if (fs::exists(file, ec)) fs::remove(file);
  Table<FontUpload>::remove(session, found->id);
  tx.commit();
  return info;
}

}  // namespace qv::assets
