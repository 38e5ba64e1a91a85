/*
 * Resolves and creates the paths through which requests reach temporary files, and refuses any
 * that leave the current owner's area. A path is first turned into a real path with its links
 * resolved, then compared as text with the owner's directory, and only then used on disk.
 * Client-visible paths are checked against `shared_dir_`, while scratch folders are made under
 * `base_dir_`. The owner comes from the calling context, so the same path text can be accepted for
 * one owner and refused for another.
 */
#include "core/temp_files/temp_file_service.hpp"

#include <system_error>

#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/temp_files/server_temp_tree.hpp"
#include "core/ids/uuid_text.hpp"
#include "core/temp_files/file_names.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"

namespace qv::core {

namespace fs = std::filesystem;

namespace {

constexpr const char* DIRECTORY_OUTSIDE = "Directory path must stay within the temp directory";
constexpr const char* FILE_OUTSIDE = "File path must stay within the temp directory";

// The path with every existing link resolved (the rest appended as written), made absolute.
fs::path real_path(const fs::path& p) {
  std::error_code ec;
  // Made absolute first because weakly_canonical may leave a relative path relative when no part
  // of it exists, and the prefix test in is_inside needs two absolute paths.
  fs::path absolute = fs::absolute(p, ec);
  if (ec) throw web::HttpError(404, "File not found");
  fs::path real = fs::weakly_canonical(absolute, ec);
  if (ec) throw web::HttpError(404, "File not found");
  return real;
}

// Purely textual, so both arguments must already have gone through real_path.
bool is_inside(const fs::path& candidate, const fs::path& directory) {
  const std::string c = candidate.string();
  std::string d = directory.string();
  if (c == d) return true;
  // The closing slash keeps siblings apart: with "/t/ab" as the directory, "/t/abc/x" does not
  // start with "/t/ab/" and is refused.
  if (!d.empty() && d.back() != '/') d.push_back('/');
  return c.compare(0, d.size(), d) == 0;
}

bool is_strictly_inside(const fs::path& candidate, const fs::path& directory) {
  return candidate != directory && is_inside(candidate, directory);
}

}  // namespace

// `shared_dir_` falls back to the member `base_dir_`, since the parameter has been moved from by
// then; this relies on `base_dir_` being declared first.
TempFileService::TempFileService(fs::path base_dir, fs::path shared_dir)
    : base_dir_(std::move(base_dir)), shared_dir_(shared_dir.empty() ? base_dir_ : std::move(shared_dir)) {}

std::string TempFileService::sanitize_upload_filename(std::optional<std::string_view> filename) {
  std::string name(filename.value_or(""));
  for (char& c : name)
    if (c == '\\') c = '/';
  if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  // Cleaning comes before the checks below, because removing invisible characters can leave an
  // empty name or turn a dot, a zero-width space and a dot into "..".
  name = util::utf8::strip(clean_file_name_text(name));
  if (name.empty() || name == "." || name == "..") throw web::HttpError(400, "Invalid filename");
  return name;
}

fs::path TempFileService::owner_directory() const {
  fs::create_directories(shared_dir_);
  const fs::path root = real_path(shared_dir_);
  auto owner = get_current_owner_id();
  if (!owner) return root;
  const fs::path dir = real_path(root / *owner);
  // Strict, so an owner id such as "." that resolves to the root itself is refused too, before any
  // directory is made for it.
  if (!is_strictly_inside(dir, root)) throw web::HttpError(400, DIRECTORY_OUTSIDE);
  fs::create_directories(dir);
  return dir;
}

fs::path TempFileService::create_scratch_dir() const {
  fs::create_directories(base_dir_);
  const fs::path root = real_path(base_dir_);
  fs::path dir = root;
  if (auto owner = get_current_owner_id()) {
    dir = real_path(root / *owner);
    if (!is_strictly_inside(dir, root)) throw web::HttpError(400, DIRECTORY_OUTSIDE);
  }
  // A fresh UUID per call keeps concurrent jobs of one owner in separate folders.
  dir /= new_uuid();
  fs::create_directories(dir);
  return dir;
}

fs::path TempFileService::resolve_temp_path(std::string_view path, bool must_exist) const {
  if (util::utf8::is_blank(path)) throw web::HttpError(400, "Invalid file path");
  // A relative path is taken from the process's working directory, not from the owner's directory.
  const fs::path real = real_path(fs::path(std::string(path)));
  if (!is_inside(real, owner_directory())) throw web::HttpError(400, FILE_OUTSIDE);
  std::error_code ec;
  // Tested after containment, so an outside path gets 400 whether or not it exists.
  if (must_exist && !fs::exists(real, ec)) throw web::HttpError(404, "File not found");
  return real;
}

std::vector<fs::path> TempFileService::resolve_existing_temp_paths(const std::vector<std::string>& paths) const {
  std::vector<fs::path> out;
  out.reserve(paths.size());
  // The first path that fails throws, so the caller gets all paths in their given order or none.
  for (const auto& p : paths) out.push_back(resolve_temp_path(p, true));
  return out;
}

fs::path TempFileService::create_dir_in_dir(const fs::path& base, std::optional<std::string_view> name) const {
  const std::string leaf = name ? sanitize_upload_filename(name) : new_uuid();
  const fs::path owner = owner_directory();
  const fs::path wanted = real_path(base / leaf);
  if (!is_inside(wanted, owner)) throw web::HttpError(400, DIRECTORY_OUTSIDE);
  fs::create_directories(wanted);
  // Created through links that moved meanwhile? The final real path decides.
  const fs::path real = real_path(wanted);
  if (!is_inside(real, owner)) throw web::HttpError(400, DIRECTORY_OUTSIDE);
  return real;
}

fs::path TempFileService::create_temp_dir(std::optional<std::string_view> name) const {
  return create_dir_in_dir(owner_directory(), name);
}

// Makes the parent directory but not the file, and does not look for an existing one: the same
// name yields the same path again.
fs::path TempFileService::create_temp_file_path(std::string_view file_name, std::optional<fs::path> directory) const {
  const fs::path owner = owner_directory();
  const fs::path dir = directory ? real_path(*directory) : owner;
  if (!is_inside(dir, owner)) throw web::HttpError(400, DIRECTORY_OUTSIDE);
  const fs::path file = real_path(dir / sanitize_upload_filename(file_name));
  if (!is_inside(file, owner)) throw web::HttpError(400, FILE_OUTSIDE);
  fs::create_directories(file.parent_path());
  return file;
}

void TempFileService::update_temp_file_from_upload(std::string_view path, const web::UploadedFile& upload) const {
  if (util::utf8::is_blank(path)) throw web::HttpError(400, "Invalid file path");
  const fs::path real = real_path(fs::path(std::string(path)));
  if (!is_inside(real, owner_directory())) throw web::HttpError(400, FILE_OUTSIDE);
  fs::copy_file(upload.path, real, fs::copy_options::overwrite_existing);
}

void TempFileService::cleanup_base_dir() const {
  remove_temp_root(base_dir_);
}

fs::path configured_temp_root() {
  auto configured = settings::get_temp_directory_env();
  if (!configured || configured->empty()) return fs::path(DEFAULT_TEMP_ROOT);
  return fs::path(*configured);
}

TempFileService& TEMP_FILE_SERVICE() {
  // A static local is initialised once even with concurrent first callers; if the claim throws,
  // the next call tries again.
  static TempFileService service = [] {
    const fs::path own = claim_server_temp_folder(configured_temp_root());
    TempFileService s(own, shared_temp_root(own));
    // Without a separate shared area the two folders are the same, and the claim has already
    // prepared it.
    if (s.shared_dir() != own) {
      fs::create_directories(s.shared_dir());
      remove_stale_shared_files(s.shared_dir(), SHARED_TEMP_MAX_AGE);
    }
    return s;
  }();
  return service;
}

}  // namespace qv::core
