#include "core/user_config/user_config_file_snapshot.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <nlohmann/json.hpp>

#include "core/user_config_store.hpp"

namespace qv::core {

namespace {

struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long mtime_ns = 0;
  mode_t mode = 0;

  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identify(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size,
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec, st.st_mode & 0777};
}

struct Cache {
  // Every request looks: lookups share the lock, only a read of the file takes it alone.
  std::shared_mutex mutex;
  std::string path;
  FileIdentity file;
  FileIdentity backup;
  std::shared_ptr<const UserConfigFileSnapshot> snapshot;
};

Cache& cache() {
  static Cache c;
  return c;
}

// A new snapshot, or `previous` when the content is the same (a file rewritten unchanged, or
// only its mode set back): an unchanged broken file is reported once, not at every touch.
std::shared_ptr<const UserConfigFileSnapshot> read_snapshot(
    const std::string& path, const std::shared_ptr<const UserConfigFileSnapshot>& previous) {
  Json raw = read_user_config_file(path);
  if (previous && previous->raw == raw) return previous;
  auto snapshot = std::make_shared<UserConfigFileSnapshot>();
  snapshot->raw = std::move(raw);
  try {
    snapshot->config = parse_user_config(snapshot->raw);
  } catch (const std::exception&) {
    std::printf("Error while loading user config\n");
    std::fflush(stdout);
  }
  return snapshot;
}

}  // namespace

std::shared_ptr<const UserConfigFileSnapshot> load_user_config_snapshot(const std::string& path) {
  auto& c = cache();
  // Taken before the lock: every request asks, and the two file-system calls need no lock.
  const FileIdentity file = identify(path);
  const FileIdentity backup = identify(path + ".bak");
  // The mode is part of the identity so that a file whose permissions were widened is read
  // (and set back to 0600) by the store again.
  {
    std::shared_lock shared(c.mutex);
    if (c.snapshot && c.path == path && c.file == file && c.backup == backup) return c.snapshot;
  }
  std::lock_guard lock(c.mutex);
  if (c.snapshot && c.path == path && c.file == file && c.backup == backup) return c.snapshot;
  c.snapshot = read_snapshot(path, c.path == path ? c.snapshot : nullptr);
  c.path = path;
  // The identities seen before the read: a file replaced while it was read is read again next
  // time (when the read only set the mode to 0600, that costs one more read, once).
  c.file = file;
  c.backup = backup;
  return c.snapshot;
}

void forget_user_config_snapshot() {
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  c.snapshot.reset();
}

}  // namespace qv::core
