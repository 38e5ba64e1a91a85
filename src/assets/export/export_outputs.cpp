/*
 * Decides whether a file named by a runner lies in a permitted folder, moves it to the place its
 * owner or deck gives it, and sets its mode bits. Paths are resolved first and then compared
 * lexically, so the move expects the resolved path that _resolve_output_path returns. The move may
 * change the path, so permissions belong on the path it returns.
 */
#include "assets/export/export_outputs.hpp"

#include <cctype>
#include <nlohmann/json.hpp>

#include "core/app_data/app_data_access.hpp"
#include "core/app_data/app_data_paths.hpp"
#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "core/ids/uuid_text.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"
#include "web/url_decode.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

namespace {

bool has_scheme(std::string_view v) {
  if (v.empty() || !std::isalpha(static_cast<unsigned char>(v.front()))) return false;
  for (std::size_t i = 1; i < v.size(); ++i) {
    const char c = v[i];
    if (c == ':') return i > 1;  // one letter would be a drive, not a scheme
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

std::optional<fs::path> canonical_or_none(const fs::path& p) {
  std::error_code ec;
  // canonical fails for a path that does not exist, so none also covers missing files.
  auto c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

}  // namespace

std::optional<fs::path> configured_app_data_directory() {
  auto v = core::settings::get("APP_DATA_DIRECTORY");
  if (!v || util::utf8::strip(*v).empty()) return std::nullopt;
  return fs::path(util::utf8::strip(*v));
}

bool path_within(const fs::path& p, const fs::path& root) {
  // Compared by path component: below "/data", "/data/a" gives "a" and passes, while "/data" gives
  // "." and "/database/a" gives "../database/a", both refused. A mix of absolute and relative
  // paths gives an empty result, also refused.
  auto rel = p.lexically_relative(root);
  return !rel.empty() && *rel.begin() != ".." && rel.is_relative() && rel != ".";
}

std::optional<fs::path> accepted_output_file(const Json& value, const fs::path& working_dir) {
  if (!value.is_string()) return std::nullopt;
  const std::string text = value.get<std::string>();
  if (text.empty()) return std::nullopt;
  // Only a text with a scheme is percent-decoded; a plain path with "%20" in its name keeps those
  // characters.
  fs::path candidate = has_scheme(text) ? fs::path(web::percent_decode(core::url_path_part(text))) : fs::path(text);
  if (candidate.is_relative()) candidate = working_dir / candidate;
  auto real = canonical_or_none(candidate);
  if (!real) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(*real, ec)) return std::nullopt;
  std::vector<fs::path> roots;
  if (auto data = configured_app_data_directory()) roots.push_back(*data);
  roots.push_back(core::configured_temp_root());
  for (const auto& root : roots) {
    // A root that does not exist is skipped, so the other one can still accept the file.
    if (auto r = canonical_or_none(root); r && path_within(*real, *r)) return real;
  }
  return std::nullopt;
}

fs::path _resolve_output_path(const Json& response, const fs::path& working_dir) {
  if (response.is_object()) {
    for (const char* key : {"path", "file_path", "url"}) {
      if (!response.contains(key)) continue;
      // A refused value does not end the search: a bad `path` still lets `file_path` or `url`
      // answer.
      if (auto p = accepted_output_file(response[key], working_dir)) return *p;
    }
  }
  throw web::HttpError(500, "Export task returned no output file inside the permitted folders");
}

fs::path _move_export_to_owner(const fs::path& output, const std::optional<std::string>& deck_folder,
                               const std::optional<fs::path>& task_folder) {
  std::optional<std::string> deck;
  if (deck_folder) {
    // Only ever a folder name of its own: a deck id in its canonical form.
    deck = core::parse_uuid(*deck_folder);
    if (!deck) throw web::HttpError(500, "An export needs the id of its deck");
  }
  const bool owned = core::get_current_owner_id().has_value();
  const fs::path folder = output.parent_path();
  // `output` is compared as given, so its folder matches only if links were resolved before the
  // call.
  const bool from_task_folder = task_folder && fs::weakly_canonical(*task_folder) == folder;
  if (!owned && !deck && !from_task_folder) return output;
  auto data = configured_app_data_directory();
  if (!data) throw web::HttpError(500, "APP_DATA_DIRECTORY is required for exported files");
  const fs::path exports = fs::weakly_canonical(*data / "exports");
  // A file below exports/users lies within exports but does not count as shared, so it cannot be
  // taken from there into another owner's folder.
  const bool in_shared_exports = path_within(output, exports) && *output.lexically_relative(exports).begin() != "users";
  if (!owned) {
    // Without an owner only the shared exports folder's files (and the task's own) get a deck
    // folder there.
    if (!in_shared_exports || (folder != exports && !from_task_folder)) return output;
    const fs::path target_folder = deck ? exports / *deck : exports;
    fs::create_directories(target_folder);
    const fs::path target = target_folder / output.filename();
    // On POSIX, rename replaces a file of the same name, so a deck exported again under one title
    // overwrites its earlier file.
    fs::rename(output, target);
    return target;
  }
  // canonical throws if this folder is missing; the resolved form is what makes the comparisons
  // with `folder` below meaningful.
  const fs::path owner_folder = fs::canonical(core::get_exports_directory());
  fs::path destination = owner_folder;
  if (deck) {
    destination /= *deck;
    fs::create_directories(destination);
  }
  // accepted_output_file also admits the temp root, but with an owner a file there, outside these
  // three places, is refused.
  if (!in_shared_exports && folder != owner_folder && folder != destination) {
    throw web::HttpError(500, "Export task returned an output outside its asset directory");
  }
  if (folder == destination) return output;
  const fs::path target = destination / output.filename();
  fs::rename(output, target);
  return target;
}

void set_output_permissions(const fs::path& file) {
  std::error_code ec;
  fs::permissions(file.parent_path(), fs::perms(0755), fs::perm_options::replace, ec);
  // Runs only if the folder's change succeeded, because this call would otherwise overwrite the
  // error in `ec`.
  if (!ec) fs::permissions(file, fs::perms(0644), fs::perm_options::replace, ec);
  if (ec) throw web::HttpError(500, "Export completed but output permissions could not be updated: " + ec.message());
}

}  // namespace qv::assets
