#include "core/temp_files/server_temp_tree.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cctype>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/settings/settings_registry.hpp"
#include "core/temp_files/temp_file_service.hpp"

namespace qv::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SERVER_FOLDER_PREFIX = "server-";
constexpr std::string_view LOCK_SUFFIX = ".lock";

// The host name with only characters that are safe in a file name.
std::string safe_host_name() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "host";
  std::string out;
  for (const char* c = buf; *c; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    out.push_back((std::isalnum(u) || u == '-' || u == '.' || u == '_') ? *c : '_');
  }
  return out;
}

// An exclusive lock on `file`, or -1. Whoever held the lock before may have removed the file
// (a cleaner removes a dead server's lock file while holding it): a lock on a file that is no
// longer the one at that path protects nothing, so it is taken again on the file now in place.
int lock_server_file(const fs::path& file, bool create, bool wait) {
  for (;;) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
      ::close(fd);
      return -1;
    }
    struct stat held {}, current {};
    if (::fstat(fd, &held) == 0 && ::stat(file.c_str(), &current) == 0 && held.st_dev == current.st_dev &&
        held.st_ino == current.st_ino)
      return fd;
    ::close(fd);
    if (!create) return -1;
  }
}

// Folders of servers that no longer run: their lock file is free. The lock is held while the
// folder goes, so a server that starts under the same name meanwhile waits for it.
void remove_folders_of_stopped_servers(const fs::path& root, const std::string& own_lock) {
  std::error_code ec;
  std::vector<fs::path> locks;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(SERVER_FOLDER_PREFIX) && name.ends_with(LOCK_SUFFIX) && name != own_lock)
      locks.push_back(it->path());
  }
  for (const auto& lock : locks) {
    const int fd = lock_server_file(lock, /*create=*/false, /*wait=*/false);
    if (fd < 0) continue;  // its server runs (or the file went meanwhile)
    std::string folder = lock.string();
    folder.resize(folder.size() - LOCK_SUFFIX.size());
    std::error_code remove_ec;
    if (fs::symlink_status(folder, remove_ec).type() != fs::file_type::not_found) fs::remove_all(folder, remove_ec);
    if (remove_ec) {
      spdlog::warn("Could not remove the temporary folder {} of a stopped server: {}", folder, remove_ec.message());
    } else {
      ::unlink(lock.c_str());
    }
    ::close(fd);
  }
}

struct ServerFolderClaim {
  fs::path root;
  fs::path folder;
  int fd = -1;
};

std::mutex& claim_mutex() {
  static std::mutex m;
  return m;
}

std::optional<ServerFolderClaim>& current_claim() {
  static std::optional<ServerFolderClaim> claim;
  return claim;
}

std::optional<std::time_t> last_modified_seconds(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim.tv_sec;
}

}  // namespace

fs::path claim_server_temp_folder(const fs::path& root) {
  std::lock_guard guard(claim_mutex());
  auto& claim = current_claim();
  if (claim && claim->root == root) return claim->folder;
  refuse_dangerous_temp_root(root);
  fs::create_directories(root);
  const std::string name = std::string(SERVER_FOLDER_PREFIX) + safe_host_name() + "-" + std::to_string(::getpid());
  const fs::path lock = root / (name + std::string(LOCK_SUFFIX));
  // Waits only while a starting server removes a folder of this name left by a dead process.
  const int fd = lock_server_file(lock, /*create=*/true, /*wait=*/true);
  if (fd < 0)
    throw std::system_error(errno, std::generic_category(), "cannot lock the temporary folder " + lock.string());
  const fs::path folder = root / name;
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::not_found) fs::remove_all(folder);
  fs::create_directories(folder);
  remove_folders_of_stopped_servers(root, lock.filename().string());
  if (claim && claim->fd >= 0) ::close(claim->fd);  // a claim of another root (tests)
  claim = ServerFolderClaim{root, folder, fd};
  return folder;
}

fs::path shared_temp_root(const fs::path& fallback) {
  auto data = settings::get_app_data_directory_env();
  if (!data || data->empty()) return fallback;
  return fs::path(*data) / SHARED_TEMP_FOLDER;
}

fs::path current_server_temp_folder() { return claim_server_temp_folder(configured_temp_root()); }

fs::path configured_shared_temp_root() { return shared_temp_root(configured_temp_root()); }

void remove_stale_shared_files(const fs::path& dir, std::chrono::seconds max_age) {
  const std::time_t cutoff = std::time(nullptr) - static_cast<std::time_t>(max_age.count());
  std::error_code ec;
  // Folders with the time they had before anything in them was removed (a removal makes it now).
  std::vector<std::pair<fs::path, std::time_t>> folders;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const auto when = last_modified_seconds(it->path());
    if (!when) continue;
    std::error_code type_ec;
    const bool folder = it->symlink_status(type_ec).type() == fs::file_type::directory;
    if (folder) {
      if (it.depth() >= 1) folders.emplace_back(it->path(), *when);
      continue;
    }
    if (*when < cutoff) fs::remove(it->path(), type_ec);
  }
  // Deepest first: a pre-order walk read backwards meets children before their parents.
  for (auto f = folders.rbegin(); f != folders.rend(); ++f) {
    std::error_code remove_ec;
    if (f->second < cutoff && fs::is_empty(f->first, remove_ec) && !remove_ec) fs::remove(f->first, remove_ec);
  }
}

}  // namespace qv::core
