#include "core/user_config/user_config_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "core/ids/uuid_hex.hpp"
#include "json/writers.hpp"
#include "util/process_identity.hpp"
#include "util/utf8.hpp"
#include "json/parse.hpp"

namespace qv::core {
namespace fs = std::filesystem;

namespace detail {

std::string os_error_text(int code, const std::string& path) {
  return "[Errno " + std::to_string(code) + "] " + std::strerror(code) + ": '" + path + "'";
}

void retry_file_step(std::string_view label, const std::string& path,
                     const std::function<int()>& op) {
  for (int attempt = 1;; ++attempt) {
    const int code = op();
    if (code == 0) return;
    const bool transient = code == EACCES || code == EBUSY || code == EPERM;
    if (!transient) throw UserConfigStoreError(code, os_error_text(code, path));
    if (attempt >= MAX_IO_ATTEMPTS)
      throw UserConfigStoreError(
          code, "Failed to " + std::string(label) + ": " + os_error_text(code, path));
    std::this_thread::sleep_for(std::chrono::duration<double>(RETRY_DELAY_SECONDS * attempt));
  }
}

}  // namespace detail

namespace {

using detail::os_error_text;
using detail::retry_file_step;

// Messages of the store go to standard output as whole lines.
void print_line(const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string base_name(const std::string& path) { return fs::path(path).filename().string(); }

std::string backup_path(const std::string& p) { return p + ".bak"; }
std::string lock_path(const std::string& p) { return p + ".lock"; }

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void ensure_parent_directory(const std::string& config_path) {
  const fs::path dir = fs::path(config_path).parent_path();
  if (dir.empty()) return;
  retry_file_step("create user config directory", dir.string(), [&] {
    std::error_code ec;
    fs::create_directories(dir, ec);
    return ec ? ec.value() : 0;
  });
}

// Whole file into `out`; returns 0 or an errno.
int read_whole_file(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  out.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int code = errno;
      ::close(fd);
      return code;
    }
  }
  ::close(fd);
  return 0;
}

int write_all(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// The object held by the text of a configuration file, or nullopt when the file is invalid.
std::optional<Json> parse_config_text(const std::string& raw) {
  if (!util::utf8::is_valid(raw)) return std::nullopt;
  const std::string text = util::utf8::strip(raw);
  if (text.empty()) return Json::object();
  // A byte-order mark is not JSON; the parser would skip it silently.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  Json value = qv::json::parse_or_discarded(text);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

std::optional<Json> read_config_file(const std::string& path) {
  std::string raw;
  try {
    retry_file_step("read " + base_name(path), path, [&] { return read_whole_file(path, raw); });
  } catch (const UserConfigStoreError&) {
    return std::nullopt;  // missing or unreadable: invalid
  }
  return parse_config_text(raw);
}

struct Snapshot {
  Json object;
  bool config_valid = false;
};

Snapshot take_snapshot(const std::string& config_path) {
  if (auto current = read_config_file(config_path)) return {std::move(*current), true};
  auto backup = read_config_file(backup_path(config_path));
  if (backup && !backup->empty()) return {std::move(*backup), false};
  return {Json::object(), false};
}

void secure_for_read(const std::string& path) {
  if (::chmod(path.c_str(), 0600) == 0 || errno == ENOENT) return;
  print_line("[Quorvalen] Failed to secure " + base_name(path) +
             " permissions: " + os_error_text(errno, path));
}

// Copies contents and access/modification times, like a metadata-preserving copy.
int copy_file_with_times(const std::string& from, const std::string& to) {
  std::string data;
  if (const int code = read_whole_file(from, data); code != 0) return code;
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return errno;
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int code = write_all(fd, data);
  if (code == 0) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(fd, times) != 0) code = errno;
  }
  if (::close(fd) != 0 && code == 0) code = errno;
  return code;
}

// Keeps the backup at the last valid content of P; a failure here never stops the write.
void backup_step(const std::string& config_path, bool config_was_valid) {
  const std::string backup = backup_path(config_path);
  try {
    const bool config_exists = path_exists(config_path);
    if (config_was_valid && config_exists) {
      retry_file_step("write user config backup", backup,
                      [&] { return copy_file_with_times(config_path, backup); });
    } else if (!path_exists(backup) && config_exists) {
      retry_file_step("initialize user config backup", backup,
                      [&] { return copy_file_with_times(config_path, backup); });
    }
    if (path_exists(backup) && ::chmod(backup.c_str(), 0600) != 0)
      throw UserConfigStoreError(errno, os_error_text(errno, backup));
  } catch (const std::exception& error) {
    print_line(std::string("[Quorvalen] Failed to update user config backup: ") + error.what());
  }
}

long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string utc_now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

void atomic_write(const std::string& config_path, const Json& object, bool config_was_valid) {
  ensure_parent_directory(config_path);
  backup_step(config_path, config_was_valid);
  const std::string temp_path = config_path + "." + std::to_string(::getpid()) + "." +
                                std::to_string(now_ms()) + "." + uuid4_hex() + ".tmp";
  try {
    const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw UserConfigStoreError(errno, os_error_text(errno, temp_path));
    int code = write_all(fd, json::dumps_compact(object, /*ensure_ascii=*/true));
    if (code == 0 && ::fsync(fd) != 0) code = errno;
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code != 0) throw UserConfigStoreError(code, os_error_text(code, temp_path));
    retry_file_step("replace user config", config_path, [&] {
      return ::rename(temp_path.c_str(), config_path.c_str()) == 0 ? 0 : errno;
    });
    if (::chmod(config_path.c_str(), 0600) != 0)
      throw UserConfigStoreError(errno, os_error_text(errno, config_path));
    backup_step(config_path, /*config_was_valid=*/false);
  } catch (...) {
    ::unlink(temp_path.c_str());  // already renamed or never created: nothing to remove
    throw;
  }
}

// Threads of this process queue on a mutex per lock path before they compete for the lock file,
// so they are served without polling; the lock file still serialises against other processes.
std::shared_ptr<std::timed_mutex> process_lock_for(const std::string& path) {
  static std::mutex guard;
  static std::map<std::string, std::shared_ptr<std::timed_mutex>> locks;
  std::lock_guard lock(guard);
  auto& entry = locks[path];
  if (!entry) entry = std::make_shared<std::timed_mutex>();
  return entry;
}

class UserConfigLock {
 public:
  explicit UserConfigLock(const std::string& config_path)
      : path_(lock_path(config_path)), process_lock_(process_lock_for(path_)) {
    using Clock = std::chrono::steady_clock;
    ensure_parent_directory(config_path);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(LOCK_TIMEOUT_SECONDS));
    if (!process_lock_->try_lock_until(deadline)) throw UserConfigLockTimeout(path_);
    try {
      while (!try_create()) {
        if (Clock::now() >= deadline) throw UserConfigLockTimeout(path_);
        std::this_thread::sleep_for(std::chrono::duration<double>(RETRY_DELAY_SECONDS));
      }
    } catch (...) {
      process_lock_->unlock();
      throw;
    }
  }

  ~UserConfigLock() {
    try {
      retry_file_step("release user config lock", path_, [&] {
        return ::unlink(path_.c_str()) == 0 || errno == ENOENT ? 0 : errno;
      });
    } catch (const UserConfigStoreError& error) {
      // The lock stays until it is stale; the update's own outcome stands.
      print_line(std::string("[Quorvalen] Failed to release user config lock: ") +
                 (error.code() != 0 ? os_error_text(error.code(), path_) : error.what()));
    }
    process_lock_->unlock();
  }

  UserConfigLock(const UserConfigLock&) = delete;
  UserConfigLock& operator=(const UserConfigLock&) = delete;

 private:
  // True when the lock is now held; false to poll again; throws for a hard failure.
  bool try_create() {
    const int fd = ::open(path_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Who holds the lock, so that the next writer can tell a dead holder from a slow one.
      const util::ProcessIdentity self = util::current_process_identity();
      Json info = Json::object();
      info["pid"] = self.pid;
      info["createdAt"] = utc_now_text();
      if (self.start_ticks) info["startTicks"] = *self.start_ticks;
      if (self.boot_id) info["bootId"] = *self.boot_id;
      if (self.host) info["host"] = *self.host;
      int code = write_all(fd, json::dumps_compact(info));
      if (::close(fd) != 0 && code == 0) code = errno;
      if (code != 0) {
        ::unlink(path_.c_str());
        throw UserConfigStoreError(code, os_error_text(code, path_));
      }
      return true;
    }
    const int code = errno;
    // A lock taken from a dead holder is tried again at once: start-up after a kill must not
    // wait for the lock to age.
    if (code == EEXIST) return remove_if_stale() && try_create();
    if (code == EACCES || code == EBUSY || code == EPERM) return false;
    throw UserConfigStoreError(code, os_error_text(code, path_));
  }

  // Removes a lock file whose holder has died, or that is LOCK_STALE_SECONDS old (a holder
  // that cannot be judged, or hangs). True when it was removed.
  bool remove_if_stale() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return false;  // released meanwhile: poll again
    const double mtime = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
    const double now = std::chrono::duration<double>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    if (now - mtime < LOCK_STALE_SECONDS && !holder_is_gone()) return false;
    // Another writer may have taken the stale lock over since it was looked at: its new lock
    // file is not ours to remove.
    struct stat again {};
    if (::stat(path_.c_str(), &again) != 0 || again.st_ino != st.st_ino || again.st_dev != st.st_dev) return false;
    retry_file_step("remove stale user config lock", path_, [&] {
      return ::unlink(path_.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    });
    return true;
  }

  // The holder named in the lock file no longer runs. A file that cannot be read or names no
  // holder (one being written this instant, or another program's) is judged by its age alone.
  bool holder_is_gone() const {
    std::string text;
    if (read_whole_file(path_, text) != 0) return false;
    const Json info = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!info.is_object() || !info.contains("pid") || !info["pid"].is_number_integer()) return false;
    util::ProcessIdentity holder;
    holder.pid = info["pid"].get<long long>();
    if (auto it = info.find("startTicks"); it != info.end() && it->is_number_unsigned())
      holder.start_ticks = it->get<unsigned long long>();
    if (auto it = info.find("bootId"); it != info.end() && it->is_string()) holder.boot_id = it->get<std::string>();
    if (auto it = info.find("host"); it != info.end() && it->is_string()) holder.host = it->get<std::string>();
    return util::process_is_gone(holder);
  }

  std::string path_;
  std::shared_ptr<std::timed_mutex> process_lock_;
};

}  // namespace

Json read_user_config_file(const std::string& config_path) {
  try {
    ensure_parent_directory(config_path);
    secure_for_read(config_path);
    secure_for_read(backup_path(config_path));
    return take_snapshot(config_path).object;
  } catch (...) {
    return Json::object();
  }
}

namespace {

// "P.<pid>.<ms>.<32 hex>.tmp" -> pid; none for any other name.
std::optional<long long> temp_file_writer(const std::string& name, const std::string& config_name) {
  const std::string prefix = config_name + ".";
  if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return std::nullopt;
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  const auto dot = middle.find('.');
  if (dot == 0 || dot == std::string::npos || dot > 18) return std::nullopt;
  for (std::size_t i = 0; i < dot; ++i)
    if (middle[i] < '0' || middle[i] > '9') return std::nullopt;
  return std::stoll(middle.substr(0, dot));
}

bool older_than_stale(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return std::difftime(std::time(nullptr), st.st_mtim.tv_sec) >= LOCK_STALE_SECONDS;
}

}  // namespace

void remove_abandoned_user_config_files(const std::string& config_path) {
  const fs::path config(config_path);
  const fs::path dir = config.parent_path().empty() ? fs::path(".") : config.parent_path();
  const std::string config_name = config.filename().string();
  const long long self = static_cast<long long>(::getpid());
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    auto writer = temp_file_writer(name, config_name);
    if (!writer) continue;
    // A writer in another process may be between its write and its rename: its file is kept
    // unless that process is gone or the file has outlived any write.
    const bool abandoned = *writer == self || util::process_is_gone({*writer, {}, {}, {}}) || older_than_stale(it->path());
    if (abandoned && ::unlink(it->path().c_str()) != 0 && errno != ENOENT)
      print_line("[Quorvalen] Failed to remove abandoned user config file: " + os_error_text(errno, it->path().string()));
  }
}

namespace {
std::atomic<std::uint64_t> g_update_count{0};

// Counted once the update is over, whatever its outcome: a failed write may still have replaced
// the file.
struct CountUpdate {
  ~CountUpdate() { g_update_count.fetch_add(1, std::memory_order_acq_rel); }
};
}  // namespace

std::uint64_t user_config_update_count() { return g_update_count.load(std::memory_order_acquire); }

Json update_user_config_file(const std::string& config_path,
                             const std::function<Json(Json)>& update) {
  CountUpdate counted;
  UserConfigLock lock(config_path);
  Snapshot snapshot = take_snapshot(config_path);
  Json result = update(snapshot.object);
  if (!result.is_object())
    throw UserConfigTypeError(std::string("User config update must return an object, not ") +
                              result.type_name());
  atomic_write(config_path, result, snapshot.config_valid);
  return result;
}

}  // namespace qv::core
