/*
 * Decides whether an opened file may be answered from the application-data folder. judge_open_file
 * holds the shared test and works on a descriptor, so renaming things in the folder meanwhile does
 * not change which file is judged. servable_app_data_file and the mount check take a descriptor
 * that stays the caller's to close, while look_up_app_data_file opens and closes its own.
 */
#include "core/app_data/app_data_serving_rule.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/app_data/app_data_access.hpp"
#include "core/app_data/hidden_data_files.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"

namespace qv::core {

namespace fs = std::filesystem;

namespace {

// There is no fallback to the default root here: without the setting no file is answered.
std::optional<fs::path> configured_data_folder() {
  auto data = settings::get_app_data_directory_env();
  if (!data || data->empty()) return std::nullopt;
  return fs::path(*data);
}

// The kernel reports a path with its links resolved, so the root must be resolved as well, or a
// root reached through a link would not match.
std::optional<fs::path> real_data_folder() {
  auto data = configured_data_folder();
  if (!data) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(*data, ec);
  if (ec) return std::nullopt;
  return real;
}

// Where the kernel says the opened file is: the path it was reached by with every link
// resolved, free of any race with the names in the folder.
std::optional<fs::path> real_path_of_open_file(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  // readlink adds no terminator and cuts silently, so a full buffer counts as truncated. Objects
  // without a path, such as "pipe:[123]", do not start with "/".
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer || buffer[0] != '/') return std::nullopt;
  return fs::path(std::string(buffer, static_cast<std::size_t>(n)));
}

std::optional<std::vector<std::string>> segments_below(const fs::path& real, const fs::path& root) {
  const fs::path rel = real.lexically_relative(root);
  if (rel.empty()) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& step : rel) {
    std::string s = step.string();
    // A file outside the root gives a relative path starting with "..", and the root itself gives
    // ".".
    if (s.empty() || s == "." || s == "..") return std::nullopt;
    parts.push_back(std::move(s));
  }
  return parts;
}

struct JudgedFile {
  fs::path real_path;
  std::vector<std::string> real_parts;
};

std::optional<JudgedFile> judge_open_file(const std::vector<std::string>& requested, int fd) {
  if (!is_app_data_asset_location(requested)) return std::nullopt;
  struct stat st {};
  // An opened file that has since been deleted has a link count of 0 and is refused here too.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return std::nullopt;
  const auto root = real_data_folder();
  const auto real = real_path_of_open_file(fd);
  if (!root || !real) return std::nullopt;
  auto parts = segments_below(*real, *root);
  // The requested place was tested above; this tests the real one, as a link under images/ may
  // lead to templates/7/index.html.
  if (!parts || !is_app_data_asset_location(*parts)) return std::nullopt;
  if (is_hidden_data_file(current_hidden_data_files(), *real)) return std::nullopt;
  return JudgedFile{*real, std::move(*parts)};
}

}  // namespace

bool is_app_data_asset_location(const std::vector<std::string>& parts) {
  if (parts.size() < 2) return false;
  if (is_private_app_data_root(parts[0]) || parts[0] == "fonts") return true;
  // templates/7/static/a.css has four segments and passes; templates/7/static has three and does
  // not.
  return parts[0] == "templates" && parts.size() >= 4 && parts[2] == "static";
}

std::optional<std::vector<std::string>> servable_app_data_file(const std::vector<std::string>& requested, int fd) {
  auto judged = judge_open_file(requested, fd);
  if (!judged) return std::nullopt;
  return std::move(judged->real_parts);
}

// The state starts as refused, so an early return means refused unless missing was set.
AppDataFileLookup look_up_app_data_file(const std::vector<std::string>& parts) {
  AppDataFileLookup out;
  auto data = configured_data_folder();
  if (!data || !is_app_data_asset_location(parts)) return out;
  fs::path path = *data;
  for (const auto& part : parts) path /= part;
  // O_PATH: judging a file must not open it for reading (a device or FIFO planted there).
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    struct stat st {};
    // Saved first because the lstat below can overwrite errno. lstat does not follow links, so a
    // dangling link stays refused.
    const int error = errno;
    if ((error == ENOENT || error == ENOTDIR) && ::lstat(path.c_str(), &st) != 0) out.state = AppDataFileState::missing;
    return out;
  }
  // The real path is read through the descriptor, so it must stay open until this returns.
  auto judged = judge_open_file(parts, fd);
  ::close(fd);
  if (!judged) return out;
  out.state = AppDataFileState::servable;
  out.real_path = std::move(judged->real_path);
  out.real_parts = std::move(judged->real_parts);
  return out;
}

bool app_data_mount_accepts(std::string_view raw_path, std::string_view relative, int fd) {
  auto parts = normalized_app_data_parts(raw_path);
  if (!parts) return false;
  const std::string judged = app_data_url_from_parts(*parts);
  // A raw "/app_data/images/%2561.png" is judged as images/a.png; if `relative` reads
  // images/%61.png, the two differ and the file is refused.
  if (std::string_view(judged).substr(APP_DATA_URL_PREFIX.size()) != relative) return false;
  return judge_open_file(*parts, fd).has_value();
}

}  // namespace qv::core
